// A private program folder and configuration folder for one test: points
// ORISONARY_HOME and XDG_CONFIG_HOME at fresh temporary folders and puts the
// environment back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace orisonary::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string MakeTempFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/orisonary-settings-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  return pattern;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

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
