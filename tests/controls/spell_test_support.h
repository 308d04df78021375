// A spelling test's own folder for the per-user lists, and the program's
// dictionaries.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "controls/SpellChecker.h"
#include "support/qt_app.h"

namespace orisonary::spelltest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class SpellFolderTest : public ::testing::Test {
 protected:
  SpellFolderTest() {
    qttest::EnsureQtApplication();
    std::string pattern = std::filesystem::temp_directory_path().string() + "/orisonary-spell-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
  }
  ~SpellFolderTest() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // The program's dictionaries with this test's per-user files.
  TSpellChecker::TFiles Files(const std::string& custom = "me.adu") const {
    TSpellChecker::TFiles files = TSpellChecker::DefaultFiles();
    files.CustomDictionary = folder_ + custom;
    files.LearningFile = folder_ + "me_sp.adl";
    files.AutoCorrectFile = folder_ + "me.acl";
    return files;
  }
  std::string folder_;
};

}  // namespace orisonary::spelltest
