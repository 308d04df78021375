// A backup into a folder that stays in place (a fixed drive, or no disk asked
// for between volumes) that fails, is stopped or is cancelled at a disk
// prompt leaves the previous archive of that name as it was: every volume,
// byte for byte, and no file of its own beside it. One that completes
// replaces that archive whole, its surplus later volumes included, and the
// order in which its volumes go in place never leaves the two archives mixed
// where a crash could interrupt it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <tuple>

#include "BackupTestSupport.h"
#include "backup/ArchiveVolumes.h"
#include "backup/BackupErrors.h"
#include "backup/BackupFile.h"
#include "backup/BackupFormat.h"
#include "backup/PendingFile.h"

namespace orisonary {
namespace {

using testing::TScratch;
namespace fs = std::filesystem;

// At the smallest volume size the first volume holds the header and the
// first entry's name, and every later volume exactly one block.
constexpr int32_t kOneBlockVolumes = static_cast<int32_t>(kMinVolumeSize);
// A file-size limit that lets the first two volumes of the new backup (the
// header; the file list) be written and stops the third (a block of 16 KB).
constexpr rlim_t kFullDiskLimit = 8000;

enum class TFailure {
  CancelAtFirstDisk,
  CancelAtMiddleDisk,
  AbortAtFirstProgress,
  AbortAtMiddleProgress,
  AbortAtLastProgress,
  SourceCutInMiddleVolume,
  DiskFull,
  PastVolume999,
};

std::string FailureName(TFailure failure) {
  switch (failure) {
    case TFailure::CancelAtFirstDisk: return "CancelAtFirstDisk";
    case TFailure::CancelAtMiddleDisk: return "CancelAtMiddleDisk";
    case TFailure::AbortAtFirstProgress: return "AbortAtFirstProgress";
    case TFailure::AbortAtMiddleProgress: return "AbortAtMiddleProgress";
    case TFailure::AbortAtLastProgress: return "AbortAtLastProgress";
    case TFailure::SourceCutInMiddleVolume: return "SourceCutInMiddleVolume";
    case TFailure::DiskFull: return "DiskFull";
    case TFailure::PastVolume999: return "PastVolume999";
  }
  return "?";
}

void PrintTo(TFailure failure, std::ostream* os) { *os << FailureName(failure); }

// The folder backups/ holds a previous archive journal.bck of a given number
// of volumes; the new backup of new/ is spanned over volumes of one block
// each, with a disk prompt as the dialog has one.
class PreviousArchiveTest : public ::testing::Test {
 protected:
  PreviousArchiveTest() : scratch_(/*inMemory=*/true) {
    fs::create_directories(scratch_ / "backups");
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      testing::WriteFile(scratch_ / (std::string("new/") + name), testing::RandomBytes(20000, name[0]));
    backup_.OnError = [this](TBackupFile&, int code, const std::string&) { errors_.push_back(code); };
    backup_.DriveIsRemovable = [](const std::string&) { return false; };
    backup_.SetSaveFileID(true);
    backup_.SetMaxSize(kOneBlockVolumes);
  }

  std::string Archive() const { return scratch_ / "backups/journal.bck"; }
  std::vector<std::string> NewFiles() const { return {scratch_ / "new/*.bin"}; }

  // Writes the previous archive with the component itself: one volume as a
  // fixed drive gets it, more as a spanned backup.
  void MakePreviousArchive(int volumes) {
    TBackupFile previous;
    int64_t size = volumes == 1 ? 30000 : int64_t{volumes - 2} * kBlockSize + 500;
    testing::WriteFile(scratch_ / "old/old.bin", testing::RandomBytes(static_cast<size_t>(size), 99));
    previous.SetMaxSize(volumes == 1 ? 0 : kOneBlockVolumes);
    ASSERT_TRUE(previous.Backup({scratch_ / "old/old.bin"}, Archive()));
    before_ = Folder();
    ASSERT_EQ(before_.size(), static_cast<size_t>(volumes));
    ASSERT_TRUE(before_.count(fs::path(VolumeFileName(Archive(), volumes)).filename()));
  }

  // Every file of backups/ with its bytes.
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(scratch_ / "backups"))
      files[entry.path().filename()] = testing::ReadFile(entry.path());
    return files;
  }

  TScratch scratch_;
  TBackupFile backup_;
  std::vector<int> errors_;
  std::map<std::string, std::string> before_;
};

// How many block progress calls and disk prompts the new backup makes when
// it runs through.
struct TRunCounts {
  int progress = 0;
  int prompts = 0;
};

class FailedBackupKeepsThePreviousArchive
    : public PreviousArchiveTest,
      public ::testing::WithParamInterface<std::tuple<int, TFailure>> {
 protected:
  TRunCounts CountCompleteRun() {
    TBackupFile dry;
    TRunCounts counts;
    dry.SetSaveFileID(true);
    dry.SetMaxSize(kOneBlockVolumes);
    dry.DiskPrompt = [&](const std::string&) { return ++counts.prompts > 0; };
    dry.OnProgress = [&](TBackupFile&, const std::string& file, int, bool&) { counts.progress += !file.empty(); };
    fs::create_directories(scratch_ / "dry");
    EXPECT_TRUE(dry.Backup(NewFiles(), scratch_ / "dry/journal.bck"));
    fs::remove_all(scratch_ / "dry");
    return counts;
  }

  // Stops the new backup at the Prompt-th disk prompt, or with Abort at the
  // Progress-th block progress call; true when it returned false without
  // an error.
  bool RunStopped(int prompt, int progress) {
    int prompts = 0;
    int calls = 0;
    backup_.DiskPrompt = [&](const std::string&) { return ++prompts != prompt; };
    backup_.OnProgress = [&](TBackupFile& sender, const std::string& file, int, bool&) {
      if (!file.empty() && ++calls == progress) sender.Abort();
    };
    bool completed = backup_.Backup(NewFiles(), Archive());
    bool stoppedThere = prompt > 0 ? prompts == prompt : calls == progress;
    return !completed && errors_.empty() && stoppedThere;
  }

  // The source file c.bin shrinks while its first block is written, in a
  // volume after the first: "Cannot read file".
  bool RunWithSourceCut() {
    int prompts = 0;
    backup_.DiskPrompt = [&](const std::string&) { return ++prompts > 0; };
    backup_.OnProgress = [&](TBackupFile&, const std::string& file, int, bool&) {
      if (file.ends_with("c.bin")) fs::resize_file(scratch_ / "new/c.bin", 10);
    };
    bool completed = backup_.Backup(NewFiles(), Archive());
    return !completed && errors_ == std::vector<int>{beCannotReadFile} && prompts > 2;
  }

  // The disk fills at the third volume, after two disk prompts answered OK:
  // a file-size limit in a child process, with SIGXFSZ ignored so that the
  // write fails instead of ending the process.
  bool RunOnFullDisk() {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {kFullDiskLimit, kFullDiskLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      int prompts = 0;
      backup_.DiskPrompt = [&](const std::string&) { return ++prompts > 0; };
      bool completed = backup_.Backup(NewFiles(), Archive());
      ::_exit(!completed && errors_ == std::vector<int>{beCannotWriteArchive} && prompts == 2 && !backup_.Busy()
                  ? 0
                  : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // A backup needing a thousandth volume: the three-digit names end at 999.
  bool RunPastVolume999() {
    testing::WriteFile(scratch_ / "new/big.bin", testing::RandomBytes(1000 * kBlockSize, 11));
    backup_.SetCompressionLevel(clNone);
    int lastDisk = 0;
    backup_.OnNeedDisk = [&](TBackupFile&, uint16_t disk, bool&) { lastDisk = disk; };
    bool completed = backup_.Backup({scratch_ / "new/big.bin"}, Archive());
    return !completed && lastDisk == kMaxVolumeNumber && errors_ == std::vector<int>{beCannotWriteArchive};
  }
};

TEST_P(FailedBackupKeepsThePreviousArchive, EveryVolumeAsItWasAndNoOtherFile) {
  const auto [previousVolumes, failure] = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakePreviousArchive(previousVolumes));
  TRunCounts counts;
  if (failure != TFailure::DiskFull && failure != TFailure::PastVolume999) {
    counts = CountCompleteRun();
    ASSERT_GE(counts.prompts, 5);  // a first, middle and last disk request
    ASSERT_EQ(counts.progress, counts.prompts);  // one block a volume after the first
  }
  bool failedAsMeant = false;
  switch (failure) {
    case TFailure::CancelAtFirstDisk: failedAsMeant = RunStopped(1, 0); break;
    case TFailure::CancelAtMiddleDisk: failedAsMeant = RunStopped((counts.prompts + 1) / 2, 0); break;
    case TFailure::AbortAtFirstProgress: failedAsMeant = RunStopped(0, 1); break;
    case TFailure::AbortAtMiddleProgress: failedAsMeant = RunStopped(0, (counts.progress + 1) / 2); break;
    case TFailure::AbortAtLastProgress: failedAsMeant = RunStopped(0, counts.progress); break;
    case TFailure::SourceCutInMiddleVolume: failedAsMeant = RunWithSourceCut(); break;
    case TFailure::DiskFull: failedAsMeant = RunOnFullDisk(); break;
    case TFailure::PastVolume999: failedAsMeant = RunPastVolume999(); break;
  }
  EXPECT_TRUE(failedAsMeant);
  EXPECT_FALSE(backup_.Busy());
  EXPECT_TRUE(Folder() == before_) << "the previous archive changed, or the backup left files beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBackupKeepsThePreviousArchive,
    ::testing::Combine(::testing::Values(1, 2, 31),
                       ::testing::Values(TFailure::CancelAtFirstDisk, TFailure::CancelAtMiddleDisk,
                                         TFailure::AbortAtFirstProgress, TFailure::AbortAtMiddleProgress,
                                         TFailure::AbortAtLastProgress, TFailure::SourceCutInMiddleVolume,
                                         TFailure::DiskFull, TFailure::PastVolume999)),
    [](const ::testing::TestParamInfo<std::tuple<int, TFailure>>& info) {
      return "Previous" + std::to_string(std::get<0>(info.param)) + "Volumes_" +
             FailureName(std::get<1>(info.param));
    });

// Where no disk is asked for, the volumes stay in one folder even on a
// removable drive: a stopped backup keeps the previous archive there too.
TEST_F(PreviousArchiveTest, NoDiskPromptOnARemovableDriveKeepsThePreviousArchive) {
  ASSERT_NO_FATAL_FAILURE(MakePreviousArchive(2));
  backup_.DriveIsRemovable = [](const std::string&) { return true; };
  backup_.OnProgress = [](TBackupFile& sender, const std::string& file, int, bool&) {
    if (file.ends_with("c.bin")) sender.Abort();
  };
  EXPECT_FALSE(backup_.Backup(NewFiles(), Archive()));
  EXPECT_TRUE(Folder() == before_);
}

class CompletedBackupReplacesThePreviousArchive : public PreviousArchiveTest,
                                                  public ::testing::WithParamInterface<int> {};

// The new archive has 8 volumes: more than the previous one of 1 or 2, fewer
// than that of 31, whose later volumes go.
TEST_P(CompletedBackupReplacesThePreviousArchive, WholeWithNoVolumeOfTheOldLeft) {
  ASSERT_NO_FATAL_FAILURE(MakePreviousArchive(GetParam()));
  backup_.DiskPrompt = [](const std::string&) { return true; };
  ASSERT_TRUE(backup_.Backup(NewFiles(), Archive()));
  std::map<std::string, std::string> after = Folder();
  ASSERT_EQ(after.size(), 8u);
  for (int volume = 1; volume <= 8; ++volume)
    EXPECT_TRUE(after.count(fs::path(VolumeFileName(Archive(), volume)).filename())) << volume;

  ASSERT_TRUE(backup_.Restore(Archive(), scratch_ / "out"));
  EXPECT_EQ(backup_.FilesProcessed(), 3);
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    EXPECT_TRUE(testing::ReadFile(scratch_ / (std::string("out/") + name)) ==
                testing::ReadFile(scratch_ / (std::string("new/") + name)))
        << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CompletedBackupReplacesThePreviousArchive, ::testing::Values(1, 2, 31),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Previous" + std::to_string(info.param) + "Volumes";
                         });

// What the folder holds under each volume name while the volumes go in place.
enum class TVolumeFile { None, Old, New };

// After every step of the commit, as after a crash there: the first volume's
// name holds a first volume; the chain it starts reaches only volumes of its
// own archive (one may be missing: a restore then asks for that disk and
// replaces nothing, but never reads the other archive's data as its own);
// and where either archive has one volume, the chain is complete.
TEST(VolumeCommitOrder, NoCrashPointLeavesTheTwoArchivesMixed) {
  for (int newVolumes = 1; newVolumes <= 6; ++newVolumes) {
    for (int oldVolumes = 1; oldVolumes <= 6; ++oldVolumes) {
      SCOPED_TRACE(std::to_string(newVolumes) + " new volumes over " + std::to_string(oldVolumes));
      std::vector<TVolumeFile> names(static_cast<size_t>(std::max(newVolumes, oldVolumes)) + 1, TVolumeFile::None);
      for (int volume = 1; volume <= oldVolumes; ++volume) names[volume] = TVolumeFile::Old;
      auto check = [&] {
        ASSERT_NE(names[1], TVolumeFile::None);
        const int chain = names[1] == TVolumeFile::Old ? oldVolumes : newVolumes;
        const bool whole = newVolumes == 1 || oldVolumes == 1;
        for (int volume = 2; volume <= chain; ++volume) {
          if (!whole && names[volume] == TVolumeFile::None) continue;
          EXPECT_EQ(names[volume], names[1]) << "volume " << volume;
        }
      };
      check();
      std::vector<int> placed(names.size(), 0);
      for (const TVolumeCommitStep& step : VolumeCommitOrder(newVolumes, oldVolumes)) {
        ASSERT_GE(step.Volume, 1);
        ASSERT_LE(step.Volume, newVolumes);
        if (step.Kind == TVolumeCommitStep::vcPlace) {
          names[step.Volume] = TVolumeFile::New;
          ++placed[step.Volume];
        } else {
          ASSERT_EQ(names[step.Volume], TVolumeFile::Old);
          names[step.Volume] = TVolumeFile::None;
        }
        check();
      }
      for (int volume = 1; volume <= newVolumes; ++volume) EXPECT_EQ(placed[volume], 1) << volume;
    }
  }
}

// Putting a set in place is all or nothing: when a step cannot be done (a
// folder in the way of the last), those before it are taken back, an old
// volume taken away included, and no temporary file is left.
TEST(PlaceTogether, AVolumeTakenAwayComesBackWhenALaterOneCannotBePlaced) {
  TScratch scratch;
  testing::WriteFile(scratch / "a.bck", "old volume 1");
  testing::WriteFile(scratch / "a.002", "old volume 2");
  fs::create_directories(scratch / "a.003");
  {
    std::unique_ptr<TPendingFile> away = TPendingFile::Removal(scratch / "a.002");
    TPendingFile first(scratch / "a.bck");
    first.Stream().WriteString("new volume 1");
    TPendingFile blocked(scratch / "a.003");
    blocked.Stream().WriteString("new volume 3");
    bool unchanged = false;
    EXPECT_NE(PlaceTogether({away.get(), &first, &blocked}, unchanged), "");
    EXPECT_TRUE(unchanged);
  }
  EXPECT_EQ(testing::ReadFile(scratch / "a.bck"), "old volume 1");
  EXPECT_EQ(testing::ReadFile(scratch / "a.002"), "old volume 2");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.Root())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.002", "a.003", "a.bck"}));
}

}  // namespace
}  // namespace orisonary
