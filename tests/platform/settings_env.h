// A private program folder and configuration folder for one test: points
// ORISONARY_HOME and XDG_CONFIG_HOME at fresh temporary folders and puts the
// environment back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace orisonary::testing {

using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::WriteFileBytes;

inline std::string MakeTempFolder() { return testsupport::MakeTempFolder("orisonary-settings"); }

// ORISONARY_HOME = Root/home, XDG_CONFIG_HOME = Root/config.
class SettingsFolders : public ::testing::Test {
 protected:
  SettingsFolders()
      : root_(MakeTempFolder()),
        home_(root_ + "/home/"),
        config_(root_ + "/config"),
        home_env_("ORISONARY_HOME", home_),
        config_env_("XDG_CONFIG_HOME", config_) {
    std::filesystem::create_directories(home_);
  }
  ~SettingsFolders() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string MainIni() const { return home_ + "Main.ini"; }
  std::string StoreFile() const { return config_ + "/Orisonary/registry.ini"; }

  std::string root_, home_, config_;
  ScopedEnv home_env_, config_env_;
};

}  // namespace orisonary::testing
