// The file system around an archive: names as long as the file system allows,
// FIFOs where an archive or a volume is expected (refused, never waited on),
// the permission bits of archives and restored files under the umask, and
// stored stamps that name no day.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "BackupTestSupport.h"
#include "backup/BackupErrors.h"
#include "backup/BackupFile.h"
#include "backup/BackupFileSystem.h"
#include "backup/BackupFormat.h"

namespace orisonary {
namespace {

using testing::TArchiveBuilder;
using testing::TScratch;
namespace fs = std::filesystem;

int Mode(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return static_cast<int>(st.st_mode & 07777);
}

bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// DOS date and time: years since 1980 << 25 | month << 21 | day << 16 |
// hour << 11 | minute << 5 | seconds / 2.
constexpr int32_t DosStamp(int year, int month, int day, int hour = 12) {
  return static_cast<int32_t>((static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
                              (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11));
}

// ---- Long names ----

// Names of 245 to 255 bytes back up and restore, flat and by full path, and
// so does an archive whose own name is that long: the temporary files beside
// them have short names of their own.
TEST(LongNames, NamesUpToTheFileSystemLimitRestore) {
  TScratch scratch;
  std::vector<std::string> names;
  for (size_t length : {245, 250, 255}) names.push_back(std::string(length - 4, 'n' + static_cast<char>(length % 7)) + ".txt");
  names.push_back("after.txt");
  for (size_t i = 0; i < names.size(); ++i) testing::WriteFile(scratch / ("src/" + names[i]), "file " + std::to_string(i));
  std::string archive = scratch / (std::string(251, 'a') + ".bck");
  TBackupFile backup;
  std::vector<int> errors;
  backup.OnError = [&](TBackupFile&, int code, const std::string&) { errors.push_back(code); };
  ASSERT_TRUE(backup.Backup({scratch / "src/*.*"}, archive));
  for (bool fullPath : {false, true}) {
    SCOPED_TRACE(fullPath);
    std::string out = scratch / (fullPath ? "full" : "flat");
    backup.SetRestoreFullPath(fullPath);
    EXPECT_TRUE(backup.Restore(archive, out));
    EXPECT_EQ(backup.FilesProcessed(), 4);
    for (size_t i = 0; i < names.size(); ++i) {
      std::string target = fullPath ? out + (scratch / ("src/" + names[i])) : out + "/" + names[i];
      EXPECT_EQ(testing::ReadFile(target), "file " + std::to_string(i)) << names[i].size();
    }
  }
  EXPECT_TRUE(errors.empty());
}

// ---- FIFOs ----

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) testing::WriteFile(scratch_ / ("src/f" + std::to_string(i) + ".bin"), testing::RandomBytes(40000, i));
    fs::create_directories(scratch_ / "out");
    backup_.OnError = [this](TBackupFile&, int code, const std::string&) { errors_.push_back(code); };
  }

  void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

  // Runs Operation on a thread of its own. When it has not returned within a
  // few seconds it is waiting on Fifo: the test fails, and a writer that
  // opens and closes the FIFO lets it go on.
  void ExpectPrompt(const std::string& fifo, const std::function<void()>& operation) {
    auto done = std::async(std::launch::async, operation);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return done.get();
    ADD_FAILURE() << "blocked on " << fifo;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    try {
      done.get();
    } catch (...) {
    }
  }

  TScratch scratch_;
  TBackupFile backup_;
  std::vector<int> errors_;
};

TEST_F(SpecialFiles, AFifoAsTheArchiveIsRefusedWithoutWaiting) {
  std::string fifo = scratch_ / "in.bck";
  MakeFifo(fifo);
  ExpectPrompt(fifo, [&] {
    std::vector<std::string> ids;
    std::string title;
    EXPECT_THROW(backup_.GetArchiveInfo(fifo, &ids, title), EBackupAbort);
  });
  EXPECT_EQ(errors_, std::vector<int>{beCannotReadArchive});
  ExpectPrompt(fifo, [&] {
    try {
      backup_.Restore(fifo, scratch_ / "out");
      ADD_FAILURE() << "no exception";
    } catch (const EBackupError& e) {
      EXPECT_EQ(e.Code(), beCannotReadArchive);
    }
  });
  EXPECT_FALSE(backup_.Busy());
  // A backup does not replace it.
  ExpectPrompt(fifo, [&] { EXPECT_FALSE(backup_.Backup({scratch_ / "src/*.bin"}, fifo)); });
  EXPECT_EQ(errors_, (std::vector<int>{beCannotReadArchive, beCannotWriteArchive}));
  EXPECT_TRUE(IsFifo(fifo));
}

TEST_F(SpecialFiles, AFifoAsALaterVolumeIsRefusedWithoutWaiting) {
  std::string archive = scratch_ / "in.bck";
  testing::WriteFile(scratch_ / "out/f0.bin", "kept");
  backup_.SetMaxSize(40000);
  ASSERT_TRUE(backup_.Backup({scratch_ / "src/*.bin"}, archive));
  fs::remove(scratch_ / "in.002");
  MakeFifo(scratch_ / "in.002");
  ExpectPrompt(scratch_ / "in.002", [&] { EXPECT_FALSE(backup_.Restore(archive, scratch_ / "out")); });
  EXPECT_EQ(errors_, std::vector<int>{beCannotReadArchive});
  EXPECT_EQ(testing::ReadFile(scratch_ / "out/f0.bin"), "kept");
  EXPECT_FALSE(backup_.Busy());

  // Nor does a spanned backup write its second volume there.
  errors_.clear();
  ExpectPrompt(scratch_ / "in.002", [&] { EXPECT_FALSE(backup_.Backup({scratch_ / "src/*.bin"}, archive)); });
  EXPECT_EQ(errors_, std::vector<int>{beCannotWriteArchive});
  EXPECT_TRUE(IsFifo(scratch_ / "in.002"));

  // A one-volume backup leaves it where a stale volume would be removed.
  backup_.SetMaxSize(0);
  ExpectPrompt(scratch_ / "in.002", [&] { EXPECT_TRUE(backup_.Backup({scratch_ / "src/*.bin"}, archive)); });
  EXPECT_TRUE(IsFifo(scratch_ / "in.002"));
}

// ---- Permission bits ----

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t previous_;
};

// Every volume and every restored file gets 0666 less the umask; a restored
// file that replaces one keeps the bits of the file it replaces.
TEST(Modes, ArchivesAndRestoredFilesFollowTheUmask) {
  struct Case {
    mode_t umask;
    int mode;
  };
  for (Case c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}}) {
    SCOPED_TRACE(c.umask);
    UmaskScope umask(c.umask);
    TScratch scratch;
    for (int i = 0; i < 3; ++i) testing::WriteFile(scratch / ("src/f" + std::to_string(i) + ".bin"), testing::RandomBytes(40000, i));
    fs::create_directories(scratch / "backups");
    TBackupFile backup;
    backup.SetMaxSize(40000);
    std::string archive = scratch / "backups/a.bck";
    ASSERT_TRUE(backup.Backup({scratch / "src/*.bin"}, archive));
    ASSERT_TRUE(fs::exists(VolumeFileName(archive, 3)));
    for (int volume = 1; fs::exists(VolumeFileName(archive, volume)); ++volume)
      EXPECT_EQ(Mode(VolumeFileName(archive, volume)), c.mode) << volume;

    testing::WriteFile(scratch / "out/f1.bin", "older");
    ::chmod((scratch / "out/f1.bin").c_str(), 0604);
    ASSERT_TRUE(backup.Restore(archive, scratch / "out"));
    EXPECT_EQ(Mode(scratch / "out/f0.bin"), c.mode);
    EXPECT_EQ(Mode(scratch / "out/f2.bin"), c.mode);
    EXPECT_EQ(Mode(scratch / "out/f1.bin"), 0604);
  }
}

// ---- Stamps ----

TEST(DosStampDates, OnlyDaysTheMonthHasNameAMoment) {
  struct Case {
    int year, month, day;
    bool valid;
  };
  const Case cases[] = {
      {2024, 2, 29, true},  {2024, 2, 30, false}, {2023, 2, 29, false}, {2000, 2, 29, true}, {2100, 2, 29, false},
      {2025, 4, 30, true},  {2025, 4, 31, false}, {2025, 12, 31, true}, {2025, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    time_t t = 0;
    ASSERT_EQ(UnixFromDosDateTime(DosStamp(c.year, c.month, c.day), t), c.valid);
    if (!c.valid) continue;
    struct tm local {};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_mday, c.day);
    EXPECT_EQ(local.tm_mon + 1, c.month);
  }
}

// A stored stamp of 30 February leaves the restored file's time at the time
// it was written, not at 2 March.
TEST(DosStampDates, AnInvalidStoredDateLeavesTheFileTimeAlone) {
  TScratch scratch;
  std::string archive = scratch / "in.bck";
  testing::WriteFile(archive, TArchiveBuilder()
                                  .Header("T", 4, 2)
                                  .Entry("feb30.txt", "data", DosStamp(2024, 2, 30))
                                  .Entry("feb29.txt", "data", DosStamp(2024, 2, 29))
                                  .End()
                                  .Bytes());
  time_t before = ::time(nullptr);
  TBackupFile backup;
  ASSERT_TRUE(backup.Restore(archive, scratch / "out"));
  EXPECT_GE(testing::MTime(scratch / "out/feb30.txt"), before);
  time_t leapDay = 0;
  ASSERT_TRUE(UnixFromDosDateTime(DosStamp(2024, 2, 29), leapDay));
  EXPECT_EQ(testing::MTime(scratch / "out/feb29.txt"), leapDay);
}

}  // namespace
}  // namespace orisonary
