#include "store/vyrCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "store/lzh.h"
#include "store/lzh_messages.h"

namespace orisonary {

namespace {

constexpr char kSignature[4] = {'@', 'L', 'H', 'C'};
constexpr int kBlobHeader = 4;        // size
constexpr int kContainerHeader = 12;  // signature, size, CRC

// Size of Source as the 32-bit signed size field holds it.
int32_t CheckedSourceSize(TStream& source) {
  int64_t size = source.Size();
  if (size > std::numeric_limits<int32_t>::max()) throw ElzhException(lzh_messages::kTooLarge);
  return static_cast<int32_t>(size);
}

// Encodes all of Source from its start into Dest at its position, and
// returns how many bytes that was (with their CRC-32 in *Crc when asked).
// Source is read as it gives its bytes, until it ends, and only then checked
// to have given all of them: a source read as another thread writes it
// knows its size only at its end.
int64_t EncodeAll(TStream& source, TStream& dest, uint32_t* crc = nullptr) {
  source.SetPosition(0);
  uLong sum = crc32(0, nullptr, 0);
  int64_t read = 0;
  TLZH().Encode(LzhStreamWriter(dest), [&](void* buffer, int64_t count) -> int64_t {
    int64_t n = source.Read(buffer, count);
    if (n < 0) throw EReadError(lzh_messages::kStreamRead);
    if (crc) sum = crc32(sum, static_cast<const Bytef*>(buffer), static_cast<uInt>(n));
    read += n;
    return n;
  });
  if (read != source.Size()) throw EReadError(lzh_messages::kStreamRead);
  if (crc) *crc = static_cast<uint32_t>(sum);
  return read;
}

// Reads a header of `length` bytes from Source's start.
void ReadHeader(TStream& source, uint8_t* header, int length) {
  source.SetPosition(0);
  if (source.Read(header, length) != length) throw EReadError(lzh_messages::kStreamRead);
}

// Decodes the code after the header into Dest through Write, refusing a size
// no sound code of this length could have, and a code that spells a
// different size.
void DecodeAll(TStream& source, int32_t size, TStream& dest, const TLZHWriteProc& write) {
  int64_t codeBytes = source.Size() - source.Position();
  if (size < 0 || size > LzhMaxDecodedSize(codeBytes)) throw ElzhException(lzh_messages::kBadSize);
  dest.SetPosition(0);
  // A table stream decoded into memory is given its room at once: growing it
  // step by step would hold the old and the doubled buffer at once. A stream
  // read as it is decoded learns its size.
  dest.ExpectWrite(size);
  int64_t spelled = TLZH().Decode(size, write, LzhStreamReader(source));
  if (spelled != size) throw ElzhException(lzh_messages::kSizeMismatch);
}

}  // namespace

void LzhCompressBlob(TStream& Source, TStream& Dest) {
  uint8_t header[kBlobHeader];
  PutLE32(header, static_cast<uint32_t>(CheckedSourceSize(Source)));
  Dest.SetPosition(0);
  Dest.WriteBuffer(header, sizeof header);
  EncodeAll(Source, Dest);
}

void LzhCompressBlobs(std::span<TStream* const> Sources, std::span<TStream* const> Dests) {
  if (Sources.size() != Dests.size()) throw ElzhException(lzh_messages::kBatchMismatch);
  std::vector<int32_t> sizes;
  sizes.reserve(Sources.size());
  for (TStream* source : Sources) sizes.push_back(CheckedSourceSize(*source));
  // The bytes of each source: a memory stream's own, others read whole.
  std::vector<TLzhInput> inputs;
  std::vector<std::string> copies;
  copies.reserve(Sources.size());  // no moves: a short string's bytes move with it
  inputs.reserve(Sources.size());
  for (size_t i = 0; i < Sources.size(); ++i) {
    TStream& source = *Sources[i];
    if (auto* memory = dynamic_cast<TMemoryStream*>(&source)) {
      inputs.emplace_back(reinterpret_cast<const uint8_t*>(memory->Memory()), static_cast<size_t>(sizes[i]));
    } else {
      std::string& copy = copies.emplace_back(static_cast<size_t>(sizes[i]), '\0');
      source.SetPosition(0);
      source.ReadBuffer(copy.data(), sizes[i]);
      inputs.emplace_back(reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
    }
    source.SetPosition(sizes[i]);
  }
  for (size_t i = 0; i < Dests.size(); ++i) {
    uint8_t header[kBlobHeader];
    PutLE32(header, static_cast<uint32_t>(sizes[i]));
    Dests[i]->SetPosition(0);
    Dests[i]->WriteBuffer(header, sizeof header);
  }
  LzhEncodeEach(inputs, [&](size_t i, const void* buffer, int64_t count) { Dests[i]->WriteBuffer(buffer, count); });
}

void LzhDecompressBlob(TStream& Source, TStream& Dest) {
  uint8_t header[kBlobHeader];
  ReadHeader(Source, header, sizeof header);
  DecodeAll(Source, static_cast<int32_t>(GetLE32(header)), Dest, LzhStreamWriter(Dest));
}

// One pass over Source: the size and the CRC go into the header once the
// code is written behind it, so that Source may be read as it is written.
void LzhCompressWithHeader(TStream& Source, TStream& Dest) {
  if (Source.KnownSize() > std::numeric_limits<int32_t>::max()) throw ElzhException(lzh_messages::kTooLarge);
  uint8_t header[kContainerHeader] = {};
  std::memcpy(header, kSignature, 4);
  Dest.SetPosition(0);
  Dest.WriteBuffer(header, sizeof header);
  uint32_t crc = 0;
  int64_t size = EncodeAll(Source, Dest, &crc);
  if (size > std::numeric_limits<int32_t>::max()) throw ElzhException(lzh_messages::kTooLarge);
  PutLE32(header + 4, static_cast<uint32_t>(size));
  PutLE32(header + 8, crc);
  const int64_t end = Dest.Position();
  Dest.SetPosition(0);
  Dest.WriteBuffer(header, sizeof header);
  Dest.SetPosition(end);
}

void LzhDecompressWithHeader(TStream& Source, TStream& Dest) {
  uint8_t header[kContainerHeader];
  ReadHeader(Source, header, sizeof header);
  if (std::memcmp(header, kSignature, 4) != 0) throw ElzhException(lzh_messages::kNotLzh);
  int32_t size = static_cast<int32_t>(GetLE32(header + 4));
  // The CRC is taken of the bytes as they are written, so that Dest need
  // not be read back (it may be read by another thread as it is written).
  // Dest then holds exactly them: it has their size and was written from
  // its start.
  uLong crc = crc32(0, nullptr, 0);
  TLZHWriteProc write = LzhStreamWriter(Dest);
  DecodeAll(Source, size, Dest, [&](const void* buffer, int64_t count) {
    crc = crc32(crc, static_cast<const Bytef*>(buffer), static_cast<uInt>(count));
    write(buffer, count);
  });
  if (Dest.Size() != size) throw ElzhException(lzh_messages::kSizeMismatch);
  if (static_cast<uint32_t>(crc) != GetLE32(header + 8)) throw ElzhException(lzh_messages::kCrcError);
}

uint32_t TCRC32::StreamCRC(TStream& Stream) const {
  constexpr int64_t kChunk = 1 << 16;
  int64_t here = Stream.Position();
  Stream.SetPosition(0);
  std::vector<uint8_t> chunk(kChunk);
  uLong crc = crc32(0, nullptr, 0);
  for (int64_t left = Stream.Size(); left > 0;) {
    int64_t n = std::min(left, kChunk);
    Stream.ReadBuffer(chunk.data(), n);
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    left -= n;
  }
  Stream.SetPosition(here);
  return static_cast<uint32_t>(crc);
}

}  // namespace orisonary
