#include "app/TableSnapshot.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "platform/ComponentStream.h"
#include "platform/Finally.h"
#include "platform/SafeFile.h"
#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"

namespace orisonary {

namespace {

constexpr size_t kNonceLength = 16;
constexpr size_t kPlaceholderLength = kNonceLength + 8;
constexpr char kShortStringTag = 0x06;

// Drawn once per process: the same table gives the same snapshot bytes, so
// that the digest tells a snapshot that holds nothing new.
const std::string& Nonce() {
  static const std::string nonce = [] {
    std::random_device device;
    std::mt19937_64 rng((static_cast<uint64_t>(device()) << 32) ^ device());
    std::uniform_int_distribution<int> letter(0, 25);
    std::string text;
    for (size_t i = 0; i < kNonceLength; ++i) text += static_cast<char>('A' + letter(rng));
    return text;
  }();
  return nonce;
}

std::string Placeholder(const std::string& nonce, size_t index) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08zx", index);
  return nonce + digits;
}

uint64_t Digest(const TTableSnapshot& snapshot) {
  constexpr uint64_t kPrime = 1099511628211ull;
  std::hash<std::string> hash;
  uint64_t digest = hash(snapshot.Plain) ^ (snapshot.Container ? 1 : 0);
  for (const std::string& memo : snapshot.Memos) digest = digest * kPrime ^ hash(memo);
  return digest;
}

}  // namespace

TTableSnapshot TakeTableSnapshot(TvyrCustomMemTable& table, const TvyrCustomStreamFormat& format,
                                 const std::string& fileName, bool container, TMemoDecoder decoder) {
  // The table's own format with its flags, but no events: the whole-stream
  // compression is the writer's, off this thread.
  TvyrBinaryStreamFormat plain;
  plain.Assign(format);
  plain.sfAppend = 0;  // a snapshot is the whole file
  if (const auto* binary = dynamic_cast<const TvyrCustomBinaryStreamFormat*>(&format)) {
    plain.sfUsingIndex = binary->sfUsingIndex;
    plain.SetBufferSize(binary->BufferSize());
  }
  TTableSnapshot snapshot;
  snapshot.FileName = fileName;
  snapshot.Container = container;
  TMemoryStream stream;
  // The saving must not move the table or change what the windows show.
  // The format's own way of ignoring the record filter switches it off and
  // on, which moves the table to its first record; with no handler and no
  // filter text a filtered table passes every record, so the handler is
  // set aside instead.
  auto filter = table.OnFilterRecord;
  const bool setFilterAside = table.Filtered() && table.Filter().empty();
  if (setFilterAside) {
    plain.sfFiltered = 0;
    table.OnFilterRecord = nullptr;
  }
  // The events of memo values live on the table that owns the record store.
  TvyrCustomMemTable& owner = *table.Store().Owner();
  TvyrOnDeCompress expand = owner.OnDecompressBlobStream;
  if (decoder && expand) {
    snapshot.Nonce = Nonce();
    snapshot.DecodeMemo = std::move(decoder);
    // Only while the stream is written: the controls are kept detached
    // until the table's own handler is back, so that no window ever reads
    // a placeholder.
    owner.OnDecompressBlobStream = [&snapshot](TvyrCustomMemTable&, TStream& held, TStream& text) {
      TMemoryStream copy;
      copy.CopyFrom(held, 0);
      const std::string placeholder = Placeholder(snapshot.Nonce, snapshot.Memos.size());
      snapshot.Memos.push_back(copy.TakeBytes());
      text.WriteBuffer(placeholder.data(), static_cast<int64_t>(placeholder.size()));
    };
  }
  table.DisableControls();
  Finally([&] { table.SaveToStreamWithFormat(stream, &plain); },
          [&] {
            owner.OnDecompressBlobStream = expand;
            if (setFilterAside) table.OnFilterRecord = filter;
            table.EnableControls();
          });
  snapshot.Plain = stream.TakeBytes();
  snapshot.Digest = Digest(snapshot);
  return snapshot;
}

std::string ExpandTableSnapshot(const TTableSnapshot& snapshot) {
  if (snapshot.Memos.empty()) return snapshot.Plain;
  TMemoryStream out;
  // Flushed after each value, so that the plain runs between go straight
  // into Out in their place.
  TWriter writer(out, 65536);
  const std::string prefix = std::string(1, kShortStringTag) + static_cast<char>(kPlaceholderLength) + snapshot.Nonce;
  size_t from = 0;
  for (size_t index = 0; index < snapshot.Memos.size(); ++index) {
    const std::string expected = Placeholder(snapshot.Nonce, index);
    const size_t at = snapshot.Plain.find(prefix, from);
    if (at == std::string::npos || snapshot.Plain.compare(at + 2, kPlaceholderLength, expected) != 0) {
      throw EWriteError("Stream write error");
    }
    out.WriteBuffer(snapshot.Plain.data() + from, static_cast<int64_t>(at - from));
    TMemoryStream held(snapshot.Memos[index]), text;
    snapshot.DecodeMemo(held, text);
    writer.WriteString(text.Bytes());
    writer.FlushBuffer();
    from = at + 2 + kPlaceholderLength;
  }
  out.WriteBuffer(snapshot.Plain.data() + from, static_cast<int64_t>(snapshot.Plain.size() - from));
  return out.TakeBytes();
}

std::string SnapshotTarget(const TTableSnapshot& snapshot, const std::string& folder) {
  if (folder.empty()) return snapshot.FileName;
  return (std::filesystem::path(folder) / std::filesystem::path(snapshot.FileName).filename()).string();
}

void WriteTableSnapshot(const TTableSnapshot& snapshot, const std::string& folder) {
  TMemoryStream stream(ExpandTableSnapshot(snapshot));
  TSafeFileWriter writer(SnapshotTarget(snapshot, folder), ".$$$");
  if (snapshot.Container)
    LzhCompressWithHeader(stream, writer.Stream());
  else
    writer.Stream().CopyFrom(stream, 0);
  writer.Commit();
}

}  // namespace orisonary
