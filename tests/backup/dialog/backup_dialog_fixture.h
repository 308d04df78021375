// A program folder of its own under ORISONARY_HOME with Main.ini and the data
// files of a journal, a backup dialog over it, and message boxes, file
// dialogs and help that answer from a script.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QString>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "BackupTestSupport.h"
#include "backup/dialog/BackupDialog.h"
#include "controls/FileDialogs.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"

namespace orisonary::dialogtest {

using testing::ReadFile;
using testing::TScratch;
using testing::WriteFile;

using testsupport::TScriptedBoxes;

class TScriptedFileDialogs : public TFileDialogs {
 public:
  QString OpenFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
  QString SaveFileName(QWidget*, const TFileDialogRequest& request) override {
    SaveRequests.push_back(request);
    return Next(SaveAnswers);
  }
  QString SelectDirectory(QWidget*, const QString& start) override {
    FolderStarts.push_back(start);
    return Next(FolderAnswers);
  }
  std::deque<QString> SaveAnswers;
  std::deque<QString> FolderAnswers;
  std::vector<TFileDialogRequest> SaveRequests;
  std::vector<QString> FolderStarts;

 private:
  static QString Next(std::deque<QString>& answers) {
    if (answers.empty()) return {};  // cancelled
    QString answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The files of a journal as the program writes them, by path relative to
// the program folder.
struct TJournalFile {
  const char* Path;
  size_t Size;
};
inline const std::vector<TJournalFile>& JournalFiles() {
  static const std::vector<TJournalFile> files = {
      {"Main.ini", 0},           {"data/journal.bin", 70000}, {"data/BibleVerses.bin", 20000},
      {"data/CatForVerses.bin", 300}, {"data/todo.bin", 5000},     {"data/TodoCat.bin", 120},
  };
  return files;
}

class BackupDialogTest : public ::testing::Test {
 protected:
  BackupDialogTest() {
    qttest::EnsureQtApplication();
    if (const char* home = std::getenv("ORISONARY_HOME")) savedHome_ = home;
    ::setenv("ORISONARY_HOME", home_.Root().c_str(), 1);
    WriteFile(Home("Main.ini"), "[Main]\r\nUser=ann\r\n");
    uint32_t seed = 1;
    for (const TJournalFile& file : JournalFiles())
      if (file.Size > 0) WriteFile(Home(file.Path), testing::TextBytes(file.Size, seed++));
    testing::fs::create_directories(Home("backups"));
    SetMessageBoxes(&boxes_);
    SetFileDialogs(&fileDialogs_);
    SetHelpViewer(&help_);
  }

  ~BackupDialogTest() override {
    dialog_.reset();
    SetMessageBoxes(nullptr);
    SetFileDialogs(nullptr);
    SetHelpViewer(nullptr);
    if (savedHome_.empty())
      ::unsetenv("ORISONARY_HOME");
    else
      ::setenv("ORISONARY_HOME", savedHome_.c_str(), 1);
  }

  std::string Home(const std::string& relative) const { return home_ / relative; }

  // A dialog opened anew; its drive query says Removable.
  TBackupDialog& OpenDialog(bool removable = false) {
    dialog_ = std::make_unique<TBackupDialog>();
    dialog_->DriveIsRemovable = [removable](const std::string&) { return removable; };
    return *dialog_;
  }

  // The contents of every journal file, by relative path ("" for a missing one).
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> all;
    for (const TJournalFile& file : JournalFiles()) all.push_back(ReadFile(Home(file.Path)));
    return all;
  }

  // Backs up into Archive with the dialog's current choices.
  void RunBackup(const std::string& archive) {
    fileDialogs_.SaveAnswers.push_back(QString::fromStdString(archive));
    dialog_->BackupBitBtn->click();
  }

  // Picks Archive on the Restore page.
  void PickArchive(const std::string& archive) {
    namespace fs = testing::fs;
    dialog_->SetDirectory(QString::fromStdString(fs::path(archive).parent_path().string()));
    auto items = dialog_->FileListBox1->findItems(QString::fromStdString(fs::path(archive).filename().string()),
                                                  Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << archive;
    dialog_->FileListBox1->setCurrentItem(items.front());
  }

  TScratch home_;
  std::string savedHome_;
  TScriptedBoxes boxes_;
  TScriptedFileDialogs fileDialogs_;
  THelpTopicLog help_;
  std::unique_ptr<TBackupDialog> dialog_;
};

}  // namespace orisonary::dialogtest
