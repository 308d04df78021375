// Nothing the user wrote is lost, in real windows: the program ended by
// SIGTERM mid-session, by kill -9 after a post and by the loss of its
// display, a data folder that cannot be written, a restore followed by
// edits, the backup offered at exit, and a damaged journal.
#include <signal.h>

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "backup/BackupFile.h"
#include "backup_e2e_steps.h"

namespace orisonary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class DataSafetyE2e : public BackupE2eSteps {
 protected:
  // Whether a stored record's request holds Text (memos are stored as RTF).
  bool StoredRequestHolds(const std::string& text) {
    if (!fs::exists(S().Journal())) return false;
    try {
      for (const auto& r : S().ReadJournal())
        if (r.at("REQUEST").find(text) != std::string::npos) return true;
    } catch (const std::exception&) {
    }
    return false;
  }

  // The data folder made unwritable, for root too (whom permissions do not
  // stop): it is moved aside and a file takes its name, so that no file can
  // be made in it ("Not a directory").
  void BlockDataFolder() {
    fs::rename(S().Data(), S().Home() + "data.away");
    std::ofstream(S().Home() + "data") << "not a folder";
  }
  void UnblockDataFolder() {
    fs::remove(S().Home() + "data");
    fs::rename(S().Home() + "data.away", S().Data());
  }

  // The journal file held in Archive, restored into a folder of its own.
  std::string ArchivedJournal(const std::string& archive) {
    const std::string folder = S().Home() + "archived/";
    fs::create_directories(folder);
    TBackupFile reader;
    reader.ErrorBox = [](const std::string&) {};
    EXPECT_TRUE(reader.Restore(archive, folder));
    return fs::exists(folder + "journal.bin") ? ReadBytes(folder + "journal.bin") : std::string();
  }
};

// SIGTERM (a logout, a shutdown) ends the program as its Exit does: the
// posted request and the text still being typed are stored, and the lock
// file is gone.
TEST_F(DataSafetyE2e, TermMidSessionKeepsPostedAndTypedWork) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Healing for Ben", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Healing for Ben"}; }));
  // Typed into the request and not posted.
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Key("ctrl+End");
  S().Type(" and strength");
  ASSERT_TRUE(S().WaitFor(
      [&] { return S().Widget("DBRichPrayerItem", "FormMain")["text"].toString().contains("and strength"); }));
  S().SignalProgram(SIGTERM);
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_TRUE(StoredRequestHolds("Healing for Ben and strength")) << S().ProgramStderr();
  EXPECT_FALSE(fs::exists(S().Home() + ".Orisonary.lock"));

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Healing for Ben and strength"}; }))
      << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

// kill -9 gives the program no chance to save: a post made a few seconds
// before is on disk all the same.
TEST_F(DataSafetyE2e, KillAfterAPostKeepsThePost) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Rain for the fields", "Weekly", kCategory2, false));
  ASSERT_TRUE(S().WaitFor([&] { return StoredRequestHolds("Rain for the fields"); }))
      << "the post did not reach journal.bin while the program ran";
  S().KillProgram();
  EXPECT_THAT(StoredTexts(), Contains("Rain for the fields"));
  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_THAT(StoredTexts(), Contains("Rain for the fields"));
}

// An edit posted by a click on the next item reaches journal.bin while the
// user types into that next item, a letter every fifth of a second, for
// longer than the save's delay: the record being edited holds no post back.
// kill -9 then: the restart shows the posted edit.
TEST_F(DataSafetyE2e, KillWhileTypingIntoTheNextItemKeepsThePostBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Peace at home", "Daily", kCategory1, true));
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Work for Sam", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 2 && StoredTexts().size() == 2; }))
      << "the two requests did not reach the list and the file";
  const QStringList rows = ListRows();
  const int edited = rows.indexOf("Peace at home");
  ASSERT_GE(edited, 0);
  ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormMain", edited, 0));
  ASSERT_TRUE(S().WaitFor([&] { return Request()["text"].toString() == "Peace at home"; }));
  ASSERT_NO_FATAL_FAILURE(TypeInEditor("DBRichPrayerItem", " and rest"));
  // The click on the other row posts the edit; the typing starts at once,
  // well within the save's delay.
  ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormMain", 1 - edited, 0));
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Key("ctrl+End");
  const auto posted = [&] {
    const std::vector<std::string> texts = StoredTexts();
    return std::find(texts.begin(), texts.end(), "Peace at home and rest") != texts.end();
  };
  bool stored = false;
  const auto typingSince = std::chrono::steady_clock::now();
  for (int letters = 0; !(stored && letters >= 25); ++letters) {
    ASSERT_LT(std::chrono::steady_clock::now() - typingSince, 60s)
        << "the posted edit did not reach journal.bin while the next item was typed into";
    S().Type("s");
    std::this_thread::sleep_for(200ms);
    stored = stored || posted();
  }
  EXPECT_TRUE(Request()["text"].toString().startsWith("Work for Sams")) << Request()["text"].toString().toStdString();
  S().KillProgram();
  EXPECT_TRUE(posted());

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().contains("Peace at home and rest"); }))
      << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

// A data folder that cannot be written: while the program runs, the status
// bar names the file that cannot be saved (no box); at exit the box names
// the file and the reason, a Retry while the folder is still blocked asks
// again and says it failed, and a Retry once the folder is back saves; the
// next start shows the request.
TEST_F(DataSafetyE2e, UnwritableDataFolderAtExitOffersRetry) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  // A first start writes its empty tables soon after it opens; the folder is
  // blocked once they are there, so that only this session's request is
  // left unsaved.
  ASSERT_TRUE(S().WaitFor([&] {
    return fs::exists(S().Journal()) && fs::exists(S().Data() + "BibleVerses.bin") &&
           fs::exists(S().Data() + "CatForVerses.bin");
  })) << "the first start's tables were not written";
  BlockDataFolder();
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Wisdom at work", "Monthly", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Wisdom at work"}; }));
  ASSERT_TRUE(S().WaitFor([&] {
    const QJsonObject label = S().Widget("SaveStatusLabel", "FormMain");
    return label["visible"].toBool() && label["text"].toString().contains("journal.bin (");
  })) << "the failed save is not shown: " << S().Widget("SaveStatusLabel", "FormMain")["text"].toString().toStdString();
  EXPECT_TRUE(S().MessageBoxes().empty()) << "a failed save while running is no box";
  // Typing goes on meanwhile.
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Key("ctrl+End");
  S().Type(" today");
  ASSERT_TRUE(S().WaitFor(
      [&] { return S().Widget("DBRichPrayerItem", "FormMain")["text"].toString().contains("work today"); }));

  ASSERT_TRUE(S().ClickMenu({"&File", "E&xit Program"}));
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Close application?"));
  ASSERT_TRUE(S().AnswerMessageBox("&No", "backup"));
  auto box = S().WaitForMessageBox("could not save");
  ASSERT_TRUE(box) << "no message about the file";
  const std::string text = (*box)["text"].toString().toStdString();
  EXPECT_THAT(text, HasSubstr("\"" + S().Journal() + "\""));
  EXPECT_THAT(text, HasSubstr("Not a directory"));
  ASSERT_TRUE(S().AnswerMessageBox("&Retry", "could not save"));
  ASSERT_TRUE(S().WaitForMessageBox("Tried again once: it still cannot be saved."))
      << "a failed retry must ask again";
  EXPECT_TRUE(S().ProgramRunning());
  UnblockDataFolder();
  ASSERT_TRUE(S().AnswerMessageBox("&Retry", "Tried again once"));
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_THAT(StoredTexts(), Contains("Wisdom at work today"));

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Wisdom at work today"}; }))
      << ListRows().join("|").toStdString();
  EXPECT_FALSE(S().Widget("SaveStatusLabel", "FormMain")["visible"].toBool());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

// The display goes away under the program (the X server ends): the platform
// ends the program, which saves on its way out the posted request and the
// text still being typed, and gives up its lock.
TEST_F(DataSafetyE2e, LostDisplaySavesOnTheWayOut) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Comfort for Ruth", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Comfort for Ruth"}; }));
  // Typed and not posted: only the way out can save it.
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Key("ctrl+End");
  S().Type(" and rest");
  ASSERT_TRUE(S().WaitFor(
      [&] { return S().Widget("DBRichPrayerItem", "FormMain")["text"].toString().contains("and rest"); }));
  S().StopX();
  const std::optional<int> status = S().WaitProgramExit();
  ASSERT_TRUE(status) << "the program did not end without its display";
  EXPECT_LT(*status, 128) << "ended by a signal: " << S().ProgramStderr();
  EXPECT_THAT(S().ProgramStderr(), HasSubstr("saving the journal"));
  EXPECT_TRUE(StoredRequestHolds("Comfort for Ruth and rest")) << S().ProgramStderr();
  EXPECT_FALSE(fs::exists(S().Home() + ".Orisonary.lock"));
}

// The backup offered at exit is taken after the journal was saved: it holds
// this session's request, byte for byte what the program leaves on disk.
TEST_F(DataSafetyE2e, ExitBackupHoldsThisSessionsJournal) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Peace at home", "Daily", kCategory1, false));
  ASSERT_TRUE(S().ClickMenu({"&File", "E&xit Program"}));
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Close application?"));
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Do you want to backup your Orisonary files?"));
  ASSERT_TRUE(S().WaitForWindow("Backup and Restore"));
  const std::string archive = S().Home() + "backups/exit.bck";
  ASSERT_NO_FATAL_FAILURE(RunBackup(archive));
  ASSERT_TRUE(S().Click("CancelBitBtn", "Backup and Restore"));
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_THAT(StoredTexts(), Contains("Peace at home"));
  EXPECT_EQ(ArchivedJournal(archive), ReadBytes(S().Journal()));
}

// A restore from the Backup command: the windows show the restored journal
// at once, an edit made afterwards is kept, and the next start shows both.
TEST_F(DataSafetyE2e, RestoreThenEditThenRestart) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("In the backup", "Daily", kCategory1, false));
  S().Key("F5");
  ASSERT_TRUE(S().WaitForWindow("Backup and Restore"));
  const std::string archive = S().Home() + "backups/before.bck";
  ASSERT_NO_FATAL_FAILURE(RunBackup(archive));
  ASSERT_TRUE(S().Click("CancelBitBtn", "Backup and Restore"));
  ASSERT_TRUE(S().WaitForActive("FormMain"));

  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Not in the backup", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 2; }));

  S().Key("F5");
  ASSERT_TRUE(S().WaitForWindow("Backup and Restore"));
  ASSERT_NO_FATAL_FAILURE(PickTheBackupsArchive());
  ASSERT_TRUE(S().Click("RestoreBitBtn", "Backup and Restore"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Restore successfully finished"));
  ASSERT_TRUE(S().Click("CancelRestoreBitBtn", "Backup and Restore"));
  // The restored journal is what the window shows.
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"In the backup"}; }))
      << ListRows().join("|").toStdString();

  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("After the restore", "Daily", kCategory1, false));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_THAT(StoredTexts(), ::testing::UnorderedElementsAre("In the backup", "After the restore"));

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 2; })) << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

// A damaged journal: the message names the file and says it was left as it
// was; New Prayer and the to-do list's Make Prayer Item say the journal is
// not open and open nothing; the file is never written over.
TEST_F(DataSafetyE2e, DamagedJournalIsNamedAndLeftAlone) {
  fs::create_directories(S().Data());
  const std::string damaged = "@LHC this is no journal";
  std::ofstream(S().Journal(), std::ios::binary) << damaged;
  S().StartProgram();
  auto box = S().WaitForMessageBox("could not be read");
  ASSERT_TRUE(box) << "no message about the damaged journal";
  const std::string text = (*box)["text"].toString().toStdString();
  EXPECT_THAT(text, HasSubstr(S().Journal()));
  EXPECT_THAT(text, HasSubstr("untouched"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "could not be read"));
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_TRUE(S().Click("EditNewUser", "Formlogin"));
  S().Type("Anna");
  ASSERT_TRUE(S().Click("BitBtnAddUser", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnStart", "Formlogin")["enabled"].toBool(); }));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  ASSERT_TRUE(S().Click("ButtonNewRequest", "FormMain"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "The journal is not open"));
  EXPECT_FALSE(S().Window("FormAddRequest")) << "the request dialog opened anyway";
  // The to-do list opens, but its Make Prayer Item needs the journal too:
  // it says so, the list stays, and no request dialog comes.
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo")) << "the to-do list did not open";
  ASSERT_TRUE(S().WaitForWidget("BitBtnMakePrayerItem", "FormToDo"));
  ASSERT_TRUE(S().Click("BitBtnMakePrayerItem", "FormToDo"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "The journal is not open"));
  EXPECT_TRUE(S().WaitForActive("FormToDo")) << "the to-do list closed";
  EXPECT_FALSE(S().Window("FormAddRequest")) << "the request dialog opened anyway";
  S().Key("Escape");
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  EXPECT_FALSE(S().Window("FormAddRequest")) << "the request dialog came at the list's close";
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(ReadBytes(S().Journal()), damaged);
}

// A category table whose header describes no table: the engine refuses it
// without a word, so the program must name it; the file stays as it was.
TEST_F(DataSafetyE2e, CategoryTableThatDescribesNoTableIsNamedAndLeftAlone) {
  const std::string categories = S().Data() + "Prayer Categories.DBF";
  std::string header(32, '\0');
  header[0] = 0x03;
  header[4] = 1;  // one record, but neither a header nor a record size
  std::ofstream(categories, std::ios::binary | std::ios::trunc) << header;
  S().StartProgram();
  auto box = S().WaitForMessageBox("could not be read");
  ASSERT_TRUE(box) << "no message about the damaged category table";
  const std::string text = (*box)["text"].toString().toStdString();
  EXPECT_THAT(text, HasSubstr("Prayer Categories.DBF"));
  EXPECT_THAT(text, HasSubstr("does not describe a dBase table"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "could not be read"));
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_TRUE(S().Click("BtnExitProgram", "Formlogin"));
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(ReadBytes(categories), header);
}

}  // namespace
}  // namespace orisonary::e2e
