// A main window over a data module in a private program folder, with
// scripted message boxes and colour dialog, a silent tune player, and fake
// links to the windows the main window opens.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "app/mainwindow/FormMain.h"
#include "app_test_support.h"
#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"

namespace orisonary::mainwintest {

using testsupport::TScriptedBoxes;

class TFakeLinks : public TMainWindowLinks {
 public:
  TBackupOutcome ShowBackupDialog() override {
    ++BackupDialogs;
    return Backup;
  }
  void FilesRestored() override { ++Restored; }
  void ShowSignIn() override { ++SignIns; }
  void ShowAddRequest() override { ++AddRequests; }
  void ApplyPanelPicture(const QPixmap& picture) override { OtherPanelsPicture = !picture.isNull(); }
  void ApplyPanelColor(TColor color) override {
    OtherPanelsPicture = false;
    OtherPanelsColor = color;
  }

  TBackupOutcome Backup;
  int BackupDialogs = 0, Restored = 0, SignIns = 0, AddRequests = 0;
  bool OtherPanelsPicture = false;
  TColor OtherPanelsColor = -1;
};

// One prayer item: REQUST_TXT, user, archived, category, frequency, days
// since last prayed (-1: never).
struct TPrayer {
  const char* Id;
  const char* User;
  bool Archive;
  int Category;
  const char* Frequency;
  int DaysAgo;
};

class FormMainTest : public apptest::ProgramFolderTest {
 protected:
  FormMainTest() { qttest::EnsureQtApplication(); }

  void SetUp() override {
    SetMessageBoxes(&boxes_);
    dm_ = std::make_unique<TDataModule1>();
    NewForm();
    dm_->DataModule1Create();
  }

  void TearDown() override {
    form_.reset();
    dm_.reset();
    SetMessageBoxes(nullptr);
    EXPECT_TRUE(boxes_.Answers.empty()) << "unused answers";
  }

  void NewForm() {
    form_.reset();
    form_ = std::make_unique<TFormMain>(*dm_, &links_);
    // Tests make no sound, whatever the machine has.
    form_->MediaPlayer1 = std::make_unique<apptest::TSilentTunePlayer>();
    form_->SetColorChooser([this](TColor initial, TColor& chosen) {
      ChooserInitial.push_back(initial);
      if (ColorAnswers.empty()) return false;
      chosen = ColorAnswers.front();
      ColorAnswers.pop_front();
      return true;
    });
    dm_->JournalWindow = form_.get();
  }

  void Add(const TPrayer& p) {
    TvyrMemTable& t = dm_->TablePrayers;
    t.Append();
    t.FieldByName("REQUST_TXT")->SetAsString(p.Id);
    t.FieldByName("USER_NAME")->SetAsString(p.User);
    t.FieldByName("ARCHIVE")->SetAsBoolean(p.Archive);
    t.FieldByName("LORDS_ORD")->SetAsInteger(p.Category);
    t.FieldByName("FREQUENCY")->SetAsString(p.Frequency);
    t.FieldByName("DATE_LAST")->SetAsDateTime(p.DaysAgo < 0 ? 0 : Date() - p.DaysAgo);
    t.Post();
  }

  // Signs Ann in and activates the window, as the sign-in form leaves it.
  void SignIn(const char* user = "ann") {
    dm_->CurrentUser = user;
    form_->FormActivate();
    form_->RefreshFilter();
  }

  std::vector<std::string> Listed() { return apptest::Column(dm_->TablePrayers, "REQUST_TXT"); }

  // Moves the journal to the item with REQUST_TXT Id.
  void GoTo(const char* id) {
    TvyrMemTable& t = dm_->TablePrayers;
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("REQUST_TXT")->AsString() == id) return;
    FAIL() << "no item " << id;
  }

  TScriptedBoxes boxes_{TScriptedBoxes::TUnscripted::Fail};
  TFakeLinks links_;
  std::unique_ptr<TDataModule1> dm_;
  std::unique_ptr<TFormMain> form_;
  std::deque<TColor> ColorAnswers;
  std::vector<TColor> ChooserInitial;
};

}  // namespace orisonary::mainwintest
