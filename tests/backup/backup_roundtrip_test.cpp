// Backup then restore: every file comes back byte-identical with its stamp,
// flat, by full path below another folder, to its original place, and across
// volumes; the restore modes against missing, older and newer targets.
#include <gtest/gtest.h>

#include <map>

#include "BackupTestSupport.h"
#include "backup/BackupErrors.h"
#include "backup/BackupFile.h"
#include "backup/BackupFileSystem.h"
#include "backup/BackupFormat.h"

namespace orisonary {
namespace {

using testing::TScratch;
namespace fs = std::filesystem;

// Every stamp below adds whole multiples of two hours or of a day to this value, so each stays on
// an even second.
constexpr time_t kBaseTime = 1765000000;  // December 2025, an even second

// A small tree of files of the sizes that matter to the block layout.
class RoundTrip : public ::testing::Test {
 protected:
  // The sizes cover an empty file, exactly one 16384-byte block, one byte over it, a short text,
  // many blocks, and two subfolder levels. Stamps run two hours apart, from base + 7200 for the
  // first file to base + 50400 for the seventh, so a stamp given to the wrong file shows.
  void SetUp() override {
    const std::pair<const char*, std::string> files[] = {
        {"src/empty.txt", ""},
        {"src/exact.bin", testing::RandomBytes(16384, 1)},
        {"src/over.bin", testing::RandomBytes(16385, 2)},
        {"src/Main.ini", testing::TextBytes(700, 3)},
        {"src/journal.bin", testing::TextBytes(100000, 4)},
        {"src/sub/big.bin", testing::RandomBytes(70000, 5)},
        {"src/sub/deep/notes.txt", testing::TextBytes(16385, 6)},
    };
    time_t when = kBaseTime;
    for (const auto& [name, bytes] : files) {
      std::string path = scratch_ / name;
      testing::WriteFile(path, bytes);
      testing::SetMTime(path, when += 7200);
      originals_[path] = bytes;
      stamps_[path] = when;
    }
    fs::create_directories(scratch_ / "backups");
  }

  std::string Archive() const { return scratch_ / "backups/test.bck"; }
  // The /s suffix takes in subfolders; the collection test below lists files from sub/ and
  // sub/deep/ using this mask.
  std::vector<std::string> AllMasks() const { return {(scratch_ / "src/*.*") + " /s"}; }

  // Every original file has the same bytes and stamp at Where(original path).
  template <typename Where>
  void ExpectRestored(Where where) {
    // The map is keyed by full original path, and where turns that path into the place the restore
    // should have written the file.
    for (const auto& [path, bytes] : originals_) {
      SCOPED_TRACE(path);
      std::string target = where(path);
      ASSERT_TRUE(fs::exists(target)) << target;
      EXPECT_TRUE(testing::ReadFile(target) == bytes);
      EXPECT_EQ(testing::MTime(target), stamps_[path]);
    }
  }

  TScratch scratch_;
  TBackupFile backup_;
  std::map<std::string, std::string> originals_;
  std::map<std::string, time_t> stamps_;
};

// The same archive path is overwritten at each level, and each restore goes to its own folder, so
// one level's output cannot satisfy another level's checks.
TEST_F(RoundTrip, EveryLevelRestoresBytesAndStampsBelowAnotherFolder) {
  for (TCompressionLevel level : {clFastest, clNone, clDefault, clMax}) {
    SCOPED_TRACE(level);
    backup_.SetCompressionLevel(level);
    ASSERT_TRUE(backup_.Backup(AllMasks(), Archive()));
    EXPECT_EQ(backup_.FileCount(), 7);
    EXPECT_EQ(backup_.FilesProcessed(), 7);
    EXPECT_EQ(backup_.BytesProcessed(), backup_.TotalSize());
    EXPECT_FALSE(backup_.Busy());

    std::string out = scratch_ / ("out" + std::to_string(level));
    backup_.SetRestoreFullPath(true);
    ASSERT_TRUE(backup_.Restore(Archive(), out));
    EXPECT_EQ(backup_.FilesProcessed(), 7);
    // With full path on, the absolute original path is appended under out: out + path.
    ExpectRestored([&](const std::string& path) { return out + path; });
  }
}

TEST_F(RoundTrip, FlatRestoreWritesByFileNameAlone) {
  ASSERT_TRUE(backup_.Backup(AllMasks(), Archive()));
  std::string out = scratch_ / "flat";
  ASSERT_TRUE(backup_.Restore(Archive(), out + "/"));
  // Without full path only the file name is kept; the seven names are distinct, so no file
  // overwrites another.
  ExpectRestored([&](const std::string& path) { return out + "/" + fs::path(path).filename().string(); });
}

TEST_F(RoundTrip, OriginalPathRestoresInPlaceInsideTheProgramFolder) {
  backup_.SetSaveFileID(true);
  ASSERT_TRUE(backup_.Backup(AllMasks(), Archive()));
  // Every original is changed and sub/ removed, so only a restore to the original paths,
  // recreating sub/deep/, brings back the checked bytes and stamps.
  for (const auto& [path, bytes] : originals_) testing::WriteFile(path, "changed since the backup");
  fs::remove_all(scratch_ / "src/sub");
  backup_.SetProgramFolder(scratch_.Root().string());
  ASSERT_TRUE(backup_.Restore(Archive(), ""));
  ExpectRestored([](const std::string& path) { return path; });
  EXPECT_EQ(backup_.FilesProcessed(), 7);  // the file list entry is never restored
}

// An archive holding entries outside the program folder is refused as a
// whole: not even the entries inside it are restored.
TEST_F(RoundTrip, OriginalPathRefusesAnArchiveWithEntriesOutsideTheProgramFolder) {
  ASSERT_TRUE(backup_.Backup(AllMasks(), Archive()));
  // With the originals gone, any entry the refused restore did write would show as existing at the
  // end.
  for (const auto& [path, bytes] : originals_) fs::remove(path);
  std::vector<int> errors;
  backup_.OnError = [&](TBackupFile&, int code, const std::string&) { errors.push_back(code); };
  // Only sub/ is allowed, yet five of the seven entries lie directly in src/.
  backup_.SetProgramFolder(scratch_ / "src/sub");
  EXPECT_FALSE(backup_.Restore(Archive(), ""));
  EXPECT_EQ(errors, std::vector<int>{beUnsafeName});
  EXPECT_EQ(backup_.FilesProcessed(), 0);
  for (const auto& [path, bytes] : originals_) EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(RoundTrip, SubfoldersComeFirstEachFileOnceAndNeverTheArchive) {
  testing::WriteFile(scratch_ / "src/old.bck", "an older archive in the folder being backed up");
  // These masks name journal.bin and sub's .bin files again in other letter case, and an old
  // archive is passed as the file to leave out.
  std::vector<std::string> files = CollectBackupFiles(
      {AllMasks()[0], scratch_ / "src/JOURNAL.BIN", scratch_ / "SRC/Sub/*.BIN"}, scratch_ / "src/old.bck");
  // Deeper folders come first (sub/deep, then sub), then src's own files ordered without regard to
  // case, which puts Main.ini between journal.bin and over.bin. Each file appears once, with its
  // on-disk spelling, and old.bck is left out.
  std::vector<std::string> expected = {
      scratch_ / "src/sub/deep/notes.txt", scratch_ / "src/sub/big.bin", scratch_ / "src/empty.txt",
      scratch_ / "src/exact.bin",          scratch_ / "src/journal.bin", scratch_ / "src/Main.ini",
      scratch_ / "src/over.bin",
  };
  EXPECT_EQ(files, expected);
}

TEST_F(RoundTrip, SpanningVolumesStayUnderTheLimit) {
  constexpr int32_t kLimit = 40000;
  std::vector<int> asked;
  backup_.OnNeedDisk = [&](TBackupFile&, uint16_t disk, bool&) { asked.push_back(disk); };
  backup_.SetMaxSize(kLimit);
  ASSERT_TRUE(backup_.Backup({scratch_ / "src/*.bin", scratch_ / "src/sub/big.bin"}, Archive()));
  int volumes = 1;
  while (fs::exists(VolumeFileName(Archive(), volumes + 1))) ++volumes;
  ASSERT_GE(volumes, 3);
  std::vector<int> expected;
  for (int volume = 2; volume <= volumes; ++volume) expected.push_back(volume);
  // OnNeedDisk is called once for each volume after the first, in order 2..N; the first volume is
  // never asked for.
  EXPECT_EQ(asked, expected);
  for (int volume = 1; volume <= volumes; ++volume)
    EXPECT_LT(fs::file_size(VolumeFileName(Archive(), volume)), static_cast<uintmax_t>(kLimit)) << volume;
  // Later volumes keep the archive's stem and take a three-digit extension.
  EXPECT_TRUE(fs::exists(scratch_ / "backups/test.002"));
  EXPECT_TRUE(fs::exists(scratch_ / "backups/test.003"));

  asked.clear();
  std::string out = scratch_ / "spanned";
  ASSERT_TRUE(backup_.Restore(Archive(), out));
  EXPECT_EQ(asked, expected);
  for (const char* name : {"exact.bin", "over.bin", "journal.bin", "big.bin"}) {
    std::string original = name == std::string("big.bin") ? scratch_ / "src/sub/big.bin" : scratch_ / ("src/" + std::string(name));
    EXPECT_TRUE(testing::ReadFile(out + "/" + name) == originals_[original]) << name;
  }
}

TEST_F(RoundTrip, AVolumeSizeTooSmallForABlockIsRefused) {
  std::vector<int> errors;
  backup_.OnError = [&](TBackupFile&, int code, const std::string&) { errors.push_back(code); };
  // This size is one byte below the smallest volume that can hold a block. It is refused with a
  // single write error, and no archive file is created.
  backup_.SetMaxSize(static_cast<int32_t>(kMinVolumeSize - 1));
  EXPECT_FALSE(backup_.Backup(AllMasks(), Archive()));
  EXPECT_EQ(errors, std::vector<int>{beCannotWriteArchive});
  EXPECT_FALSE(fs::exists(Archive()));
  // A negative size is refused as well.
  backup_.SetMaxSize(-5);
  EXPECT_FALSE(backup_.Backup(AllMasks(), Archive()));
}

// Restore modes against a missing target, one older and one newer than the
// archived file.
TEST(RestoreModes, DecideByTargetPresenceAndStamp) {
  TScratch scratch;
  const char* const kNames[] = {"missing.txt", "older.txt", "newer.txt"};
  for (const char* name : kNames) {
    testing::WriteFile(scratch / ("src/" + std::string(name)), "archived");
    testing::SetMTime(scratch / ("src/" + std::string(name)), kBaseTime);
  }
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({scratch / "src/*.txt"}, scratch / "a.bck"));

  struct Case {
    TRestoreMode mode;
    bool missing, older, newer;  // restored?
  };
  // rmNewer and rmExistingNewer replace only the target that is a day older than the archived
  // stamp. The rmExisting modes never create the missing file, and rmNoOverwrite touches no
  // existing target.
  const Case cases[] = {
      {rmAll, true, true, true},         {rmNoOverwrite, true, false, false}, {rmNewer, true, true, false},
      {rmExisting, false, true, true},   {rmExistingNewer, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each mode gets a fresh folder with both targets rewritten, so no case sees a file restored
    // by an earlier mode.
    std::string out = scratch / ("out" + std::to_string(c.mode));
    fs::create_directories(out);
    testing::WriteFile(out + "/older.txt", "target");
    testing::SetMTime(out + "/older.txt", kBaseTime - 86400);
    testing::WriteFile(out + "/newer.txt", "target");
    testing::SetMTime(out + "/newer.txt", kBaseTime + 86400);
    backup.SetRestoreMode(c.mode);
    ASSERT_TRUE(backup.Restore(scratch / "a.bck", out));
    EXPECT_EQ(testing::ReadFile(out + "/missing.txt") == "archived", c.missing);
    EXPECT_EQ(testing::ReadFile(out + "/older.txt") == "archived", c.older);
    EXPECT_EQ(testing::ReadFile(out + "/newer.txt") == "archived", c.newer);
    // A replaced target takes the archived stamp; a kept target keeps its own stamp from a day
    // later.
    EXPECT_EQ(testing::MTime(out + "/newer.txt"), c.newer ? kBaseTime : kBaseTime + 86400);
  }
}

TEST(RestoreEvents, HandlerCanRenameOrRefuseAnEntry) {
  TScratch scratch;
  testing::WriteFile(scratch / "src/a.txt", "A");
  testing::WriteFile(scratch / "src/b.txt", "B");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({scratch / "src/*.txt"}, scratch / "a.bck"));
  std::vector<std::string> restored;
  // name is passed by reference, so assigning it redirects the entry, here to a path outside the
  // out folder; clearing doRestore skips the entry.
  backup.OnRestoreFile = [&](TBackupFile&, std::string& name, int32_t, bool& doRestore) {
    if (name.ends_with("a.txt")) name = scratch / "renamed/a2.txt";
    if (name.ends_with("b.txt")) doRestore = false;
  };
  // Called only for entries actually written, with their final name and a stream of their data,
  // which is one byte each here.
  backup.OnFileRestored = [&](TBackupFile&, std::string& name, TStream& stream) {
    restored.push_back(name);
    EXPECT_EQ(stream.Size(), 1);
  };
  ASSERT_TRUE(backup.Restore(scratch / "a.bck", scratch / "out"));
  EXPECT_EQ(restored, std::vector<std::string>{scratch / "renamed/a2.txt"});
  EXPECT_EQ(testing::ReadFile(scratch / "renamed/a2.txt"), "A");
  EXPECT_FALSE(fs::exists(scratch / "out/b.txt"));
}

}  // namespace
}  // namespace orisonary
