// A spelling test's own folder for the per-user lists, and the program's
// dictionaries.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTextCursor>
#include <QTextEdit>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "controls/SpellCheck.h"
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

// Answers the check's questions from a list and notes what it was asked;
// each question comes with its word selected in the editor.
class ScriptedPrompt : public TSpellCheckPrompt {
 public:
  explicit ScriptedPrompt(std::deque<TSpellDecision> answers) : answers_(std::move(answers)) {}
  TSpellDecision Ask(QTextEdit& edit, const TSpellProblem& problem) override {
    EXPECT_EQ(edit.textCursor().selectedText(), problem.Word);
    asked.push_back(problem);
    if (answers_.empty()) return {TSpellAction::Cancel, {}};
    TSpellDecision d = answers_.front();
    answers_.pop_front();
    return d;
  }
  std::vector<TSpellProblem> asked;

 private:
  std::deque<TSpellDecision> answers_;
};

}  // namespace orisonary::spelltest
