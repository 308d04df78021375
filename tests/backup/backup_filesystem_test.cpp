// The Linux forms of the component's platform calls: the file-list temporary
// file, the program folder and the removable-drive query.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BackupTestSupport.h"
#include "backup/BackupFileSystem.h"

namespace orisonary {
namespace {

using testing::TScratch;
namespace fs = std::filesystem;

// Sets an environment variable for the scope.
class TEnv {
 public:
  TEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~TEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(BackupFileSystem, FileListTemporaryFileIsNamedFIDInTheTemporaryFolder) {
  TScratch scratch;
  TEnv tmp("TMPDIR", scratch.Root().string());
  std::string path = CreateFileIDTempFile();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fs::path(path).parent_path(), scratch.Root());
  EXPECT_EQ(fs::path(path).filename().string().substr(0, 3), "FID");
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_NE(CreateFileIDTempFile(), path);
  TEnv missing("TMPDIR", scratch / "no/such/folder");
  EXPECT_EQ(CreateFileIDTempFile(), "");
}

TEST(BackupFileSystem, ProgramFolderFollowsOrisonaryHome) {
  TEnv home("ORISONARY_HOME", "/srv/orisonary");
  EXPECT_EQ(DefaultProgramFolder(), "/srv/orisonary/");
}

TEST(BackupFileSystem, RemovableDriveQueryAnswersForAnyPath) {
  TScratch scratch;
  EXPECT_FALSE(IsRemovableDrive("/proc/self"));  // no block device behind it
  EXPECT_EQ(IsRemovableDrive(scratch / "not/yet/made.bck"), IsRemovableDrive(scratch.Root().string()));
}

}  // namespace
}  // namespace orisonary
