/*
 * Names the volume files of a multi-volume archive and encodes file-list paths so that a
 * tab-separated stamp and size can follow them. It also packs and unpacks data as one zlib stream
 * per block. TArchiveReader keeps its own position and the stream size taken at construction, and
 * checks every read against them first, so a damaged length fails as an invalid archive before any
 * buffer is touched. On top of it, TSegmentReader reads a segment mark, then signed block lengths
 * until a zero. It inflates compressed blocks and copies stored ones into a sink.
 */
#include "backup/BackupFormat.h"

#include <cstring>
#include <limits>

#include "backup/BackupErrors.h"
#include "platform/ByteOrder.h"

namespace orisonary {

// Keeps the last three digits: 7 gives "007", 1234 gives "234".
std::string NextDiskName(int volume) {
  std::string digits = "00" + std::to_string(volume);
  return std::string(kNextDiskMark) + digits.substr(digits.size() - 3);
}

// True whenever the mark is present; Volume stays -1 unless exactly three decimal digits follow,
// so two digits give true and -1.
bool IsNextDiskName(std::string_view name, int& volume) {
  if (name.substr(0, kNextDiskMark.size()) != kNextDiskMark) return false;
  std::string_view digits = name.substr(kNextDiskMark.size());
  volume = -1;
  if (digits.size() != 3) return true;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return true;
    value = value * 10 + (c - '0');
  }
  volume = value;
  return true;
}

// Example: "/b/save.bak" with volume 3 gives "/b/save.003"; a dot only in a folder name, as in
// "/b.d/save", is no extension, giving "/b.d/save.003".
std::string VolumeFileName(const std::string& archiveName, int volume) {
  if (volume <= 1) return archiveName;
  std::string digits = NextDiskName(volume).substr(kNextDiskMark.size());
  size_t slash = archiveName.find_last_of('/');
  size_t dot = archiveName.find_last_of('.');
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? archiveName.substr(0, dot) : archiveName) + "." + digits;
}

// ---- File-list lines ----

namespace {

constexpr std::string_view kEscapedInList = "\r\n\t=";
constexpr std::string_view kEscapedInQuotes = "\r\n\t=%\"";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// A path containing a tab, CR, LF or '=', or starting with a quote, is quoted, and those bytes
// plus '%' and '"' become %XX; e.g. a tab between a and b gives "a%09b" in quotes.
std::string FileIDLine(const std::string& path, int32_t stamp, int64_t size) {
  std::string line;
  if (path.find_first_of(kEscapedInList) == std::string::npos && (path.empty() || path.front() != '"')) {
    line = path;
  } else {
    static constexpr char kHex[] = "0123456789ABCDEF";
    line = "\"";
    for (char c : path) {
      if (kEscapedInQuotes.find(c) == std::string_view::npos) {
        line += c;
        continue;
      }
      auto byte = static_cast<unsigned char>(c);
      line += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    line += '"';
  }
  return line + "\t" + std::to_string(stamp) + "=" + std::to_string(size);
}

std::string FileIDPath(std::string_view line) {
  // The name ends at the first tab, so a line without one is all name.
  std::string_view name = line.substr(0, line.find('\t'));
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  name = name.substr(1, name.size() - 2);
  std::string path;
  for (size_t i = 0; i < name.size(); ++i) {
    int high = 0, low = 0;
    // i + 2 < size ensures both hex digits exist; an incomplete or non-hex escape such as a final
    // "%4" is kept literally.
    if (name[i] == '%' && i + 2 < name.size() && (high = HexValue(name[i + 1])) >= 0 &&
        (low = HexValue(name[i + 2])) >= 0) {
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += name[i];
    }
  }
  return path;
}

// ---- TBlockDeflater ----

TBlockDeflater::TBlockDeflater(int level) {
  // Window bits 15 select the zlib-wrapped format that the default inflateInit of TBlockInflater
  // reads; 8 is zlib's default memory level.
  if (deflateInit2(&z_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EBackupError(beCompression);
}

TBlockDeflater::~TBlockDeflater() { deflateEnd(&z_); }

// The output area must hold kBlockSize bytes. When the compressed form does not fit, -count is
// returned, the sign TSegmentReader reads as a stored block.
int32_t TBlockDeflater::Compress(const char* in, int32_t count, char* out) {
  // deflateReset gives the same stream as a fresh deflateInit with the same
  // parameters, without allocating the compressor's tables again.
  if (deflateReset(&z_) != Z_OK) throw EBackupError(beCompression);
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
  z_.avail_in = static_cast<uInt>(count);
  z_.next_out = reinterpret_cast<Bytef*>(out);
  z_.avail_out = static_cast<uInt>(kBlockSize);
  int rc = deflate(&z_, Z_FINISH);
  // deflateReset zeroed total_out, so it is this block's compressed size.
  if (rc == Z_STREAM_END) return static_cast<int32_t>(z_.total_out);
  if (rc == Z_OK || rc == Z_BUF_ERROR) return -count;  // output area full
  throw EBackupError(beCompression);
}

// ---- TBlockInflater ----

TBlockInflater::TBlockInflater() {
  if (inflateInit(&z_) != Z_OK) throw EBackupError(beCompression);
}

TBlockInflater::~TBlockInflater() { inflateEnd(&z_); }

int32_t TBlockInflater::Inflate(const char* in, int32_t count, char* out) {
  if (inflateReset(&z_) != Z_OK) throw EBackupError(beCompression);
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
  z_.avail_in = static_cast<uInt>(count);
  z_.next_out = reinterpret_cast<Bytef*>(out);
  z_.avail_out = static_cast<uInt>(kBlockSize);
  // One call with the whole input suffices, because the stream must end within the kBlockSize
  // output bytes.
  int rc = inflate(&z_, Z_NO_FLUSH);
  // A block is exactly one stream: it must end inside the output area and
  // use every stored byte.
  if (rc != Z_STREAM_END || z_.avail_in != 0) throw EBackupError(beCompression);
  return static_cast<int32_t>(z_.total_out);
}

// ---- TArchiveReader ----

TArchiveReader::TArchiveReader(TStream& stream)
    : stream_(stream), position_(stream.Position()), size_(stream.Size()) {}

void TArchiveReader::Need(int64_t count) {
  // Comparing with size_ - position_ avoids the overflow position_ + count could cause; negative
  // counts are refused too.
  if (count < 0 || count > size_ - position_) throw EBackupError(beInvalidArchive);
}

void TArchiveReader::ReadBytes(char* out, int32_t count) {
  Need(count);
  if (stream_.Read(out, count) != count) throw EBackupError(beInvalidArchive);
  position_ += count;
}

int32_t TArchiveReader::ReadInt32() {
  char bytes[4];
  ReadBytes(bytes, 4);
  return static_cast<int32_t>(GetLE32(bytes));
}

std::string TArchiveReader::ReadText(int32_t length, int32_t limit) {
  if (length <= 0 || length > limit) throw EBackupError(beInvalidArchive);
  Need(length);
  std::string text(static_cast<size_t>(length), '\0');
  ReadBytes(text.data(), length);
  return text;
}

TArchiveHeader TArchiveReader::ReadHeader() {
  TArchiveHeader header;
  int32_t titleLength = ReadInt32();
  // A title length of 0 means no title and skips ReadText, which refuses zero; both counts follow
  // either way.
  if (titleLength != 0) header.Title = ReadText(titleLength, kMaxTitleLength);
  header.TotalSize = ReadInt32();
  header.FileCount = ReadInt32();
  return header;
}

void TArchiveReader::ReadSegmentMark() {
  char mark[4];
  ReadBytes(mark, 4);
  if (std::memcmp(mark, kSegmentMark, 4) != 0) throw EBackupError(beInvalidArchive);
}

// Positive lengths are compressed blocks, negative ones stored blocks, and 0 ends the segment.
int32_t TArchiveReader::ReadBlockLength() {
  int32_t n = ReadInt32();
  // INT32_MIN has no absolute value; it is out of range like any length
  // beyond a block.
  if (n == std::numeric_limits<int32_t>::min() || n > kBlockSize || n < -kBlockSize)
    throw EBackupError(beInvalidArchive);
  Need(n < 0 ? -static_cast<int64_t>(n) : n);
  return n;
}

void TArchiveReader::Skip(int32_t count) {
  Need(count);
  // The position is taken from Seek's result, so it follows the stream.
  position_ = stream_.Seek(count, soCurrent);
}

// ---- TSegmentReader ----

TSegmentReader::TSegmentReader() : packed_(kBlockSize), plain_(kBlockSize) {}

void TSegmentReader::Read(TArchiveReader& in, TStream* sink, const bool& Continue, int64_t limit,
                          const std::function<void(int32_t written)>& afterBlock) {
  in.ReadSegmentMark();
  int64_t total = 0;
  // Continue is a reference checked before each block, so afterBlock or the caller can clear it to
  // stop between blocks.
  while (Continue) {
    int32_t n = in.ReadBlockLength();
    if (n == 0) return;
    int32_t stored = n < 0 ? -n : n;
    int32_t written = 0;
    // Without a sink, blocks are skipped rather than inflated, and written stays 0.
    if (sink == nullptr) {
      in.Skip(stored);
    } else {
      in.ReadBytes(packed_.data(), stored);
      const char* data = packed_.data();
      written = stored;
      if (n > 0) {
        written = inflater_.Inflate(packed_.data(), stored, plain_.data());
        data = plain_.data();
      }
      total += written;
      // Limit bounds the total plain bytes and is checked before each block is written.
      if (total > limit) throw EBackupError(beInvalidArchive);
      if (sink->Write(data, written) != written) throw EBackupError(beCannotReadFile);
    }
    // Called once per block, with 0 for skipped blocks.
    afterBlock(written);
  }
}

}  // namespace orisonary
