#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/IniFile.h"
#include "platform/MyUnit.h"
#include "platform/UserStore.h"
#include "settings_env.h"

using namespace orisonary;
using namespace orisonary::testing;

namespace {

// Masks st_mode with 07777 so only permission, setuid, setgid and sticky bits remain and the
// file-type bits drop out; a failed stat is recorded as a test failure and the zeroed struct then
// gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A user name with a Windows-1252 letter and the characters of ini syntax.
const std::string kName = "Ren\xE9" "e [admin] = me";

class UserStore : public SettingsFolders {};

TEST_F(UserStore, KeepsTheUserListInAPrivateFile) {
  EXPECT_EQ(UserStoreFileName(), StoreFile());
  EXPECT_EQ(ReadRegString("USERS", "NumberOfUsers", "0"), "0");
  EXPECT_FALSE(std::filesystem::exists(config_));  // reading creates nothing

  const std::string hashed = "PBKDF2-SHA256$100000$00112233445566778899aabbccddeeff$" + std::string(64, 'a');
  WriteRegString("USERS", "NumberOfUsers", "1");
  WriteRegString("USERS", "USER1", kName);
  WriteRegString("USERS", "USER1PASSWORD", hashed);

  // 0600 for the file and 0700 for its folder, so only the owner can open the user list.
  EXPECT_EQ(ModeOf(StoreFile()), 0600u);
  EXPECT_EQ(ModeOf(config_ + "/Orisonary"), 0700u);
  // New lines end in CRLF, and the non-ASCII byte, brackets and equals sign of kName are stored as
  // they are, unescaped.
  EXPECT_EQ(ReadFileBytes(StoreFile()),
            "[Orisonary\\USERS]\r\nNumberOfUsers=1\r\nUSER1=" + kName + "\r\nUSER1PASSWORD=" + hashed +
                "\r\n");
  // Section and key names match whatever their case; an unknown key or section gives back the
  // default.
  EXPECT_EQ(ReadRegString("users", "user1", "error"), kName);
  EXPECT_EQ(ReadRegString("USERS", "USER1PASSWORD", "error"), hashed);
  EXPECT_EQ(ReadRegString("USERS", "USER2", "error"), "error");
  EXPECT_EQ(ReadRegString("OTHER", "USER1", "error"), "error");

  DeleteRegValue("USERS", "USER1PASSWORD");
  DeleteRegValue("USERS", "USER1PASSWORD");  // a missing value is no error
  EXPECT_EQ(ReadRegString("USERS", "USER1PASSWORD", "error"), "error");
  EXPECT_EQ(ReadRegString("USERS", "USER1", "error"), kName);
}

TEST_F(UserStore, AnExistingFileIsMadePrivateAtTheNextWrite) {
  std::filesystem::create_directories(config_ + "/Orisonary");
  // This existing file uses LF line ends and holds a comment line; both survive the rewrite, and
  // only the changed value differs.
  WriteFileBytes(StoreFile(), "; kept\n[Orisonary\\USERS]\nNumberOfUsers=0\n");
  ::chmod(StoreFile().c_str(), 0644);
  // The write itself tightens the 0644 file to 0600.
  WriteRegString("USERS", "NumberOfUsers", "1");
  EXPECT_EQ(ModeOf(StoreFile()), 0600u);
  EXPECT_EQ(ReadFileBytes(StoreFile()), "; kept\n[Orisonary\\USERS]\nNumberOfUsers=1\n");
}

TEST_F(UserStore, FollowsTheConfigurationFolderOfTheEnvironment) {
  ScopedEnv home("HOME", root_ + "/user");
  {
    // An empty or a relative XDG_CONFIG_HOME is passed over and HOME/.config is used in its place.
    ScopedEnv empty("XDG_CONFIG_HOME", "");
    EXPECT_EQ(UserStoreFileName(), root_ + "/user/.config/Orisonary/registry.ini");
  }
  {
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(UserStoreFileName(), root_ + "/user/.config/Orisonary/registry.ini");
    WriteRegString("USERS", "NumberOfUsers", "2");
  }
  EXPECT_EQ(ModeOf(root_ + "/user/.config"), 0700u);  // missing parents are private too
  EXPECT_EQ(ModeOf(root_ + "/user/.config/Orisonary/registry.ini"), 0600u);
}

TEST_F(UserStore, AFailedWriteRaisesAndChangesNothing) {
  // The file's place is taken by a folder.
  std::filesystem::create_directories(StoreFile());
  // A folder in the store's place reads as no file, so the default comes back.
  EXPECT_EQ(ReadRegString("USERS", "NumberOfUsers", "0"), "0");
  EXPECT_THROW(WriteRegString("USERS", "NumberOfUsers", "1"), EIniFileException);
  EXPECT_THROW(DeleteRegValue("USERS", "USER1"), EIniFileException);
  // The folder is still empty and Orisonary holds only it, so neither failed call left a temporary
  // file behind.
  EXPECT_TRUE(std::filesystem::is_empty(StoreFile()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_ + "/Orisonary"), {}), 1);
}

TEST_F(UserStore, AConfigurationFolderThatCannotBeMadeFailsTheWrite) {
  WriteFileBytes(root_ + "/not-a-folder", "x");
  // XDG_CONFIG_HOME names a plain file, so no folder can be made beneath it.
  ScopedEnv config("XDG_CONFIG_HOME", root_ + "/not-a-folder");
  EXPECT_THROW(WriteRegString("USERS", "NumberOfUsers", "1"), EIniFileException);
  EXPECT_EQ(ReadRegString("USERS", "NumberOfUsers", "0"), "0");
  EXPECT_EQ(ReadFileBytes(root_ + "/not-a-folder"), "x");
}

TEST_F(UserStore, RefusesAValueThatWouldInjectAnotherUser) {
  WriteRegString("USERS", "NumberOfUsers", "1");
  // A line break in a value would start a new key, and one in a section name a new section; both
  // writes raise, and USER1 and USER2 stay unwritten.
  EXPECT_THROW(WriteRegString("USERS", "USER1", "Eve\r\nUSER2=Mallory"), EIniFileException);
  EXPECT_THROW(WriteRegString("USERS\n[Other", "USER1", "Eve"), EIniFileException);
  EXPECT_EQ(ReadRegString("USERS", "USER1", "error"), "error");
  EXPECT_EQ(ReadRegString("USERS", "USER2", "error"), "error");
}

TEST_F(UserStore, KeyNamesStayApartFromMainIni) {
  WriteRegString("USERS", "NumberOfUsers", "3");
  // WriteIniString goes to the main ini, so the user store keeps 3.
  WriteIniString("USERS", "NumberOfUsers", "9");
  EXPECT_EQ(ReadRegString("USERS", "NumberOfUsers", "0"), "3");
  // A store opened for another program name sees none of this program's keys, and its own write
  // does not reach them.
  TRegistryIniFile other("Other Program");
  EXPECT_EQ(other.ReadString("USERS", "NumberOfUsers", "0"), "0");
  other.WriteString("USERS", "NumberOfUsers", "5");
  EXPECT_EQ(other.ReadString("users", "numberofusers", "0"), "5");
  EXPECT_EQ(ReadRegString("USERS", "NumberOfUsers", "0"), "3");
}

}  // namespace
