// A private program folder and per-user store for the user list's tests, and
// a way to write the user list as older versions left it.
#pragma once

#include <string>
#include <vector>

#include "app/data/Users.h"
#include "app_test_support.h"
#include "platform/MyUnit.h"

namespace orisonary::apptest {

// ORISONARY_HOME as ProgramFolderTest, XDG_CONFIG_HOME a fresh folder too.
class UserStoreTest : public ProgramFolderTest {
 protected:
  UserStoreTest() : config_(Home() + "config"), config_env_("XDG_CONFIG_HOME", config_) {}

  std::string StoreFile() const { return config_ + "/Orisonary/registry.ini"; }
  std::string StoreBytes() const { return ReadFileBytes(StoreFile()); }

  static void Put(const std::string& key, const std::string& value) {
    WriteRegString(TUserList::kSection, key, value);
  }
  static std::string Get(const std::string& key) { return ReadRegString(TUserList::kSection, key, "<none>"); }

  // The users in slot order with legacy values, as an older version wrote them.
  static void WriteLegacyUsers(const std::vector<std::pair<std::string, std::string>>& users) {
    int n = 0;
    for (const auto& [name, password] : users) {
      ++n;
      std::string text = name + std::to_string(n)[0] + password;
      Put("USER" + std::to_string(n), name);
      Put("USER" + std::to_string(n) + "PASSWORD", EnDeCode(text));
    }
    Put("NumberOfUsers", std::to_string(n));
  }

 private:
  std::string config_;
  ScopedEnv config_env_;
};

}  // namespace orisonary::apptest
