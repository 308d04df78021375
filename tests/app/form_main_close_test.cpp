// The start and the end of the program around the main window: the close
// question, the stored sizes and "Play All", the backup offer by the age of
// the last backup, the Exit command posting an edit before the journal is
// saved, and a damaged journal reported at start and kept.
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QSplitter>

#include "app/program/ProgramStart.h"
#include "form_main_fixture.h"

namespace orisonary::mainwintest {
namespace {

class FormMainCloseTest : public FormMainTest {};

TEST_F(FormMainCloseTest, NoKeepsTheWindowButPlayAllIsStoredFirst) {
  form_->PlayAllMIDI->setChecked(true);
  WriteIniInteger("MIDI", "SELECTION", 503);  // where the rotation had got to
  form_->show();
  boxes_.Answers = {mrNo};
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Close application?"});
  EXPECT_EQ(ReadIniInteger("MIDI", "SELECTION", 0), 505);
  EXPECT_EQ(ReadIniInteger("Splitter", "MP8WIDTH", -1), -1);
  EXPECT_EQ(links_.BackupDialogs, 0);
}

TEST_F(FormMainCloseTest, YesStoresThePanelSizes) {
  WriteIniDateTime("Backup", "Date", Date());
  form_->show();
  boxes_.Answers = {mrYes};
  EXPECT_TRUE(form_->close());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(ReadIniInteger("Splitter", "MP8WIDTH", -1), form_->MegaPanel8->width());
  EXPECT_EQ(ReadIniInteger("Splitter", "MP9Height", -1), form_->MegaPanel9->height());
  EXPECT_TRUE(dm_->TablePrayers.ControlsDisabled());
}

// The window comes back where it was closed, start after start; a place
// partly below the screen is moved up onto it.
TEST_F(FormMainCloseTest, TheWindowKeepsItsPlaceAcrossStartsAndStaysOnTheScreen) {
  WriteIniDateTime("Backup", "Date", Date());
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  form_->setGeometry(QRect(area.left() + 31, area.top() + 17, 820, 540));
  form_->show();
  // The first start places the window as asked (within its minimum size).
  boxes_.Answers = {mrYes};
  ASSERT_TRUE(form_->close());
  NewForm();
  form_->show();
  const QRect placed = form_->geometry();
  EXPECT_EQ(placed.left(), area.left() + 31);
  EXPECT_NEAR(placed.top(), area.top() + 17, 4);
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE(start);
    boxes_.Answers = {mrYes};
    ASSERT_TRUE(form_->close());
    NewForm();
    form_->show();
    EXPECT_EQ(form_->geometry(), placed);  // no drift
  }
  // Closed with its bottom below the screen's.
  form_->move(placed.left(), area.bottom() - 200);
  boxes_.Answers = {mrYes};
  ASSERT_TRUE(form_->close());
  NewForm();
  form_->show();
  EXPECT_GE(form_->geometry().top(), area.top());
  EXPECT_LE(form_->geometry().bottom(), area.bottom());
  EXPECT_EQ(form_->size(), placed.size());
}

struct TBackupCase {
  const char* Name;
  int DaysAgo;  // -1: never backed up
  bool Offered;
  TModalResult Answer;  // to the offer
  int Dialogs;
};

TEST_F(FormMainCloseTest, BackupIsOfferedWhenTheLastIsOlderThanFourteenDays) {
  const TBackupCase cases[] = {
      {"never", -1, true, mrYes, 1},      {"15 days", 15, true, mrYes, 1}, {"14 days", 14, false, mrNone, 0},
      {"today", 0, false, mrNone, 0},     {"offer refused", 30, true, mrNo, 0},
  };
  for (const TBackupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(MainIniFileName());
    if (c.DaysAgo >= 0) WriteIniDateTime("Backup", "Date", Date() - c.DaysAgo);
    NewForm();
    links_.BackupDialogs = 0;
    boxes_.Shown.clear();
    boxes_.Answers = {mrYes};
    if (c.Offered) boxes_.Answers.push_back(c.Answer);
    EXPECT_TRUE(form_->FormClose());
    EXPECT_EQ(links_.BackupDialogs, c.Dialogs);
    std::vector<std::string> asked = {"Close application?"};
    if (c.Offered) asked.push_back("Do you want to backup your Orisonary files?");
    EXPECT_EQ(boxes_.Texts(), asked);
    dm_->TablePrayers.EnableControls();
  }
}

TEST_F(FormMainCloseTest, RestoredFilesAreReportedToTheProgram) {
  links_.Backup.FilesRestored = true;
  boxes_.Answers = {mrYes, mrYes};
  EXPECT_TRUE(form_->FormClose());
  EXPECT_EQ(links_.Restored, 1);
}

TEST_F(FormMainCloseTest, ExitPostsThePendingEditBeforeTheJournalIsSaved) {
  Add({"x", "ann", false, 1, "Daily", -1});
  WriteIniDateTime("Backup", "Date", Date());
  dm_->TablePrayers.First();
  dm_->TablePrayers.Edit();
  dm_->TablePrayers.FieldByName("REQUST_TXT")->SetAsString("x edited");
  form_->show();
  boxes_.Answers = {mrYes};
  form_->ExitProgramMenu1Click();
  EXPECT_FALSE(form_->isVisible());
  DestroyDataModule(*dm_);

  TDataModule1 reread;
  reread.DataModule1Create();
  EXPECT_EQ(apptest::Column(reread.TablePrayers, "REQUST_TXT"), std::vector<std::string>{"x edited"});
}

TEST_F(FormMainCloseTest, ExitRefusedLetsTheControlsFollowAgain) {
  form_->show();
  boxes_.Answers = {mrNo};
  form_->ExitProgramMenu1Click();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(dm_->TablePrayers.ControlsDisabled());
}

class ProgramStartTest : public apptest::ProgramFolderTest {
 protected:
  ProgramStartTest() { qttest::EnsureQtApplication(); }
  TScriptedBoxes boxes_{TScriptedBoxes::TUnscripted::Fail};
  testsupport::ScopedMessageBoxes installed_boxes_{boxes_};
};

TEST_F(ProgramStartTest, DamagedJournalIsReportedAndKept) {
  MakeDataFolder();
  const std::string damaged = "@LHC this is not a journal";
  apptest::WriteFileBytes(Journal(), damaged);
  {
    TDataModule1 dm;
    boxes_.Answers = {mrOk};
    EXPECT_FALSE(CreateDataModule(dm));
    EXPECT_EQ(boxes_.Shown.size(), 1u);
    DestroyDataModule(dm);
  }
  EXPECT_EQ(apptest::ReadFileBytes(Journal()), damaged);
}

TEST_F(ProgramStartTest, RestoredFilesAreNotWrittenOver) {
  {
    TDataModule1 dm;
    ASSERT_TRUE(CreateDataModule(dm));
    dm.ForgetLoadedTables();
    DestroyDataModule(dm);
  }
  EXPECT_FALSE(apptest::Exists(Journal()));
}

}  // namespace
}  // namespace orisonary::mainwintest

namespace orisonary::mainwintest {
namespace {

TEST_F(FormMainCloseTest, HandlerErrorsAreShownAndTheProgramGoesOn) {
  // Main.ini cannot be written where a folder stands in its way.
  std::filesystem::create_directories(MainIniFileName());
  boxes_.Answers = {mrOk, mrOk};
  form_->MenuClouds->trigger();
  form_->PlayAllMIDI->trigger();
  EXPECT_EQ(boxes_.Shown.size(), 2u);
  EXPECT_TRUE(form_->isEnabled());
}

}  // namespace
}  // namespace orisonary::mainwintest
