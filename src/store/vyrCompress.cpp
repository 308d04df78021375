#include "store/vyrCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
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

void EncodeAll(TStream& source, TStream& dest) {
  source.SetPosition(0);
  TLZH().Encode(LzhStreamWriter(dest), LzhStreamReader(source));
}

// Reads a header of `length` bytes from Source's start.
void ReadHeader(TStream& source, uint8_t* header, int length) {
  source.SetPosition(0);
  if (source.Read(header, length) != length) throw EReadError(lzh_messages::kStreamRead);
}

// Decodes the code after the header into Dest, refusing a size no sound code
// of this length could have, and a code that spells a different size.
void DecodeAll(TStream& source, int32_t size, TStream& dest) {
  int64_t codeBytes = source.Size() - source.Position();
  if (size < 0 || size > LzhMaxDecodedSize(codeBytes)) throw ElzhException(lzh_messages::kBadSize);
  dest.SetPosition(0);
  // The whole table stream of a load is decoded into memory: growing it
  // step by step would hold the old and the doubled buffer at once.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&dest)) memory->Reserve(size);
  int64_t spelled = TLZH().Decode(size, LzhStreamWriter(dest), LzhStreamReader(source));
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

void LzhDecompressBlob(TStream& Source, TStream& Dest) {
  uint8_t header[kBlobHeader];
  ReadHeader(Source, header, sizeof header);
  DecodeAll(Source, static_cast<int32_t>(GetLE32(header)), Dest);
}

void LzhCompressWithHeader(TStream& Source, TStream& Dest) {
  int32_t size = CheckedSourceSize(Source);
  uint8_t header[kContainerHeader];
  std::memcpy(header, kSignature, 4);
  PutLE32(header + 4, static_cast<uint32_t>(size));
  PutLE32(header + 8, TCRC32().StreamCRC(Source));
  Dest.SetPosition(0);
  Dest.WriteBuffer(header, sizeof header);
  EncodeAll(Source, Dest);
}

void LzhDecompressWithHeader(TStream& Source, TStream& Dest) {
  uint8_t header[kContainerHeader];
  ReadHeader(Source, header, sizeof header);
  if (std::memcmp(header, kSignature, 4) != 0) throw ElzhException(lzh_messages::kNotLzh);
  int32_t size = static_cast<int32_t>(GetLE32(header + 4));
  DecodeAll(Source, size, Dest);
  if (Dest.Size() != size) throw ElzhException(lzh_messages::kSizeMismatch);
  if (TCRC32().StreamCRC(Dest) != GetLE32(header + 8)) throw ElzhException(lzh_messages::kCrcError);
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
