// A spanned backup written across disks that the user really changes at each
// prompt (the archive lies on a removable drive): every volume lies complete,
// under its final name, on its own disk before the next is asked for; the
// volumes put side by side restore byte for byte. A run stopped at a prompt
// leaves the disks taken out as they were and nothing of itself on the disk
// in the drive, and what it left restores nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "BackupTestSupport.h"
#include "backup/BackupErrors.h"
#include "backup/BackupFile.h"
#include "backup/BackupFormat.h"

namespace orisonary {
namespace {

using testing::TScratch;
namespace fs = std::filesystem;

constexpr int32_t kFloppySize = 1400000;

// "drive" is the folder the backup writes to; changing the disk moves it away
// as "disk<n>" and puts an empty folder in its place.
class ChangedDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Over 3 MB that does not compress: three volumes.
    files_ = {{"journal.bin", testing::RandomBytes(1700000, 1)},
              {"BibleVerses.bin", testing::RandomBytes(1300000, 2)},
              {"CatForVerses.bin", testing::TextBytes(50000, 3)}};
    for (const auto& [name, bytes] : files_) testing::WriteFile(scratch_ / ("data/" + name), bytes);
    fs::create_directories(Drive());
    backup_.SetMaxSize(kFloppySize);
    backup_.DriveIsRemovable = [](const std::string&) { return true; };
    backup_.SetSaveFileID(true);
    backup_.OnError = [this](TBackupFile&, int code, const std::string&) { errors_.push_back(code); };
  }

  std::string Drive() const { return scratch_ / "drive"; }
  std::string Archive() const { return scratch_ / "drive/journal.bck"; }
  std::string Disk(int n) const { return scratch_ / ("disk" + std::to_string(n)); }

  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // At the prompt for disk n, disk n - 1 holds its volume alone, whole and
  // under its final name: it ends with the change mark naming disk n.
  void ExpectFinishedVolume(int n) {
    std::string name = fs::path(VolumeFileName(Archive(), n - 1)).filename();
    EXPECT_EQ(Names(Drive()), std::vector<std::string>{name});
    std::string bytes = testing::ReadFile(Drive() + "/" + name);
    EXPECT_LT(bytes.size(), static_cast<size_t>(kFloppySize));
    std::string mark = testing::TArchiveBuilder().Text(NextDiskName(n)).Bytes();
    EXPECT_TRUE(bytes.ends_with(mark)) << name;
  }

  void ChangeDisk(int n) {
    fs::rename(Drive(), Disk(n - 1));
    fs::create_directories(Drive());
  }

  TScratch scratch_;
  TBackupFile backup_;
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<int> errors_;
};

TEST_F(ChangedDisks, EachVolumeLiesCompleteOnItsOwnDisk) {
  std::vector<int> asked;
  backup_.OnNeedDisk = [&](TBackupFile&, uint16_t disk, bool&) {
    asked.push_back(disk);
    ExpectFinishedVolume(disk);
    ChangeDisk(disk);
  };
  ASSERT_TRUE(backup_.Backup({scratch_ / "data/*.bin"}, Archive()));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(asked, (std::vector<int>{2, 3}));
  EXPECT_EQ(Names(Disk(1)), std::vector<std::string>{"journal.bck"});
  EXPECT_EQ(Names(Disk(2)), std::vector<std::string>{"journal.002"});
  EXPECT_EQ(Names(Drive()), std::vector<std::string>{"journal.003"});

  // The volumes side by side restore every file.
  std::string together = scratch_ / "together";
  fs::create_directories(together);
  fs::copy_file(Disk(1) + "/journal.bck", together + "/journal.bck");
  fs::copy_file(Disk(2) + "/journal.002", together + "/journal.002");
  fs::copy_file(Drive() + "/journal.003", together + "/journal.003");
  backup_.OnNeedDisk = nullptr;
  ASSERT_TRUE(backup_.Restore(together + "/journal.bck", scratch_ / "out"));
  EXPECT_EQ(backup_.FilesProcessed(), 3);
  for (const auto& [name, bytes] : files_) EXPECT_TRUE(testing::ReadFile(scratch_ / ("out/" + name)) == bytes) << name;
}

// The first volume is in place on the disk in the drive when the first
// prompt comes; a Cancel there removes it, so that disk holds nothing of the
// run.
TEST_F(ChangedDisks, CancelAtTheFirstPromptLeavesTheDiskInTheDriveClean) {
  backup_.DiskPrompt = [&](const std::string& text) {
    EXPECT_EQ(text, "Please insert disk 2 and click OK to continue.");
    ExpectFinishedVolume(2);
    return false;
  };
  EXPECT_FALSE(backup_.Backup({scratch_ / "data/*.bin"}, Archive()));
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(backup_.Busy());
  EXPECT_TRUE(Names(Drive()).empty());
}

TEST_F(ChangedDisks, AbortAtTheSecondPromptLeavesTheDisksTakenOutAsTheyWere) {
  testing::WriteFile(Archive(), "the previous archive");
  int prompts = 0;
  backup_.OnNeedDisk = [&](TBackupFile&, uint16_t disk, bool& Continue) {
    ExpectFinishedVolume(disk);
    if (++prompts == 2) {
      Continue = false;  // the user gives up with disk 2 still in the drive
      return;
    }
    ChangeDisk(disk);
  };
  EXPECT_FALSE(backup_.Backup({scratch_ / "data/*.bin"}, Archive()));
  EXPECT_EQ(prompts, 2);
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(backup_.Busy());
  // Disk 1 keeps its finished volume; disk 2, in the drive, holds nothing of
  // the run.
  EXPECT_EQ(Names(Disk(1)), std::vector<std::string>{"journal.bck"});
  EXPECT_TRUE(Names(Drive()).empty());

  // What is left restores nothing: the missing disk is asked for, refused,
  // and the files stay as they were.
  testing::WriteFile(scratch_ / "out/journal.bin", "today's journal");
  int asked = 0;
  backup_.OnNeedDisk = [&](TBackupFile&, uint16_t, bool& Continue) { Continue = ++asked < 2; };
  EXPECT_FALSE(backup_.Restore(Disk(1) + "/journal.bck", scratch_ / "out"));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(backup_.FilesProcessed(), 0);
  EXPECT_EQ(Names(scratch_ / "out"), std::vector<std::string>{"journal.bin"});
  EXPECT_EQ(testing::ReadFile(scratch_ / "out/journal.bin"), "today's journal");
}

}  // namespace
}  // namespace orisonary
