// Byte layouts of the backup archive (docs/formats/backup-archive.md): the
// header, entry names, segments, blocks, volume change marks and end mark, the
// per-block zlib codec, and checked reading of all of it from one volume.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace orisonary {

constexpr int32_t kBlockSize = 16384;                // most bytes one block stores
constexpr int64_t kVolumeReserve = kBlockSize + 100;  // room kept free before a block
// A continuation volume starts with its 4-byte segment mark; it must still
// have room for one block, or spanning would never end.
constexpr int64_t kMinVolumeSize = kVolumeReserve + 4 + 1;
constexpr int kMaxVolumeNumber = 999;  // three digits in the volume's extension
// Bounds on texts read from an archive; the writer's texts are paths and a
// short title.
constexpr int32_t kMaxNameLength = 65536;
constexpr int32_t kMaxTitleLength = 65536;
// Bound on the file-list entry read into memory by GetArchiveInfo.
constexpr int64_t kMaxFileListSize = 16 << 20;

inline constexpr char kSegmentMark[4] = {'E', 'C', '2', '\0'};
inline constexpr std::string_view kFileListName = "FILE:LIST";
inline constexpr std::string_view kNextDiskMark = "NEXT:DISK";

struct TArchiveHeader {
  std::string Title;
  int32_t TotalSize = 0;
  int32_t FileCount = 0;
};

// "NEXT:DISK" followed by the volume number in three digits.
// REQUIRES: 2 <= volume <= kMaxVolumeNumber.
std::string NextDiskName(int volume);
// True when Name is a change mark; Volume gets its number, or -1 when the
// digits are not three decimal digits.
bool IsNextDiskName(std::string_view name, int& volume);
// Volume 1 is ArchiveName itself; volume n > 1 has the extension "." + n in
// three digits, in place of the name's extension.
std::string VolumeFileName(const std::string& archiveName, int volume);

// A line of the file-list entry, without its line end: the path, a tab, the
// stamp in decimal, "=", the size in decimal. A path holding CR, LF, tab or
// "=" (or starting with '"') is written quoted, so that every file keeps one
// line that splits at its first tab and first "=": '"', the path with each of
// those characters and '%' and '"' as "%" and two upper-case hex digits, '"'.
// Paths are absolute and never start with '"', so lines written before this
// form existed read as they always did.
std::string FileIDLine(const std::string& path, int32_t stamp, int64_t size);
// The path of a file-list line: the text before its first tab (the whole
// line when it has none), unquoted when quoted. A '%' not followed by two hex
// digits stands for itself.
std::string FileIDPath(std::string_view line);

// Compresses blocks, each as one complete zlib stream (a new stream per block,
// no shared dictionary). Raises EBackupError(beCompression).
class TBlockDeflater {
 public:
  explicit TBlockDeflater(int level);
  TBlockDeflater(const TBlockDeflater&) = delete;
  TBlockDeflater& operator=(const TBlockDeflater&) = delete;
  ~TBlockDeflater();

  // Compresses Count bytes of In into Out (room for kBlockSize bytes).
  // Returns the block's stored length: n > 0 when Out holds a complete zlib
  // stream of n bytes, -Count when the stream does not fit and the block is
  // to be stored raw.
  // REQUIRES: 0 < count <= kBlockSize.
  int32_t Compress(const char* in, int32_t count, char* out);

 private:
  z_stream z_{};
};

// Expands blocks written by TBlockDeflater. Raises EBackupError(beCompression)
// for a damaged stream, one that does not end within its bytes, has bytes
// after its end, or expands to more than kBlockSize bytes.
class TBlockInflater {
 public:
  TBlockInflater();
  TBlockInflater(const TBlockInflater&) = delete;
  TBlockInflater& operator=(const TBlockInflater&) = delete;
  ~TBlockInflater();

  // Returns the bytes produced into Out (room for kBlockSize bytes).
  int32_t Inflate(const char* in, int32_t count, char* out);

 private:
  z_stream z_{};
};

// Checked reads from one archive volume. Every short read and every length
// that is out of range or runs past the end of the volume raises
// EBackupError(beInvalidArchive).
class TArchiveReader {
 public:
  // Reads from Stream's current position to its end.
  explicit TArchiveReader(TStream& stream);
  TArchiveReader(const TArchiveReader&) = delete;
  TArchiveReader& operator=(const TArchiveReader&) = delete;

  int32_t ReadInt32();
  // Reads Length bytes of text; Length must lie in 1..Limit and within the
  // volume.
  std::string ReadText(int32_t length, int32_t limit);
  TArchiveHeader ReadHeader();
  void ReadSegmentMark();
  // Reads a block length: 0 is a segment's closing zero; otherwise abs(n) is
  // checked against kBlockSize and the rest of the volume.
  int32_t ReadBlockLength();
  void ReadBytes(char* out, int32_t count);
  void Skip(int32_t count);

 private:
  void Need(int64_t count);

  TStream& stream_;
  int64_t position_;
  int64_t size_;
};

// Reads segments: the "EC2" mark, blocks, the closing zero.
class TSegmentReader {
 public:
  TSegmentReader();
  TSegmentReader(const TSegmentReader&) = delete;
  TSegmentReader& operator=(const TSegmentReader&) = delete;

  // Reads one segment from In and writes its bytes to Sink, or skips its
  // blocks without expanding them when Sink is null. Stops after the closing
  // zero, or before a block when Continue is false. AfterBlock runs after
  // every block with the bytes written. Raises EBackupError: beInvalidArchive
  // for a damaged layout or more than Limit bytes, beCompression for a
  // damaged zlib stream, beCannotReadFile when Sink cannot be written.
  void Read(TArchiveReader& in, TStream* sink, const bool& Continue, int64_t limit,
            const std::function<void(int32_t written)>& afterBlock);

 private:
  TBlockInflater inflater_;
  std::vector<char> packed_;
  std::vector<char> plain_;
};

}  // namespace orisonary
