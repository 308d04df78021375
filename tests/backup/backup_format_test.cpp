// The archive layout byte by byte: archives written to a memory stream are
// compared with bytes built field by field, blocks with zlib's own compress2.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "BackupTestSupport.h"
#include "backup/BackupErrors.h"
#include "backup/BackupFile.h"
#include "backup/BackupFileSystem.h"
#include "backup/BackupFormat.h"
#include "platform/ByteOrder.h"

namespace orisonary {
namespace {

using testing::TArchiveBuilder;
using testing::TScratch;

// 13 December 2026 10:20:30, local time, and its DOS stamp by hand.
time_t KnownTime() {
  struct tm local {};
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 13;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  // The -1 lets mktime choose daylight saving itself, so KnownTime and kKnownStamp agree whatever
  // the local zone does on that day.
  local.tm_isdst = -1;
  return mktime(&local);
}
// The DOS stamp is built by hand: the date half is (126 - 80) << 9 for the year counted from 1980,
// plus month 12 << 5 and day 13, and it is shifted into the high 16 bits; the time half is 10 <<
// 11 for the hour, 20 << 5 for the minutes, and 15 because DOS stores seconds halved (30 / 2).
constexpr int32_t kKnownStamp = static_cast<int32_t>((((46u << 9) | (12u << 5) | 13u) << 16) | ((10u << 11) | (20u << 5) | 15u));

class ArchiveLayout : public ::testing::Test {
 protected:
  // Each file gets KnownTime as its modification time, so every entry's stamp in the expected
  // bytes is kKnownStamp.
  std::string File(const std::string& name, const std::string& bytes) {
    std::string path = scratch_ / name;
    testing::WriteFile(path, bytes);
    testing::SetMTime(path, KnownTime());
    return path;
  }

  std::string BackupToMemory(const std::vector<std::string>& masks) {
    TMemoryStream archive;
    backup_.SetBackupStream(&archive);
    backup_.SetBackupTitle("Title");
    // kStreamName makes Backup write to the stream set just above, not to a file, so the bytes can
    // be compared whole.
    EXPECT_TRUE(backup_.Backup(masks, TBackupFile::kStreamName));
    return archive.Bytes();
  }

  TScratch scratch_;
  TBackupFile backup_;
};

TEST_F(ArchiveLayout, NoFilesIsHeaderAndEndMark) {
  // A mask that matches nothing still gives a header (size 0, count 0) and the end mark.
  EXPECT_EQ(BackupToMemory({scratch_ / "*.none"}), TArchiveBuilder().Header("Title", 0, 0).End().Bytes());
  EXPECT_EQ(backup_.CompressionRate(), 0);
}

TEST_F(ArchiveLayout, EmptyFileIsMarkAndClosingZero) {
  std::string path = File("empty.txt", "");
  std::string expected = TArchiveBuilder().Header("Title", 0, 1).Text(path).Int(kKnownStamp).Mark().Int(0).End().Bytes();
  EXPECT_EQ(BackupToMemory({path}), expected);
  EXPECT_EQ(backup_.CompressedSize(), 4);
}

TEST_F(ArchiveLayout, BlocksSplitAt16384AndStoreRawWhenTheStreamDoesNotFit) {
  struct Case {
    TCompressionLevel level;
    int zlibLevel;
    std::string data;
  };
  // Random bytes give zlib streams longer than their block, so those blocks are stored raw; text
  // compresses well.
  std::string random = testing::RandomBytes(16385, 7);
  std::string text = testing::TextBytes(16384 + 300, 8);
  const Case cases[] = {
      {clFastest, 1, random},  // raw 16384, then one byte compressed
      {clMax, 9, random},
      {clFastest, 1, text},
      {clDefault, Z_DEFAULT_COMPRESSION, text},
      {clNone, 0, text},  // level 0: a full block does not fit the framing, the short one does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zlibLevel);
    std::string path = File("data.bin", c.data);
    TArchiveBuilder expected;
    expected.Header("Title", static_cast<int32_t>(c.data.size()), 1).Text(path).Int(kKnownStamp).Mark();
    // The data is cut into 16384-byte blocks, so 16385 bytes give blocks of 16384 and 1.
    for (size_t at = 0; at < c.data.size(); at += 16384) {
      std::string block = c.data.substr(at, 16384);
      std::string stream = testing::ZlibStream(block, c.zlibLevel);
      // A block keeps its zlib stream when the stream is at most 16384 bytes long; otherwise
      // Stored writes the block raw.
      if (stream.size() <= 16384)
        expected.Int(static_cast<int32_t>(stream.size())).Raw(stream);
      else
        expected.Stored(block);
    }
    expected.Int(0).End();
    backup_.SetCompressionLevel(c.level);
    EXPECT_EQ(BackupToMemory({path}), expected.Bytes());
  }
}

TEST_F(ArchiveLayout, LevelZeroStoresAFullBlockRaw) {
  std::string path = File("a.txt", testing::TextBytes(16384 + 300, 1));
  backup_.SetCompressionLevel(clNone);
  std::string bytes = BackupToMemory({path});
  // The offset steps past the header's 12 bytes and the 5 title bytes, the name's 4-byte length
  // and text, then the stamp and the segment mark, and lands on the first block length.
  size_t firstBlock = 12 + 5 + 4 + path.size() + 4 + 4;
  // A negative length marks a raw block: at level 0 the zlib framing makes a 16384-byte stream too
  // long.
  EXPECT_EQ(static_cast<int32_t>(GetLE32(bytes.data() + firstBlock)), -16384);
  // The 300-byte tail fits once framed, so its length is positive and above 300.
  EXPECT_GT(static_cast<int32_t>(GetLE32(bytes.data() + firstBlock + 4 + 16384)), 300);
}

TEST_F(ArchiveLayout, FileListEntryComesFirstWithAPathStampSizeLine) {
  std::string a = File("a.txt", "hello");
  std::string b = File("b.txt", "");
  backup_.SetSaveFileID(true);
  std::string bytes = BackupToMemory({scratch_ / "*.txt"});
  // Each list line is the path, a tab, the stamp, "=", the size and CRLF.
  std::string list = a + "\t" + std::to_string(kKnownStamp) + "=5\r\n" + b + "\t" + std::to_string(kKnownStamp) + "=0\r\n";
  EXPECT_EQ(backup_.FileCount(), 2);
  // The total counts the file data (5 + 0) plus the list entry's own bytes, yet FileCount leaves
  // that entry out.
  EXPECT_EQ(backup_.TotalSize(), static_cast<int64_t>(5 + list.size()));

  TMemoryStream in(bytes);
  backup_.SetRestoreStream(&in);
  // The stale element shows that GetArchiveInfo replaces the vector rather than appending to it.
  std::vector<std::string> ids{"stale"};
  std::string title;
  backup_.GetArchiveInfo(TBackupFile::kStreamName, &ids, title);
  EXPECT_EQ(title, "Title");
  EXPECT_EQ(backup_.FileCount(), 2);
  // The ids are the lines without CRLF: the second runs from after the first LF to list.size() -
  // pos - 3, which drops its closing two bytes.
  EXPECT_EQ(ids, (std::vector<std::string>{list.substr(0, list.find('\r')), list.substr(list.find('\n') + 1, list.size() - list.find('\n') - 3)}));
  // The header is followed by the list entry's name.
  EXPECT_EQ(bytes.substr(12 + 5 + 4, 9), "FILE:LIST");
}

// Names with a line break, a tab or "=" still give one line per file that
// splits at its first tab and first "=", and each line gives back its name.
TEST_F(ArchiveLayout, FileListKeepsOneLinePerFileWhateverTheNames) {
  std::vector<std::string> paths;
  for (const char* name : {"cr\rname", "lf\nname", "tab\tname", "eq=name", "crlf\r\n=\t", "quote\"%25=.txt",
                           "100%0A sure.txt", "plain.txt"})
    paths.push_back(File(std::string("names/") + name, "x"));
  backup_.SetSaveFileID(true);
  std::string bytes = BackupToMemory({scratch_ / "names/*"});
  TMemoryStream in(bytes);
  backup_.SetRestoreStream(&in);
  std::vector<std::string> ids;
  std::string title;
  backup_.GetArchiveInfo(TBackupFile::kStreamName, &ids, title);
  ASSERT_EQ(ids.size(), paths.size());
  std::vector<std::string> names;
  for (const std::string& line : ids) {
    SCOPED_TRACE(line);
    size_t tab = line.find('\t');
    size_t equals = line.find('=');
    ASSERT_NE(tab, std::string::npos);
    ASSERT_GT(equals, tab);
    // Because escaping keeps tabs and "=" out of the name, the first tab and the first "=" enclose
    // the stamp.
    EXPECT_EQ(line.substr(tab + 1, equals - tab - 1), std::to_string(kKnownStamp));
    EXPECT_EQ(line.substr(equals + 1), "1");
    // FileIDPath undoes the escaping and gives back the path as it was written.
    names.push_back(FileIDPath(line));
  }
  // Both sides are sorted, since the wildcard sets no order for the files.
  std::sort(names.begin(), names.end());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(names, paths);
  // A name that needs no escape is stored as it is.
  std::string tail = "\t" + std::to_string(kKnownStamp) + "=1";
  // "100%0A" needs no escape, so it is stored unquoted, and an unquoted line is read literally
  // (see the 234 case).
  for (const char* plain : {"names/plain.txt", "names/100%0A sure.txt"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), (scratch_ / plain) + tail), ids.end()) << plain;
}

// Lines of archives written before names were escaped, and by the Windows
// program, read as they always did.
TEST(FileListLines, PlainLinesReadAsWritten) {
  // A quoted line has its %XX hex escapes decoded and its quotes dropped; bad or cut-off escapes
  // such as %zz and %4 stay as written, and a line with no tab is a path in full.
  const std::pair<std::string, std::string> cases[] = {
      {"c:\\prog\\data\\journal.bin\t1502240768=5", "c:\\prog\\data\\journal.bin"},
      {"/home/u/100%0A sure.txt\t1=2", "/home/u/100%0A sure.txt"},
      {"/home/u/a\"b\"\t1=2", "/home/u/a\"b\""},
      {"\"/home/u/a%0Ab%3D%09c%25%22\"\t1=2", "/home/u/a\nb=\tc%\""},
      {"\"/home/u/bad%zz%4\"\t1=2", "/home/u/bad%zz%4"},
      {"no tab at all", "no tab at all"},
  };
  for (const auto& [line, path] : cases) EXPECT_EQ(FileIDPath(line), path) << line;
  EXPECT_EQ(FileIDLine("/a/b.txt", 7, 9), "/a/b.txt\t7=9");
  // CR, LF, "=", tab, "%" and a quote each become %XX, and the name is then wrapped in quotes; a
  // name that needs none stays bare (241).
  EXPECT_EQ(FileIDLine("/a/b\r\n=\t%\".txt", 7, 9), "\"/a/b%0D%0A%3D%09%25%22.txt\"\t7=9");
}

TEST_F(ArchiveLayout, ArchiveWithoutFileListLeavesFileIDsAlone) {
  std::string bytes = BackupToMemory({File("a.txt", "x")});
  TMemoryStream in(bytes);
  backup_.SetRestoreStream(&in);
  std::vector<std::string> ids{"untouched"};
  std::string title;
  backup_.GetArchiveInfo(TBackupFile::kStreamName, &ids, title);
  // Without a list entry the caller's vector is left as it was.
  EXPECT_EQ(ids, std::vector<std::string>{"untouched"});
  EXPECT_EQ(title, "Title");
  EXPECT_EQ(backup_.TotalSize(), 1);
  EXPECT_EQ(backup_.ErrorCode(), 0);
}

TEST(ArchiveNames, VolumeNamesAndChangeMarks) {
  // Volume 1 keeps the given name; later volumes swap the extension for a three-digit number, or
  // append one when only a folder has a dot.
  EXPECT_EQ(VolumeFileName("/b/backup.bck", 1), "/b/backup.bck");
  EXPECT_EQ(VolumeFileName("/b/backup.bck", 2), "/b/backup.002");
  EXPECT_EQ(VolumeFileName("/b/backup.002", 3), "/b/backup.003");
  EXPECT_EQ(VolumeFileName("/b.d/backup", 12), "/b.d/backup.012");
  EXPECT_EQ(NextDiskName(2), "NEXT:DISK002");
  EXPECT_EQ(NextDiskName(999), "NEXT:DISK999");
  int volume = 0;
  EXPECT_TRUE(IsNextDiskName("NEXT:DISK017", volume));
  EXPECT_EQ(volume, 17);
  // A change mark with non-digits or more than three digits is still a change mark, but its volume
  // comes back as -1.
  EXPECT_TRUE(IsNextDiskName("NEXT:DISK1x3", volume));
  EXPECT_EQ(volume, -1);
  EXPECT_TRUE(IsNextDiskName("NEXT:DISK0002", volume));
  EXPECT_EQ(volume, -1);
  EXPECT_FALSE(IsNextDiskName("/next/disk", volume));
}

TEST(DosStamps, RoundTripAndRange) {
  EXPECT_EQ(DosDateTimeFromUnix(KnownTime()), kKnownStamp);
  time_t back = 0;
  ASSERT_TRUE(UnixFromDosDateTime(kKnownStamp, back));
  EXPECT_EQ(back, KnownTime());
  // With month 1 and day 1 the date half is (1 << 5) | 1 = 0x21 and the time half is zero.
  EXPECT_EQ(DosDateTimeFromUnix(0), 0x00210000);  // before 1980: 1 January 1980
  EXPECT_FALSE(UnixFromDosDateTime(0, back));     // month 0
  EXPECT_FALSE(UnixFromDosDateTime(-1, back));    // month 15
}

TEST(CompressionRate, QuarterSizeIsAbout75) {
  TScratch scratch;
  std::string data = testing::TextBytes(200000, 3);
  testing::WriteFile(scratch / "t.txt", data);
  TBackupFile backup;
  TMemoryStream archive;
  backup.SetBackupStream(&archive);
  backup.SetCompressionLevel(clMax);
  ASSERT_TRUE(backup.Backup({scratch / "t.txt"}, TBackupFile::kStreamName));
  // The rate is 100 minus the compressed share rounded to a whole percent: 50000 of 200000 gives
  // 100 - 25 = 75.
  int expected = 100 - static_cast<int>(std::nearbyint(100.0 * static_cast<double>(backup.CompressedSize()) / 200000.0));
  EXPECT_EQ(backup.CompressionRate(), expected);
  EXPECT_GT(backup.CompressionRate(), 60);
}

TEST(Properties, IncrementalTurnsTheArchiveFlagOn) {
  TBackupFile backup;
  EXPECT_EQ(backup.Version(), "5.10");
  EXPECT_FALSE(backup.SetArchiveFlag());
  backup.SetBackupMode(bmIncremental);
  // Once incremental mode turns the flag on, going back to bmAll does not turn it off.
  EXPECT_TRUE(backup.SetArchiveFlag());
  backup.SetBackupMode(bmAll);
  EXPECT_TRUE(backup.SetArchiveFlag());
}

TEST(ErrorTexts, CodesOneToSeven) {
  EXPECT_STREQ(BackupErrorText(1), "Cannot read file");
  EXPECT_STREQ(BackupErrorText(5), "Invalid archive type");
  EXPECT_STREQ(BackupErrorText(7), "Cannot create temporary file to save the file IDs");
  // The disk number is printed as given, without the zero padding used in change marks.
  EXPECT_EQ(NeedDiskText(2), "Please insert disk 2 and click OK to continue.");
}

}  // namespace
}  // namespace orisonary
