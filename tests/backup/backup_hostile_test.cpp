// Archives are outside input. Hand-made archives with traversal and absolute
// names, links, truncated data and hostile lengths never write outside the
// restore folder, and a restore that fails anywhere replaces no file at all; a
// failed or stopped backup leaves the previous archive as it was; the busy
// flag and a pending abort survive whatever happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include <sys/stat.h>

#include "BackupTestSupport.h"
#include "backup/BackupErrors.h"
#include "backup/BackupFile.h"
#include "backup/BackupFormat.h"
#include "platform/ByteOrder.h"

namespace orisonary {
namespace {

using testing::TArchiveBuilder;
using testing::TScratch;
namespace fs = std::filesystem;

constexpr time_t kOldTime = 1600000000;

class HostileArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch_ / "out");
    fs::create_directories(scratch_ / "outside");
    testing::WriteFile(Keep(), "original");
    testing::SetMTime(Keep(), kOldTime);
    backup_.OnError = [this](TBackupFile&, int code, const std::string&) { errors_.push_back(code); };
  }

  std::string Keep() const { return scratch_ / "out/keep.txt"; }
  std::string ArchivePath() const { return scratch_ / "in.bck"; }

  bool RestoreBytes(const std::string& bytes, const std::string& path = "") {
    testing::WriteFile(ArchivePath(), bytes);
    return backup_.Restore(ArchivePath(), path.empty() ? scratch_ / "out" : path);
  }

  void ExpectKeepUntouched() {
    EXPECT_EQ(testing::ReadFile(Keep()), "original");
    EXPECT_EQ(testing::MTime(Keep()), kOldTime);
  }

  // Every file below the scratch folder, relative to it.
  std::set<std::string> Tree() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.Root()))
      if (!entry.is_directory()) files.insert(fs::relative(entry.path(), scratch_.Root()).string());
    return files;
  }

  TScratch scratch_;
  TBackupFile backup_;
  std::vector<int> errors_;
};

// An entry whose name would leave the restore folder fails the restore, and
// the good entry before it is not put in place either.
TEST_F(HostileArchive, TraversalAndAbsoluteNamesFailTheWholeRestore) {
  const char* const kNames[] = {
      "../escape.txt",      "sub/../../escape.txt", "..\\escape.txt", "c:\\x\\..\\..\\escape.txt",
      "/abs/./escape.txt",  "a//escape.txt",        "c:\\d:\\escape.txt", "/",
      "..",                 "",
  };
  for (bool fullPath : {false, true}) {
    for (const char* bad : kNames) {
      SCOPED_TRACE(std::string(bad) + (fullPath ? " full" : " flat"));
      errors_.clear();
      backup_.SetRestoreFullPath(fullPath);
      if (!*bad) continue;  // a zero length is the end mark
      TArchiveBuilder archive;
      archive.Header().Entry("good.txt", "good").Entry(bad, "evil").Entry("keep.txt", "evil").End();
      EXPECT_FALSE(RestoreBytes(archive.Bytes()));
      EXPECT_EQ(errors_, std::vector<int>{beUnsafeName});
      EXPECT_EQ(backup_.FilesProcessed(), 0);
      ExpectKeepUntouched();
      EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt"}));
    }
  }
}

TEST_F(HostileArchive, NameWithANulByteIsSkipped) {
  std::string name("x.txt\0/../../escape.txt", 23);
  EXPECT_FALSE(RestoreBytes(TArchiveBuilder().Header().Entry(name, "evil").End().Bytes()));
  EXPECT_EQ(errors_, std::vector<int>{beUnsafeName});
  EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt"}));
}

TEST_F(HostileArchive, OriginalPathOnlyInsideTheProgramFolder) {
  backup_.SetProgramFolder(scratch_ / "out");
  const std::string kNames[] = {
      "/etc/orisonary-test-escape", "c:\\orisonary\\data\\journal.bin", "relative/escape.txt",
      scratch_ / "out/../outside/escape.txt", scratch_ / "outside/escape.txt", scratch_ / "out",
  };
  for (const std::string& bad : kNames) {
    SCOPED_TRACE(bad);
    errors_.clear();
    EXPECT_FALSE(backup_.Restore((testing::WriteFile(ArchivePath(), TArchiveBuilder().Header().Entry(scratch_ / "out/data/journal.bin", "in").Entry(bad, "evil").End().Bytes()), ArchivePath()), ""));
    EXPECT_EQ(errors_, std::vector<int>{beUnsafeName});
    EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt"}));
  }
  EXPECT_FALSE(fs::exists("/etc/orisonary-test-escape"));
}

TEST_F(HostileArchive, LinkedFoldersAreNotFollowed) {
  fs::create_directory_symlink(scratch_ / "outside", scratch_ / "out/link");
  backup_.SetRestoreFullPath(true);
  EXPECT_FALSE(RestoreBytes(TArchiveBuilder().Header().Entry("/link/escape.txt", "evil").End().Bytes()));
  EXPECT_EQ(errors_, std::vector<int>{beUnsafeName});
  EXPECT_FALSE(fs::exists(scratch_ / "outside/escape.txt"));
}

TEST_F(HostileArchive, ALinkAsTheTargetIsReplacedNotWrittenThrough) {
  testing::WriteFile(scratch_ / "outside/secret.txt", "secret");
  fs::permissions(scratch_ / "outside/secret.txt", fs::perms::set_uid | fs::perms::owner_all | fs::perms::others_exec);
  fs::create_symlink(scratch_ / "outside/secret.txt", scratch_ / "out/victim.txt");
  EXPECT_TRUE(RestoreBytes(TArchiveBuilder().Header().Entry("victim.txt", "restored").End().Bytes()));
  EXPECT_EQ(testing::ReadFile(scratch_ / "outside/secret.txt"), "secret");
  EXPECT_FALSE(fs::is_symlink(scratch_ / "out/victim.txt"));
  EXPECT_EQ(testing::ReadFile(scratch_ / "out/victim.txt"), "restored");
  // The mode of the link's target is not taken over.
  EXPECT_EQ(fs::status(scratch_ / "out/victim.txt").permissions() & fs::perms::set_uid, fs::perms::none);
}

// Each damaged archive restores keep.txt's entry first; the entry's data is
// never put in place, and the run ends with the given error.
TEST_F(HostileArchive, DamagedDataLeavesTheExistingFileAsItWas) {
  std::string big = testing::TextBytes(20000, 9);
  std::string stream = testing::ZlibStream("new data");
  std::string badChecksum = stream;
  badChecksum.back() ^= 1;
  auto start = [] { return TArchiveBuilder().Header().Text("keep.txt").Int(0x5A8E6000).Mark(); };
  struct Case {
    const char* what;
    std::string bytes;
    int error;
  };
  const Case cases[] = {
      {"cut inside a block", start().Int(100).Raw(std::string(50, 'x')).Bytes(), beInvalidArchive},
      {"block length INT_MIN", start().Int(INT_MIN).Raw(std::string(64, 'x')).Int(0).End().Bytes(), beInvalidArchive},
      {"block length -16385", start().Int(-16385).Raw(std::string(16385, 'x')).Int(0).End().Bytes(), beInvalidArchive},
      {"block length 16385", start().Int(16385).Raw(std::string(16385, 'x')).Int(0).End().Bytes(), beInvalidArchive},
      {"block past the end", start().Int(-4000).Raw("abc").Bytes(), beInvalidArchive},
      {"inflates beyond a block", start().Int(static_cast<int32_t>(testing::ZlibStream(big).size())).Raw(testing::ZlibStream(big)).Int(0).End().Bytes(), beCompression},
      {"stream does not end", start().Int(static_cast<int32_t>(stream.size() - 3)).Raw(stream.substr(0, stream.size() - 3)).Int(0).End().Bytes(), beCompression},
      {"bytes after the stream", start().Int(static_cast<int32_t>(stream.size() + 1)).Raw(stream + "!").Int(0).End().Bytes(), beCompression},
      {"bad checksum", start().Int(static_cast<int32_t>(stream.size())).Raw(badChecksum).Int(0).End().Bytes(), beCompression},
      {"not a zlib stream", start().Int(5).Raw("hello").Int(0).End().Bytes(), beCompression},
      {"no end mark", start().Stored("new data").Int(0).Bytes(), beInvalidArchive},
      {"bad segment mark", TArchiveBuilder().Header().Text("keep.txt").Int(0).Raw("EC3").Int(0).Bytes(), beInvalidArchive},
      {"negative name length", start().Stored("new data").Int(0).Int(-1).Bytes(), beInvalidArchive},
      {"huge name length", start().Stored("new data").Int(0).Int(INT_MAX).Raw("x").Bytes(), beInvalidArchive},
      {"change mark back to volume 1", start().Stored("new").Int(0).Text("NEXT:DISK001").Bytes(), beInvalidArchive},
      {"change mark not digits", start().Stored("new").Int(0).Text("NEXT:DISK0x2").Bytes(), beInvalidArchive},
      {"change mark to volume 1000", start().Stored("new").Int(0).Text("NEXT:DISK1000").Bytes(), beInvalidArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors_.clear();
    EXPECT_FALSE(RestoreBytes(c.bytes));
    EXPECT_EQ(errors_, std::vector<int>{c.error});
    EXPECT_FALSE(backup_.Busy());
    ExpectKeepUntouched();
    EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt"}));
  }
}

// A real backup whose last entry has 10 bytes damaged inside its compressed
// block: the restore to the original paths fails with "Compression error",
// and every file it would have replaced keeps the bytes and time it has now.
TEST_F(HostileArchive, ADamagedLastEntryReplacesNoFile) {
  std::string program = scratch_ / "prog";
  const std::string kNames[] = {"Main.ini", "data/journal.bin", "data/CatForVerses.bin"};
  for (const std::string& name : kNames) testing::WriteFile(program + "/" + name, testing::TextBytes(30000, name.size()));
  TBackupFile writer;
  writer.SetSaveFileID(true);
  ASSERT_TRUE(writer.Backup({program + "/Main.ini", program + "/data/journal.bin", program + "/data/CatForVerses.bin"}, ArchivePath()));
  std::string bytes = testing::ReadFile(ArchivePath());
  size_t name = bytes.rfind("CatForVerses.bin");
  ASSERT_NE(name, std::string::npos);
  size_t block = name + 16 + 4 + 4 + 4;  // name, stamp, segment mark, block length
  ASSERT_GT(static_cast<int32_t>(GetLE32(bytes.data() + block - 4)), 30);
  for (size_t i = block + 10; i < block + 20; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  testing::WriteFile(ArchivePath(), bytes);

  // Today's files, newer than the archive's.
  for (const std::string& name : kNames) {
    testing::WriteFile(program + "/" + name, "today's " + name);
    testing::SetMTime(program + "/" + name, kOldTime);
  }
  backup_.SetProgramFolder(program);
  EXPECT_FALSE(backup_.Restore(ArchivePath(), ""));
  EXPECT_EQ(errors_, std::vector<int>{beCompression});
  EXPECT_EQ(backup_.FilesProcessed(), 0);
  for (const std::string& name : kNames) {
    EXPECT_EQ(testing::ReadFile(program + "/" + name), "today's " + name);
    EXPECT_EQ(testing::MTime(program + "/" + name), kOldTime) << name;
  }
  EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt", "prog/Main.ini", "prog/data/journal.bin",
                                           "prog/data/CatForVerses.bin"}));
}

// Every entry read whole, but the last cannot be put in place (a folder holds
// its name): the entries placed before it are taken back, a new file removed
// and a replaced one returned as it was.
TEST_F(HostileArchive, AnEntryThatCannotBePlacedTakesTheOthersBack) {
  fs::create_directories(scratch_ / "out/folder");
  std::string archive = TArchiveBuilder().Header().Entry("new.txt", "new").Entry("keep.txt", "replaced")
                            .Entry("folder", "a file").End().Bytes();
  EXPECT_FALSE(RestoreBytes(archive));
  EXPECT_EQ(errors_, std::vector<int>{beCannotReadFile});
  EXPECT_EQ(backup_.FilesProcessed(), 0);
  ExpectKeepUntouched();
  EXPECT_TRUE(fs::is_directory(scratch_ / "out/folder"));
  EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt"}));

  // Without the folder in the way, all three are placed.
  fs::remove(scratch_ / "out/folder");
  errors_.clear();
  EXPECT_TRUE(RestoreBytes(archive));
  EXPECT_EQ(backup_.FilesProcessed(), 3);
  EXPECT_EQ(testing::ReadFile(Keep()), "replaced");
  EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt", "out/new.txt", "out/folder"}));
}

// The folders a failed restore made for its entries go with it; one that
// was there before stays.
TEST_F(HostileArchive, AFailedRestoreRemovesTheFoldersItMade) {
  fs::create_directories(scratch_ / "out/old");
  backup_.SetRestoreFullPath(true);
  EXPECT_FALSE(RestoreBytes(TArchiveBuilder().Header().Entry("/new/sub/a.txt", "a").Entry("/old/deep/b.txt", "b")
                                .Text("keep.txt").Int(0).Mark().Int(5).Raw("hello").Int(0).End().Bytes()));
  EXPECT_EQ(errors_, std::vector<int>{beCompression});
  EXPECT_FALSE(fs::exists(scratch_ / "out/new"));
  EXPECT_FALSE(fs::exists(scratch_ / "out/old/deep"));
  EXPECT_TRUE(fs::is_directory(scratch_ / "out/old"));
  ExpectKeepUntouched();
}

TEST_F(HostileArchive, UnreadableHeaderRaisesCannotReadArchive) {
  const std::string kHeaders[] = {"", TArchiveBuilder().Int(-1).Bytes(), TArchiveBuilder().Int(INT_MAX).Raw("T").Bytes(),
                                  TArchiveBuilder().Text("T").Int(0).Bytes()};
  for (const std::string& bytes : kHeaders) {
    testing::WriteFile(ArchivePath(), bytes);
    try {
      backup_.Restore(ArchivePath(), scratch_ / "out");
      ADD_FAILURE() << "no exception";
    } catch (const EBackupError& e) {
      EXPECT_EQ(e.Code(), beCannotReadArchive);
      EXPECT_STREQ(e.what(), "Cannot read archive");
    }
    EXPECT_FALSE(backup_.Busy());
    errors_.clear();
    std::string title = "x";
    std::vector<std::string> ids;
    backup_.GetArchiveInfo(ArchivePath(), &ids, title);
    EXPECT_EQ(errors_, std::vector<int>{beInvalidArchive});
  }
}

TEST_F(HostileArchive, MissingArchiveIsFalseWithoutMessage) {
  EXPECT_FALSE(backup_.Restore(scratch_ / "none.bck", scratch_ / "out"));
  std::string title = "x";
  backup_.GetArchiveInfo(scratch_ / "none.bck", nullptr, title);
  EXPECT_EQ(title, "");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HostileArchive, MissingVolumeLeavesTheFileAsItWas) {
  std::string bytes = TArchiveBuilder().Header().Text("keep.txt").Int(0).Mark().Stored("first half").Int(0).Text("NEXT:DISK002").Bytes();
  EXPECT_FALSE(RestoreBytes(bytes));
  ExpectKeepUntouched();
  int prompts = 0;
  backup_.DiskPrompt = [&](const std::string& text) {
    EXPECT_EQ(text, "Please insert disk 2 and click OK to continue.");
    return ++prompts < 3;  // OK twice with no disk there, then Cancel
  };
  EXPECT_FALSE(RestoreBytes(bytes));
  EXPECT_EQ(prompts, 3);
  ExpectKeepUntouched();
  testing::WriteFile(scratch_ / "in.002", TArchiveBuilder().Mark().Stored(" second half").Int(0).End().Bytes());
  prompts = 0;
  EXPECT_TRUE(RestoreBytes(bytes));
  EXPECT_EQ(testing::ReadFile(Keep()), "first half second half");
  EXPECT_NE(testing::MTime(Keep()), kOldTime);  // stamp 0 is no DOS date: left at the write time
}

TEST_F(HostileArchive, AbortBetweenBlocksLeavesTheFileAsItWas) {
  TArchiveBuilder archive;
  archive.Header().Text("keep.txt").Int(0).Mark();
  for (int i = 0; i < 4; ++i) archive.Packed(testing::TextBytes(16384, i));
  archive.Int(0).End();
  int blocks = 0;
  backup_.ProcessMessages = [&] {
    if (++blocks == 2) backup_.Abort();
  };
  EXPECT_FALSE(RestoreBytes(archive.Bytes()));
  EXPECT_EQ(blocks, 2);
  EXPECT_TRUE(errors_.empty());
  ExpectKeepUntouched();
  EXPECT_EQ(Tree(), (std::set<std::string>{"in.bck", "out/keep.txt"}));
}

class FailingBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) testing::WriteFile(scratch_ / ("src/f" + std::to_string(i) + ".bin"), testing::RandomBytes(40000, i));
    fs::create_directories(scratch_ / "backups");
    testing::WriteFile(Archive(), "the previous archive");
    backup_.OnError = [this](TBackupFile&, int code, const std::string&) { errors_.push_back(code); };
  }
  std::string Archive() const { return scratch_ / "backups/a.bck"; }
  std::vector<std::string> Backups() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_ / "backups")) names.push_back(entry.path().filename());
    return names;
  }
  // A single-volume backup that fails leaves the archive it would replace.
  void ExpectPreviousArchiveOnly() {
    EXPECT_TRUE(testing::ReadFile(Archive()) == "the previous archive");
    EXPECT_EQ(Backups(), std::vector<std::string>{"a.bck"});
    EXPECT_FALSE(backup_.Busy());
  }
  // The previous archive of the same name spans several volumes; Volumes()
  // keeps their bytes.
  void MakeSpannedPreviousArchive() {
    fs::remove(Archive());
    for (int i = 0; i < 6; ++i) testing::WriteFile(scratch_ / ("old/o" + std::to_string(i) + ".bin"), testing::RandomBytes(40000, 100 + i));
    TBackupFile previous;
    previous.SetMaxSize(40000);
    ASSERT_TRUE(previous.Backup({scratch_ / "old/*.bin"}, Archive()));
    for (int volume = 1; fs::exists(VolumeFileName(Archive(), volume)); ++volume)
      previous_.push_back(testing::ReadFile(VolumeFileName(Archive(), volume)));
    ASSERT_GE(previous_.size(), 6u);
  }
  std::vector<std::string> previous_;
  TScratch scratch_;
  TBackupFile backup_;
  std::vector<int> errors_;
};

TEST_F(FailingBackup, AFileThatCannotBeReadKeepsThePreviousArchive) {
  backup_.OnProgress = [&](TBackupFile&, const std::string& file, int, bool&) {
    if (file.ends_with("f0.bin")) fs::resize_file(scratch_ / "src/f0.bin", 10);  // cut under the reader
  };
  backup_.SetSaveFileID(true);
  EXPECT_FALSE(backup_.Backup({scratch_ / "src/*.bin"}, Archive()));
  EXPECT_EQ(errors_, std::vector<int>{beCannotReadFile});
  ExpectPreviousArchiveOnly();
}

// A file asked for by name that is there but cannot be read as a file (a
// folder or a FIFO in its place) fails the backup before anything is
// written; a wildcard mask still passes over folders.
TEST_F(FailingBackup, AFileNamedButNotReadableFailsTheBackup) {
  fs::create_directories(scratch_ / "src/journal.bin");
  ASSERT_EQ(::mkfifo((scratch_ / "src/todo.bin").c_str(), 0600), 0);
  // The mask, and the path it names (found without regard to case).
  const std::pair<std::string, std::string> kNamed[] = {{"src/journal.bin", "src/journal.bin"},
                                                        {"src/TODO.BIN", "src/todo.bin"}};
  for (const auto& [mask, path] : kNamed) {
    SCOPED_TRACE(mask);
    errors_.clear();
    EXPECT_FALSE(backup_.Backup({scratch_ / "src/f0.bin", scratch_ / mask}, Archive()));
    EXPECT_EQ(errors_, std::vector<int>{beCannotReadFile});
    EXPECT_EQ(backup_.CurrentFile(), scratch_ / path);
    ExpectPreviousArchiveOnly();
  }
  // A name that is not there at all is left out, as a wildcard leaves out
  // folders and FIFOs.
  EXPECT_TRUE(backup_.Backup({scratch_ / "src/*.bin", scratch_ / "src/missing.bin"}, Archive()));
  EXPECT_EQ(backup_.FileCount(), 3);
}

// A successful backup with fewer volumes than the archive it replaces removes
// the later volumes of that archive; a file of that name that is no volume
// (it does not start with a segment) is left alone, and so is everything
// after it.
TEST_F(FailingBackup, ShorterBackupRemovesTheStaleLaterVolumes) {
  MakeSpannedPreviousArchive();
  int previousVolumes = static_cast<int>(previous_.size());
  backup_.SetMaxSize(40000);
  ASSERT_TRUE(backup_.Backup({scratch_ / "src/f0.bin", scratch_ / "src/f1.bin"}, Archive()));
  int volumes = 1;
  backup_.OnNeedDisk = [&](TBackupFile&, uint16_t disk, bool&) { volumes = disk; };
  ASSERT_TRUE(backup_.Restore(Archive(), scratch_ / "out"));
  EXPECT_EQ(backup_.FilesProcessed(), 2);
  ASSERT_GT(volumes, 1);
  ASSERT_LT(volumes, previousVolumes);
  EXPECT_EQ(Backups().size(), static_cast<size_t>(volumes));
  EXPECT_FALSE(fs::exists(VolumeFileName(Archive(), volumes + 1)));

  testing::WriteFile(VolumeFileName(Archive(), 2), std::string("EC2\0", 4) + "an old volume");
  testing::WriteFile(VolumeFileName(Archive(), 3), "a file of the user's");
  testing::WriteFile(VolumeFileName(Archive(), 4), std::string("EC2\0", 4) + "after the user's file");
  backup_.SetMaxSize(0);
  ASSERT_TRUE(backup_.Backup({scratch_ / "src/f0.bin"}, Archive()));
  EXPECT_FALSE(fs::exists(VolumeFileName(Archive(), 2)));
  EXPECT_EQ(testing::ReadFile(VolumeFileName(Archive(), 3)), "a file of the user's");
  EXPECT_TRUE(fs::exists(VolumeFileName(Archive(), 4)));
}

TEST_F(FailingBackup, BusyIsResetWhenAHandlerThrows) {
  backup_.OnProgress = [](TBackupFile&, const std::string& file, int, bool&) {
    if (!file.empty()) throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(backup_.Backup({scratch_ / "src/*.bin"}, Archive()), std::runtime_error);
  ExpectPreviousArchiveOnly();
  backup_.OnProgress = nullptr;
  ASSERT_TRUE(backup_.Backup({scratch_ / "src/*.bin"}, Archive()));
  backup_.OnProgress = [](TBackupFile&, const std::string& file, int, bool&) {
    if (!file.empty()) throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(backup_.Restore(Archive(), scratch_ / "out"), std::runtime_error);
  EXPECT_FALSE(backup_.Busy());
  EXPECT_FALSE(fs::exists(scratch_ / "out/f0.bin"));
}

TEST_F(FailingBackup, ArchiveInformationDoesNotCancelAPendingAbort) {
  TMemoryStream other(TArchiveBuilder().Header("Other").End().Bytes());
  backup_.SetRestoreStream(&other);
  bool nestedBackup = true;
  backup_.ProcessMessages = [&] {
    backup_.Abort();
    std::string title;
    std::vector<std::string> ids;
    backup_.GetArchiveInfo(TBackupFile::kStreamName, &ids, title);
    nestedBackup = backup_.Backup({scratch_ / "src/*.bin"}, scratch_ / "backups/nested.bck");
  };
  EXPECT_FALSE(backup_.Backup({scratch_ / "src/*.bin"}, Archive()));
  EXPECT_FALSE(nestedBackup);
  ExpectPreviousArchiveOnly();
}

}  // namespace
}  // namespace orisonary
