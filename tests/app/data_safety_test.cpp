// Nothing the user wrote is lost: the module's tables saved in two steps
// with the bytes of their formats (the two steps themselves are the store's,
// tests/store/table_snapshot_test.cpp), the saving a few seconds after a
// change on a worker thread, the exit save
// with its choices when a file cannot be written, the tables taken up again
// after a restore, damaged files reported by name and never partly open,
// the signals that end the program in order, and the program's folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTextCursor>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "app/data/AutoSave.h"
#include "app/data/DataModule.h"
#include "app/program/ExitSaveWindow.h"
#include "app/program/ProgramStart.h"
#include "app/program/ShutdownSignals.h"
#include "app/program/WindowLinks.h"
#include "app_test_support.h"
#include "controls/DbRichEdit.h"
#include "controls/FileDialogs.h"
#include "controls/SingleInstance.h"
#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrTableSnapshot.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

namespace fs = std::filesystem;
using apptest::Column;
using apptest::ReadFileBytes;
using apptest::WriteFileBytes;
using testsupport::TScriptedBoxes;
using Texts = std::vector<std::string>;

// ---- the module's saves ----

// Memo values of every kind: plain, with bytes above 7F (written as UTF-8),
// long (a 4-byte length), empty, null (the memos left unset), and text that looks like a
// placeholder.
void FillJournal(TDataModule1& module) {
  const std::string values[] = {"{\\rtf1 Lord, heal her.}", "Caf\xE9 na\xEFve \x80", std::string(70000, 'x'), "",
                                "\x06\x18" "ABCDEFGHIJKLMNOP00000000"};
  int n = 0;
  for (const std::string& v : values) {
    apptest::AppendItem(module.TablePrayers, {"item", "ann", false, 1, false, false});
    module.TablePrayers.Edit();
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("item " + std::to_string(n++));
    module.TablePrayers.FieldByName("REQUEST")->SetAsString(v);
    module.TablePrayers.FieldByName("THOUGHTS")->SetAsString(v + v);
    module.TablePrayers.Post();
  }
  module.TableVerseCategory.Append();
  module.TableVerseCategory.FieldByName("REFERENCE")->SetAsString("Ps 46:1");
  module.TableVerseCategory.FieldByName("KJV")->SetAsString("God is our refuge and strength");
  module.TableVerseCategory.Post();
}

class DataSafetyTest : public apptest::ProgramFolderTest {
 protected:
  DataSafetyTest() { qttest::EnsureQtApplication(); }

  // Replaces data/ by a file of that name, so that no file can be created
  // in it (a read-only folder, also for root); Restore puts it back.
  void BlockDataFolder() {
    fs::rename(Data(), Home() + "data.away");
    WriteFileBytes(Home() + "data", "not a folder");
  }
  void UnblockDataFolder() {
    fs::remove(Home() + "data");
    fs::rename(Home() + "data.away", Data());
  }

  // Scripted boxes that can change the world as a box shows.
  struct THookedBoxes : TScriptedBoxes {
    using TScriptedBoxes::TScriptedBoxes;
    TModalResult Show(QWidget* parent, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
      if (OnShow) OnShow();
      return TScriptedBoxes::Show(parent, text, type, buttons);
    }
    std::function<void()> OnShow;
  };

  // A column of the journal a file holds (journal.bin when none is named).
  Texts JournalItems(const std::string& file, const std::string& field = "REQUST_TXT") {
    TvyrMemTable reader;
    TMemoryStream packed, plain;
    packed.LoadFromFile(file);
    LzhDecompressWithHeader(packed, plain);
    reader.LoadFromStream(plain);
    return Column(reader, field);
  }
  Texts JournalOnDisk(const std::string& field = "REQUST_TXT") { return JournalItems(Journal(), field); }

  THookedBoxes boxes_{TScriptedBoxes::TUnscripted::Fail};
  testsupport::ScopedMessageBoxes installed_boxes_{boxes_};
};

// Each of the module's tables is saved as its own one-step save with the
// module's format writes it: the journal in the "@LHC" container, the verse
// tables plain, each into its file.
TEST_F(DataSafetyTest, TheModulesSavesWriteWhatItsFormatsWrite) {
  TDataModule1 module;
  module.DataModule1Create();
  FillJournal(module);
  struct TSaved {
    TvyrMemTable& Table;
    TvyrBinaryStreamFormat& Format;
  };
  const TSaved tables[] = {{module.TablePrayers, module.vyrBinaryStreamFormat1},
                           {module.TableVerseCategory, module.vyrBinaryStreamFormat2},
                           {module.TableCategoriesForVerses, module.vyrBinaryStreamFormat2}};
  std::vector<TTableSave> saves = module.TakeChangedSnapshots();
  ASSERT_EQ(saves.size(), std::size(tables)) << "no file yet";
  const std::string oneStep = Home() + "one-step.bin";
  for (TTableSave& save : saves) {
    const TSaved& saved = tables[save.Table];
    SCOPED_TRACE(saved.Table.PersistentFile);
    EXPECT_EQ(save.Snapshot.FileName, saved.Table.PersistentFile);
    WriteTableSave(save);
    saved.Table.SaveToFileWithFormat(oneStep, &saved.Format);
    EXPECT_EQ(ReadFileBytes(saved.Table.PersistentFile), ReadFileBytes(oneStep));
  }
  EXPECT_EQ(tables[mtJournal].Table.PersistentFile, Journal());
}

// ---- changes and what the module lets be saved ----

// Every post is a change, and a record being edited holds none back: the
// table is taken with its posted records, the edit left as it is, and,
// when asked, with the record being edited as it stands, once for each
// state of it. A file that holds an edit then cancelled is written again.
TEST_F(DataSafetyTest, PostsAreChangesAndAnEditHoldsNoneBack) {
  {
    TDataModule1 module;
    module.DataModule1Create();
    int announced = 0;
    module.OnTablesChanged = [&] { ++announced; };
    const auto write = [&](std::vector<TTableSave> saves) {
      for (TTableSave& save : saves) {
        WriteTableSave(save);
        module.TableSaved(save);
      }
    };
    EXPECT_TRUE(module.HasUnsavedChanges()) << "no file yet";
    write(module.TakeChangedSnapshots());
    EXPECT_FALSE(module.HasUnsavedChanges());
    EXPECT_TRUE(module.TakeChangedSnapshots().empty());

    apptest::AppendItem(module.TablePrayers, {"posted", "ann", false, 1, false, false});
    EXPECT_EQ(announced, 1);
    module.TablePrayers.Edit();
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("posted, then edited");
    EXPECT_TRUE(module.HasUnsavedChanges());
    std::vector<TTableSave> saves = module.TakeChangedSnapshots();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].Table, mtJournal);
    EXPECT_FALSE(saves[0].Pending);
    write(std::move(saves));
    EXPECT_EQ(JournalOnDisk(), Texts{"posted"});
    EXPECT_EQ(module.TablePrayers.State(), dsEdit);
    EXPECT_EQ(module.TablePrayers.FieldByName("REQUST_TXT")->AsString(), "posted, then edited");
    EXPECT_FALSE(module.HasUnsavedChanges());
    EXPECT_TRUE(module.TakeChangedSnapshots().empty()) << "nothing posted since";

    saves = module.TakeChangedSnapshots(TDataModule1::peTakenIn);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_TRUE(saves[0].Pending);
    write(std::move(saves));
    EXPECT_EQ(JournalOnDisk(), Texts{"posted, then edited"});
    EXPECT_EQ(module.TablePrayers.State(), dsEdit);
    EXPECT_TRUE(module.TakeChangedSnapshots(TDataModule1::peTakenIn).empty()) << "the same edit again";
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("edited further");
    EXPECT_EQ(module.TakeChangedSnapshots(TDataModule1::peTakenIn).size(), 1u);
    module.TablePrayers.Cancel();
    EXPECT_TRUE(module.HasUnsavedChanges()) << "the file holds the cancelled edit";
    write(module.TakeChangedSnapshots());
    EXPECT_EQ(JournalOnDisk(), Texts{"posted"});

    // A new record, inserted and not posted, goes after the others.
    module.TablePrayers.First();
    module.TablePrayers.Insert();
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("being inserted");
    write(module.TakeChangedSnapshots(TDataModule1::peTakenIn));
    EXPECT_EQ(JournalOnDisk(), (Texts{"posted", "being inserted"}));
    EXPECT_EQ(module.TablePrayers.State(), dsInsert);
    module.TablePrayers.Cancel();
    write(module.TakeChangedSnapshots());
    EXPECT_EQ(JournalOnDisk(), Texts{"posted"});

    module.TablePrayers.Edit();
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("posted, then edited");
    module.TablePrayers.Post();
    saves = module.TakeChangedSnapshots();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].Table, mtJournal);
    WriteTableSave(saves[0]);
    module.TableSaved(saves[0]);

    // Posts that change nothing (the due flags at every activation) are
    // not written again: the writer tells the snapshot holds nothing new.
    module.TablePrayers.Edit();
    module.TablePrayers.FieldByName("DUETOPRAY")->SetAsBoolean(false);
    module.TablePrayers.Post();
    saves = module.TakeChangedSnapshots();
    ASSERT_EQ(saves.size(), 1u);
    fs::remove(Journal());
    WriteTableSave(saves[0]);
    EXPECT_FALSE(fs::exists(Journal())) << "nothing new: not written";
    WriteTableSnapshot(saves[0].Snapshot);
    module.TableSaved(saves[0]);
    EXPECT_FALSE(module.HasUnsavedChanges());
    EXPECT_TRUE(module.TakeChangedSnapshots().empty());
    // What is on disk now is what a new start reads, before any exit.
    TvyrMemTable reader;
    TMemoryStream packed, plain;
    packed.LoadFromFile(Journal());
    LzhDecompressWithHeader(packed, plain);
    reader.LoadFromStream(plain);
    EXPECT_EQ(Column(reader, "REQUST_TXT"), Texts{"posted, then edited"});
  }
}


// The running program's saving: a post reaches the file on its own a short
// while later, written off this thread, whatever the user does next. Here
// the user types into the posted item's request without a pause for longer
// than the save's delay: the posts reach the file meanwhile. Once the user
// pauses, the text being typed reaches it too, and the editor is left as it
// was: its text, caret and undo, Escape still giving back the item's
// request, the item still being edited. Cancelled, the file is written
// again without the text. The file is what a new start (or a kill -9)
// finds; the filter of the windows does not thin it.
TEST_F(DataSafetyTest, AutoSaveWritesEveryPostSoonAfterWhateverIsTypedNext) {
  TDataModule1 module;
  module.DataModule1Create();
  TAutoSave saver(module, 50);
  saver.PauseDelay = 1500;
  saver.Flush();  // the files of a first start
  module.CurrentUser = "ann";
  module.TablePrayers.SetFiltered(true);
  apptest::AppendItem(module.TablePrayers, {"mine", "ann", false, 1, false, false});
  module.TablePrayers.Edit();
  module.TablePrayers.FieldByName("REQUEST")->SetAsString("{\\rtf1 Lord, heal her.}");
  module.TablePrayers.Post();
  apptest::AppendItem(module.TablePrayers, {"theirs", "bob", false, 1, false, false});
  module.TableCategoriesForVerses.Append();
  module.TableCategoriesForVerses.FieldByName("VERSECAT")->SetAsString("Joy");
  module.TableCategoriesForVerses.Post();
  module.TablePrayers.First();
  TDBRichEdit editor;
  editor.DataLink().SetDataSource(&module.DataSourcePrayers);
  editor.DataLink().SetFieldName("REQUEST");
  editor.show();
  editor.moveCursor(QTextCursor::End);
  const QString request = editor.toPlainText();
  const auto requestOnDisk = [&] { return JournalOnDisk("REQUEST").at(0); };

  bool postsOnDisk = false;
  for (int key = 0; key < 40 && !postsOnDisk; ++key) {
    QTest::keyClicks(&editor, key == 0 ? "zq" : "x");
    QTest::qWait(50);
    postsOnDisk = fs::exists(Journal()) && JournalOnDisk() == Texts{"mine", "theirs"};
  }
  EXPECT_TRUE(postsOnDisk) << "the posts did not reach the file while the user typed";
  EXPECT_EQ(module.TablePrayers.State(), dsEdit);
  const QString typed = editor.toPlainText();
  const int caret = editor.textCursor().position();

  QTRY_VERIFY_WITH_TIMEOUT(requestOnDisk().find("zqx") != std::string::npos, 30000);
  EXPECT_EQ(module.TablePrayers.State(), dsEdit);
  EXPECT_EQ(editor.toPlainText(), typed);
  EXPECT_EQ(editor.textCursor().position(), caret);
  EXPECT_TRUE(editor.document()->isUndoAvailable());
  EXPECT_EQ(module.TablePrayers.FieldByName("REQUEST")->AsString(), "{\\rtf1 Lord, heal her.}");
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_EQ(editor.toPlainText(), request);

  module.TablePrayers.Cancel();
  QTRY_COMPARE_WITH_TIMEOUT(requestOnDisk(), std::string("{\\rtf1 Lord, heal her.}"), 30000);
  saver.Wait();
  TDataModule1 reread;
  reread.DataModule1Create();
  EXPECT_EQ(Column(reread.TablePrayers, "REQUST_TXT"), (Texts{"mine", "theirs"}));
  EXPECT_EQ(Column(reread.TableCategoriesForVerses, "VERSECAT"), Texts{"Joy"});
  reread.ForgetLoadedTables();
  module.ForgetLoadedTables();
}

// A save that cannot be written is reported, kept in memory and tried
// again; the file is never half written.
TEST_F(DataSafetyTest, AutoSaveFailureIsReportedAndTriedAgain) {
  TDataModule1 module;
  module.DataModule1Create();
  TAutoSave saver(module, 20);
  saver.RetryDelay = 100;
  std::vector<std::string> reported;
  saver.OnSaveFailed = [&](const TSaveFailure& f) { reported.push_back(f.Reason); };
  BlockDataFolder();
  apptest::AppendItem(module.TablePrayers, {"kept", "ann", false, 1, false, false});
  QTRY_VERIFY_WITH_TIMEOUT(!reported.empty(), 10000);
  EXPECT_NE(reported[0].find("journal.bin"), std::string::npos) << reported[0];
  EXPECT_TRUE(module.HasUnsavedChanges());
  UnblockDataFolder();
  QTRY_VERIFY_WITH_TIMEOUT(!module.HasUnsavedChanges(), 30000);
  saver.Wait();
  TDataModule1 reread;
  reread.DataModule1Create();
  EXPECT_EQ(Column(reread.TablePrayers, "REQUST_TXT"), Texts{"kept"});
  reread.ForgetLoadedTables();
}

// The saves that keep failing are kept for the main window's status line:
// the file and why, once (not again at every retry), and gone when a later
// save succeeds or the table holds nothing unsaved any more.
TEST_F(DataSafetyTest, AFailingSaveIsShownUntilALaterSaveSucceeds) {
  TDataModule1 module;
  module.DataModule1Create();
  TAutoSave saver(module, 20);
  saver.RetryDelay = 100;
  saver.Flush();
  int changes = 0;
  saver.OnProblemsChanged = [&] { ++changes; };
  int failures = 0;
  saver.OnSaveFailed = [&](const TSaveFailure&) { ++failures; };
  BlockDataFolder();
  apptest::AppendItem(module.TablePrayers, {"kept", "ann", false, 1, false, false});
  QTRY_VERIFY_WITH_TIMEOUT(failures >= 3, 10000);  // tried again and again
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(saver.Problems().Tables(), std::vector<int>{mtJournal});
  const std::string line = saver.Problems().Line(30);
  EXPECT_EQ(line.rfind("Not saved: journal.bin (", 0), 0u) << line;
  EXPECT_NE(line.find("Not a directory"), std::string::npos) << line;
  EXPECT_NE(line.find("every 30 s"), std::string::npos) << line;
  EXPECT_NE(saver.Problems().Details(30).find("\"" + Journal() + "\""), std::string::npos);
  UnblockDataFolder();
  QTRY_VERIFY_WITH_TIMEOUT(saver.Problems().Empty(), 30000);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(saver.Problems().Line(30), "");
  EXPECT_FALSE(module.HasUnsavedChanges());

  // Files put back under the tables (a restore): what failed before is
  // nothing to save any more.
  BlockDataFolder();
  apptest::AppendItem(module.TablePrayers, {"lost in the restore", "ann", false, 1, false, false});
  QTRY_VERIFY_WITH_TIMEOUT(!saver.Problems().Empty(), 10000);
  saver.Suspend();
  saver.Wait();
  UnblockDataFolder();
  module.ReloadTables();
  saver.Resume();
  EXPECT_TRUE(saver.Problems().Empty());
  EXPECT_EQ(changes, 4);
  module.ForgetLoadedTables();
}

TEST_F(DataSafetyTest, SaveProblemsKeepTableOrderAndTheLatestReason) {
  TSaveProblems problems;
  EXPECT_TRUE(problems.Empty());
  problems.Failed(mtVerseCategories, "/d/CatForVerses.bin", "disk full");
  problems.Failed(mtJournal, "/d/journal.bin", "Permission denied");
  problems.Failed(-1, "", "out of memory");
  problems.Failed(mtJournal, "/d/journal.bin", "Not a directory");
  EXPECT_EQ(problems.Tables(), (std::vector<int>{-1, mtJournal, mtVerseCategories}));
  EXPECT_EQ(problems.Line(30),
            "Not saved: the changes (out of memory); journal.bin (Not a directory); CatForVerses.bin (disk full). "
            "Tried again every 30 s; the changes are kept in memory.");
  EXPECT_EQ(problems.Details(5),
            "The changes could not be prepared for saving: out of memory\n"
            "Could not save \"/d/journal.bin\": Not a directory\n"
            "Could not save \"/d/CatForVerses.bin\": disk full\n"
            "Tried again every 5 s; the changes are kept in memory.");
  problems.Cleared(mtJournal);
  problems.Cleared(-1);
  EXPECT_EQ(problems.Tables(), std::vector<int>{mtVerseCategories});
  problems.Cleared(mtVerseCategories);
  EXPECT_TRUE(problems.Empty());
  EXPECT_EQ(problems.Line(30), "");
}

// The desktop session asks for the work to be saved: the edit in progress
// is posted, everything reaches its file now, and the program goes on
// saving as before. A file that cannot be written is left to the running
// saves, which show it and try it again.
TEST_F(DataSafetyTest, TheSessionsCommitRequestSavesAndGoesOn) {
  TDataModule1 module;
  module.DataModule1Create();
  TAutoSave saver(module, 60000);  // nothing is saved by the timer meanwhile
  saver.RetryDelay = 100;
  apptest::AppendItem(module.TablePrayers, {"posted", "ann", false, 1, false, false});
  module.TablePrayers.Edit();
  module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("posted, then typed");
  int posts = 0;
  const auto post = [&] {
    ++posts;
    if (module.TablePrayers.State() != dsBrowse) module.TablePrayers.Post();
  };
  EXPECT_TRUE(CommitSessionData(saver, post).empty());
  EXPECT_EQ(posts, 1);
  EXPECT_FALSE(module.HasUnsavedChanges());
  auto stored = [&] {
    TDataModule1 reread;
    reread.DataModule1Create();
    Texts texts = Column(reread.TablePrayers, "REQUST_TXT");
    reread.ForgetLoadedTables();
    return texts;
  };
  EXPECT_EQ(stored(), Texts{"posted, then typed"});

  // Goes on: the tables stay open and later changes are saved as before.
  BlockDataFolder();
  apptest::AppendItem(module.TablePrayers, {"second", "ann", false, 1, false, false});
  const std::vector<TSaveFailure> failures = CommitSessionData(saver, post);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Save.Snapshot.FileName, Journal());
  EXPECT_EQ(saver.Problems().Tables(), std::vector<int>{mtJournal});
  UnblockDataFolder();
  QTRY_VERIFY_WITH_TIMEOUT(!module.HasUnsavedChanges(), 30000);
  saver.Wait();
  EXPECT_EQ(stored(), (Texts{"posted, then typed", "second"}));
  module.ForgetLoadedTables();
}

// The platform's last words before it ends the process for a lost display
// (the X server or the Wayland compositor gone), and others that are not.
TEST_F(DataSafetyTest, TheDisplaysLossIsToldFromOtherMessages) {
  const struct {
    const char* Message;
    bool Lost;
  } cases[] = {
      {"The X11 connection broke (error 1). Did the X11 server die?", true},
      {"The X11 connection broke: I/O error (code 1)", true},
      {"The Wayland connection broke. Did the Wayland compositor die?", true},
      {"QXcbConnection: XCB error: 3 (BadWindow)", false},
      {"qt.qpa.xcb: could not connect to display :99", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDisplayLostMessage(c.Message), c.Lost) << c.Message;
}

// A damaged file is never saved over, by the running program either.
TEST_F(DataSafetyTest, AutoSaveLeavesADamagedJournalAlone) {
  MakeDataFolder();
  WriteFileBytes(Journal(), "@LHC damaged");
  TDataModule1 module;
  EXPECT_THROW(module.DataModule1Create(), ETableLoadError);
  TAutoSave saver(module, 10);
  EXPECT_TRUE(saver.Flush().empty());
  EXPECT_EQ(ReadFileBytes(Journal()), "@LHC damaged");
}

// ---- the exit save ----

class ExitSaveTest : public DataSafetyTest {
 protected:
  class TScriptedFolders : public TFileDialogs {
   public:
    QString OpenFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
    QString SaveFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
    QString SelectDirectory(QWidget*, const QString& start) override {
      Starts.push_back(start.toStdString());
      return Answer;
    }
    QString Answer;
    Texts Starts;
  };

  ExitSaveTest() { SetFileDialogs(&folders_); }
  ~ExitSaveTest() override { SetFileDialogs(nullptr); }

  // A module whose journal holds one posted item and one being edited.
  void StartSession(TDataModule1& module) {
    module.DataModule1Create();
    SaveTablesAtExit(module, nullptr, true);
    apptest::AppendItem(module.TablePrayers, {"posted", "ann", false, 1, false, false});
    module.TablePrayers.Append();
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("typed");
  }

  TScriptedFolders folders_;
};

TEST_F(ExitSaveTest, ANotWritableFolderIsNamedAndRetryWorksOnceItIsWritable) {
  TDataModule1 module;
  StartSession(module);
  BlockDataFolder();
  // The box names the file and why; Retry while still blocked asks again,
  // and Retry once the folder is back saves.
  boxes_.Answers = {mrRetry, mrRetry};
  int asked = 0;
  boxes_.OnShow = [&] {
    if (++asked == 2) UnblockDataFolder();
  };
  SaveTablesAtExit(module, nullptr, true);
  ASSERT_EQ(boxes_.Shown.size(), 2u);
  const std::string& text = boxes_.Shown[0].Text;
  EXPECT_NE(text.find("\"" + Journal() + "\""), std::string::npos) << text;
  EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
  EXPECT_EQ(boxes_.Shown[0].Buttons, static_cast<TMsgDlgButtons>(mbRetry | mbSaveAs | mbDiscard));
  // The second box says the retry failed, or it would look like the first
  // one left standing.
  EXPECT_EQ(text.find("Tried again"), std::string::npos) << text;
  EXPECT_NE(boxes_.Shown[1].Text.find("Tried again once: it still cannot be saved."), std::string::npos)
      << boxes_.Shown[1].Text;
  EXPECT_FALSE(module.HasUnsavedChanges());
  EXPECT_EQ(JournalItems(Journal()), (Texts{"posted", "typed"}));
  DestroyDataModule(module);
}

TEST_F(ExitSaveTest, SaveAsWritesTheFileIntoTheChosenFolder) {
  TDataModule1 module;
  StartSession(module);
  const std::string before = ReadFileBytes(Journal());
  fs::create_directories(Home() + "usb");
  BlockDataFolder();
  folders_.Answer = QString::fromStdString(Home() + "usb");
  boxes_.Answers = {mrSaveAs, mrOk};
  SaveTablesAtExit(module, nullptr, true);
  EXPECT_EQ(folders_.Starts, Texts{Home()});
  EXPECT_EQ(JournalItems(Home() + "usb/journal.bin"), (Texts{"posted", "typed"}));
  ASSERT_EQ(boxes_.Shown.size(), 2u);
  EXPECT_NE(boxes_.Shown[1].Text.find(Home() + "usb/journal.bin"), std::string::npos) << boxes_.Shown[1].Text;
  UnblockDataFolder();
  DestroyDataModule(module);
  EXPECT_EQ(ReadFileBytes(Journal()), before) << "the journal's own file keeps what it held";
}

TEST_F(ExitSaveTest, DiscardEndsWithoutTheChanges) {
  TDataModule1 module;
  StartSession(module);
  const std::string before = ReadFileBytes(Journal());
  BlockDataFolder();
  boxes_.Answers = {mrDiscard};
  SaveTablesAtExit(module, nullptr, true);
  UnblockDataFolder();
  DestroyDataModule(module);
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(ReadFileBytes(Journal()), before);
}

// Nobody can answer at a signal or the session's end: the journal goes into
// a rescue folder in the home folder.
TEST_F(ExitSaveTest, UnattendedEndRescuesWhatCannotBeWritten) {
  testsupport::ScopedEnv home("HOME", Home() + "home");
  fs::create_directories(Home() + "home");
  TDataModule1 module;
  StartSession(module);
  BlockDataFolder();
  SaveTablesAtExit(module, nullptr, false);
  UnblockDataFolder();
  DestroyDataModule(module, false);
  EXPECT_TRUE(boxes_.Shown.empty());
  std::vector<fs::path> rescued;
  for (const auto& e : fs::directory_iterator(Home() + "home")) rescued.push_back(e.path());
  ASSERT_EQ(rescued.size(), 1u);
  EXPECT_EQ(rescued[0].filename().string().rfind("Orisonary unsaved ", 0), 0u);
  EXPECT_EQ(JournalItems((rescued[0] / "journal.bin").string()), (Texts{"posted", "typed"}));
}

// A signal or the session's end while the exit save asks about a file:
// nobody is there to answer, so the box is not shown again and the file
// goes into the rescue folder.
TEST_F(ExitSaveTest, ASignalWhileAskingEndsTheAskingAndRescues) {
  testsupport::ScopedEnv home("HOME", Home() + "home");
  fs::create_directories(Home() + "home");
  TDataModule1 module;
  StartSession(module);
  BlockDataFolder();
  // The box's loop is left without an answer, as the signal's exit does.
  boxes_.Answers = {mrCancel, mrCancel, mrCancel};
  boxes_.OnShow = [] { EndWithoutQuestions(); };
  SaveTablesAtExit(module, nullptr, true);
  EndWithoutQuestions(false);
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_FALSE(module.HasUnsavedChanges());
  UnblockDataFolder();
  DestroyDataModule(module, false);
  std::vector<fs::path> rescued;
  for (const auto& e : fs::directory_iterator(Home() + "home")) rescued.push_back(e.path());
  ASSERT_EQ(rescued.size(), 1u);
  EXPECT_EQ(JournalItems((rescued[0] / "journal.bin").string()), (Texts{"posted", "typed"}));
}

// ---- the saving window ----

// The percentages the saving window showed as it was painted.
class TSavingWindowPaints : public QObject {
 public:
  TSavingWindowPaints() { qApp->installEventFilter(this); }
  ~TSavingWindowPaints() override { qApp->removeEventFilter(this); }
  std::vector<int> Percents;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == TExitSaveWindow::kObjectName)
      Percents.push_back(static_cast<TExitSaveWindow*>(watched)->Percent());
    return false;
  }
};

bool SavingWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == TExitSaveWindow::kObjectName && w->isVisible()) return true;
  return false;
}

// A save that lasts shows the window, which follows the progress while the
// save runs (not only at its start and end) and cannot be closed before the
// save has ended; one that ends within the delay shows nothing.
TEST_F(ExitSaveTest, TheSavingWindowFollowsALongSaveAndAQuickOneShowsNone) {
  using namespace std::chrono_literals;
  TSavingWindowPaints paints;
  TExitSaveWait wait(0);
  TSaveProgress progress;
  progress.Total = 4;
  wait.Run(
      [&] {
        for (int i = 1; i <= 4; ++i) {
          std::this_thread::sleep_for(150ms);
          progress.Written = i;
        }
      },
      progress);
  ASSERT_NE(wait.Window(), nullptr);
  EXPECT_TRUE(std::any_of(paints.Percents.begin(), paints.Percents.end(), [](int p) { return p > 0 && p < 100; }))
      << "painted only at " << ::testing::PrintToString(paints.Percents);
  wait.Window()->close();
  EXPECT_TRUE(SavingWindowVisible()) << "the window closed while the end still waits";
  wait.Hide();
  EXPECT_FALSE(SavingWindowVisible());

  paints.Percents.clear();
  TExitSaveWait quick;
  quick.Run([] {}, progress);
  QCoreApplication::processEvents();
  EXPECT_EQ(quick.Window(), nullptr);
  EXPECT_TRUE(paints.Percents.empty());
}

// The window shows for a save that then fails, and is gone when the
// question about the file is asked; the retry saves.
TEST_F(ExitSaveTest, TheSavingWindowIsGoneBeforeTheQuestion) {
  TDataModule1 module;
  StartSession(module);
  BlockDataFolder();
  TSavingWindowPaints paints;
  TExitSaveWait wait(0);
  boxes_.Answers = {mrRetry};
  bool windowAtQuestion = true;
  boxes_.OnShow = [&] {
    windowAtQuestion = SavingWindowVisible();
    UnblockDataFolder();
  };
  SaveTablesAtExit(module, nullptr, true, &wait);
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_FALSE(paints.Percents.empty()) << "the window never showed";
  EXPECT_FALSE(windowAtQuestion) << "the saving window stood beside the question";
  EXPECT_FALSE(SavingWindowVisible());
  EXPECT_EQ(JournalItems(Journal()), (Texts{"posted", "typed"}));
  DestroyDataModule(module);
}

// Counts the files renamed into a folder under one name: a save replaces
// its file through a rename.
class TRenames {
 public:
  TRenames(const std::string& folder, std::string name)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    EXPECT_GE(fd_, 0);
    // The temporary files' moves too: the queue merges an event into the
    // one before it when they are alike.
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
  }
  ~TRenames() { close(fd_); }
  int Count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++count_;
        at += sizeof(inotify_event) + event->len;
      }
    return count_;
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

// The exit writes each file once, and its window shows one pass of the
// bar. A save the running program started that holds every change is
// waited for, with the window (its results taken while the window paints),
// and nothing is written after it. One that lacks a change (here the item
// being inserted, left out while the user typed, which the exit posts) is
// stopped, its file left as it was, and the exit writes everything, once:
// the journal is large enough that its save outlasts the exit's start by
// far.
TEST_F(ExitSaveTest, TheExitWritesEachFileOnceBesideARunningSave) {
  for (const bool lacking : {false, true}) {
    SCOPED_TRACE(lacking ? "a running save that lacks a change" : "a running save that holds them all");
    fs::remove_all(Data());
    TDataModule1 module;
    module.DataModule1Create();
    SaveTablesAtExit(module, nullptr, true);
    const int large = lacking ? 1000 : 0;
    for (int i = 0; i < large; ++i) {
      apptest::AppendItem(module.TablePrayers, {"large", "ann", false, 1, false, false});
      module.TablePrayers.Edit();
      module.TablePrayers.FieldByName("REQUEST")->SetAsString(std::string(20000, 'm') + std::to_string(i));
      module.TablePrayers.Post();
    }
    apptest::AppendItem(module.TablePrayers, {"posted", "ann", false, 1, false, false});
    module.TablePrayers.Append();
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("typed");
    if (!lacking) module.TablePrayers.Post();
    TRenames renames(Data(), "journal.bin");
    TAutoSave saver(module, 60000);
    QWidget typedInto;
    QTest::keyClick(&typedInto, Qt::Key_A);
    saver.SaveNow();
    ASSERT_TRUE(saver.Busy());
    TSavingWindowPaints paints;
    TExitSaveWait wait(0);
    SaveTablesAtExit(module, &saver, true, &wait);
    EXPECT_FALSE(saver.Busy());
    EXPECT_FALSE(paints.Percents.empty()) << "the window never showed";
    EXPECT_TRUE(std::is_sorted(paints.Percents.begin(), paints.Percents.end()))
        << ::testing::PrintToString(paints.Percents);
    EXPECT_FALSE(SavingWindowVisible());
    EXPECT_FALSE(module.HasUnsavedChanges());
    EXPECT_EQ(renames.Count(), 1);
    Texts items = JournalItems(Journal());
    ASSERT_EQ(items.size(), static_cast<size_t>(large + 2));
    EXPECT_EQ(Texts(items.end() - 2, items.end()), (Texts{"posted", "typed"}));
    DestroyDataModule(module);
  }
}

// The program saves what is left from an exit handler (exit() called from
// inside the message loop unwinds nothing). The handler is registered at
// the start, before the collator cache (the verse index compares through
// it) and the compression tables (the journal's notes are packed with them)
// are first made; exit() destroys statics made later than a handler's
// registration, and the thread's own objects, before that handler runs: so
// they must outlive it. Run in a fresh process (gtest's threadsafe death
// test starts the program anew), where they are first made after the
// handler's registration; a save that reached destroyed ones ends under
// ASan with its report and code 1.
TDataModule1* g_exitModule = nullptr;  // lives through the exit, as the program's does

void SaveAtExitForTest() {
  SaveAtUnattendedEnd(*g_exitModule, nullptr, false);
  const std::string home = std::getenv("ORISONARY_HOME");
  TvyrMemTable journal;
  TMemoryStream packed, plain;
  packed.LoadFromFile(home + "data/journal.bin");
  LzhDecompressWithHeader(packed, plain);
  journal.LoadFromStream(plain);
  const bool saved =
      ReadFileBytes(home + "data/BibleVerses.bin").find("God is our refuge at the end") != std::string::npos &&
      Column(journal, "REQUST_TXT") == Texts{"first", "second"};
  // This process's own folders (its fixture ends without its destructor).
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::remove_all(std::getenv("XDG_CONFIG_HOME"), ec);
  // Ends here, as the program does with the module still alive: the leak
  // check that would follow cannot see the pointers the store's packed
  // records hold to their values.
  ::_exit(saved ? 0 : 3);
}

TEST_F(DataSafetyTest, TheExitHandlersSaveRunsAfterTheStaticsItUsesWereFirstMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(SaveAtExitForTest);
        g_exitModule = new TDataModule1;
        TDataModule1& module = *g_exitModule;
        module.DataModule1Create();
        auto note = [&](const std::string& item) {
          apptest::AppendItem(module.TablePrayers, {item.c_str(), "ann", false, 1, false, false});
          module.TablePrayers.Edit();
          module.TablePrayers.FieldByName("REQUEST")->SetAsString("{\\rtf1 " + item + "}");
        };
        // The first comparison through the verse index, and the first
        // snapshot of the journal's notes.
        for (const char* reference : {"Ps 46:1", "John 3:16"}) {
          module.TableVerseCategory.Append();
          module.TableVerseCategory.FieldByName("REFERENCE")->SetAsString(reference);
          module.TableVerseCategory.FieldByName("KJV")->SetAsString(std::string("Text of ") + reference);
          module.TableVerseCategory.Post();
        }
        note("first");
        module.TablePrayers.Post();
        module.SaveChangedTables();
        // The edits the exit finds pending.
        module.TableVerseCategory.Locate("REFERENCE", "Ps 46:1", 0);
        module.TableVerseCategory.Edit();
        module.TableVerseCategory.FieldByName("REFERENCE")->SetAsString("Ps 46:2");
        module.TableVerseCategory.FieldByName("KJV")->SetAsString("God is our refuge at the end");
        note("second");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- damaged files ----

// The container is sound but the record list inside is cut short: the
// records read so far must not stay open, or what the user then enters
// would never be saved.
TEST_F(DataSafetyTest, AJournalDamagedPartWayIsClosedAndNamed) {
  {
    TDataModule1 module;
    module.DataModule1Create();
    for (int i = 0; i < 50; ++i) apptest::AppendItem(module.TablePrayers, {"item", "ann", false, 1, false, false});
    module.DataModuleDestroy();
  }
  TMemoryStream packed, plain;
  packed.LoadFromFile(Journal());
  LzhDecompressWithHeader(packed, plain);
  TMemoryStream cut(plain.Bytes().substr(0, plain.Bytes().size() * 2 / 3)), repacked;
  LzhCompressWithHeader(cut, repacked);
  WriteFileBytes(Journal(), repacked.Bytes());

  TDataModule1 module;
  try {
    module.DataModule1Create();
    FAIL() << "loaded a cut journal";
  } catch (const ETableLoadError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("\"" + Journal() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("untouched"), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + fs::path(Journal()).parent_path().string() + "\""), std::string::npos) << text;
  }
  EXPECT_FALSE(module.TablePrayers.Active());
  EXPECT_FALSE(module.JournalLoaded());
  module.DataModuleDestroy();
  EXPECT_EQ(ReadFileBytes(Journal()), repacked.Bytes());
}

// ---- a restore ----

TEST_F(DataSafetyTest, ReloadTakesUpRestoredFiles) {
  {
    TDataModule1 module;
    module.DataModule1Create();
    apptest::AppendItem(module.TablePrayers, {"from the backup", "ann", false, 1, false, false});
    module.DataModuleDestroy();
  }
  const std::string backup = ReadFileBytes(Journal());
  TDataModule1 module;
  module.DataModule1Create();
  apptest::AppendItem(module.TablePrayers, {"after the backup", "ann", false, 1, false, false});
  SaveTablesAtExit(module, nullptr, true);
  WriteFileBytes(Journal(), backup);  // the restore

  module.ReloadTables();
  EXPECT_EQ(Column(module.TablePrayers, "REQUST_TXT"), Texts{"from the backup"});
  EXPECT_FALSE(module.HasUnsavedChanges());
  apptest::AppendItem(module.TablePrayers, {"edited after the restore", "ann", false, 1, false, false});
  module.DataModuleDestroy();
  TDataModule1 reread;
  reread.DataModule1Create();
  EXPECT_EQ(Column(reread.TablePrayers, "REQUST_TXT"), (Texts{"from the backup", "edited after the restore"}));
}

TEST_F(DataSafetyTest, ARestoredJournalThatCannotBeReadIsNotWrittenOver) {
  TDataModule1 module;
  module.DataModule1Create();
  apptest::AppendItem(module.TablePrayers, {"in memory", "ann", false, 1, false, false});
  SaveTablesAtExit(module, nullptr, true);
  WriteFileBytes(Journal(), "restored, damaged");
  EXPECT_THROW(module.ReloadTables(), ETableLoadError);
  EXPECT_FALSE(module.TablePrayers.Active());
  module.DataModuleDestroy();
  EXPECT_EQ(ReadFileBytes(Journal()), "restored, damaged");
}

// While the main window is shown a restore is taken up; at the close it is
// only kept from being written over.
TEST_F(DataSafetyTest, WindowLinksTakeUpARestoreOnlyWhileTheWindowIsShown) {
  TDataModule1 module;
  module.DataModule1Create();
  TWindowLinks links(module);
  TFormMain main(module, &links);
  links.CreateWindows(main);
  int takeUps = 0;
  bool takeUpResult = true;
  links.TakeUpRestoredFiles = [&] {
    ++takeUps;
    return takeUpResult;
  };
  main.show();
  links.FilesRestored();
  EXPECT_EQ(takeUps, 1);
  EXPECT_FALSE(links.Restored());
  takeUpResult = false;
  links.FilesRestored();
  EXPECT_TRUE(links.Restored());
  main.hide();
  links.FilesRestored();
  EXPECT_EQ(takeUps, 2);
  links.ReleaseWindows();
  module.ForgetLoadedTables();
}

// ---- the program's end on a signal ----

TEST_F(DataSafetyTest, SignalsReachTheEventLoopNotTheHandler) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    TShutdownSignals shutdown;
    int got = 0;
    shutdown.OnSignal = [&](int s) { got = s; };
    ::raise(signal);
    EXPECT_EQ(got, 0) << "nothing runs inside the handler";
    QTRY_COMPARE_WITH_TIMEOUT(got, signal, 5000);
  }
}

TEST_F(DataSafetyTest, TheBackupsFolderIsMadeWhenMissing) {
  EXPECT_FALSE(fs::exists(Home() + "backups"));
  MakeProgramFolders();
  EXPECT_TRUE(fs::is_directory(Home() + "backups"));
}

// A save killed while it wrote leaves its temporary file; the next start
// removes such files, but only while it holds the folder's lock, since a
// running copy may be writing one.
TEST_F(DataSafetyTest, TemporaryFilesOfKilledSavesGoAtTheNextStartOnly) {
  MakeDataFolder();
  const Texts stale = {"journal.bin.$$$.aB3x9Q", "BibleVerses.bin.$$$.000000", "CatForVerses.bin.$$$.zzzzzz"};
  const Texts kept = {"journal.bin", "journal.$$$", "journal.bin.$$$.short", "journal.bin.$$$.a-b_c.",
                      "notes.tmp.aB3x9Q", "journal.bin.$$$.aB3x9Q.old"};
  for (const std::string& name : stale) WriteFileBytes(Data() + name, "part of a save");
  for (const std::string& name : kept) WriteFileBytes(Data() + name, "kept");
  fs::create_directory(Data() + "folder.$$$.aB3x9Q");

  TSingleInstance running(QString::fromStdString(Home()), "OrisonaryTest");
  ASSERT_TRUE(running.Acquire());
  TSingleInstance later(QString::fromStdString(Home()), "OrisonaryTest");
  ASSERT_FALSE(later.Acquire());
  EXPECT_EQ(RemoveStaleSaveFiles(Data(), later), 0);  // the running copy may be writing them
  for (const std::string& name : stale) EXPECT_TRUE(fs::exists(Data() + name)) << name;

  EXPECT_EQ(RemoveStaleSaveFiles(Data(), running), 3);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(Data() + name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Data() + name)) << name;
  EXPECT_TRUE(fs::is_directory(Data() + "folder.$$$.aB3x9Q"));
}

}  // namespace
}  // namespace orisonary
