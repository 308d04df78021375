// Backup and restore in real windows: a restore from an archive whose last
// entry is damaged fails with the component's error and replaces nothing,
// and the journal on screen keeps the edit posted before it. A backup
// spanned over disk prompts into the backups folder, over an earlier one of
// the same name, and cancelled at its disk prompt leaves the earlier archive
// as it was, and the day of the last backup too; a restore from it brings
// the earlier journal back.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "backup_e2e_steps.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"
#include "platform/MyUnit.h"
#include "support/test_files.h"

namespace orisonary::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class BackupE2e : public BackupE2eSteps {
 protected:
  // The files a restore to the original paths would replace: Main.ini and
  // the data folder, each with its bytes.
  std::map<std::string, std::string> ProgramFiles() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(S().Home()))
      if (entry.is_regular_file() && Lower(entry.path().filename()) == "main.ini")
        files[entry.path().filename()] = ReadBytes(entry.path());
    for (const auto& entry : fs::directory_iterator(S().Data()))
      files["data/" + entry.path().filename().string()] = entry.is_regular_file() ? ReadBytes(entry.path()) : "?";
    return files;
  }

  // Damages 10 bytes inside the first block of the archive's last entry, a
  // zlib stream; returns that entry's name.
  static std::string DamageLastEntry(const std::string& archive) {
    std::string bytes = ReadBytes(archive);
    const size_t mark = bytes.rfind(std::string("EC2\0", 4));
    EXPECT_NE(mark, std::string::npos);
    if (mark == std::string::npos) return {};
    const size_t nameEnd = mark - 4;  // the stamp lies between name and mark
    const size_t nameStart = bytes.rfind('/', nameEnd) + 1;
    const auto length = static_cast<int32_t>(GetLE32(bytes.data() + mark + 4));
    EXPECT_GE(length, 12) << "the last entry's first block is no zlib stream long enough to damage";
    for (size_t i = mark + 8 + 2; i < mark + 8 + 12; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    return bytes.substr(nameStart, nameEnd - nameStart);
  }

  // Every file of backups/ with its bytes.
  std::map<std::string, std::string> Backups() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(S().Home() + "backups"))
      files[entry.path().filename()] = ReadBytes(entry.path());
    return files;
  }

  std::vector<std::string> StoredRequests() {
    std::vector<std::string> requests;
    for (const auto& r : S().ReadJournal()) requests.push_back(r.at("REQUST_TXT"));
    return requests;
  }

  // Main.ini's day of the last backup, as the program reads it.
  TDateTime LastBackupDate() {
    testsupport::ScopedEnv home("ORISONARY_HOME", S().Home());
    return ReadIniDateTime("Backup", "Date", 0.0);
  }

  std::string StoredAnswer() {
    for (const auto& r : S().ReadJournal())
      if (r.at("REQUST_TXT") == "Healing for Tom") return Plain(r.at("GODSHOWED"));
    return {};
  }
};

TEST_F(BackupE2e, ARestoreThatFailsReplacesNothingAndKeepsThePostedEdit) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Healing for Tom", "Daily", kCategory1, false));
  S().Key("F5");
  ASSERT_TRUE(S().WaitForWindow(kDialog));
  const std::string archive = S().Home() + "backups/damaged.bck";
  ASSERT_NO_FATAL_FAILURE(RunBackup(archive));
  ASSERT_TRUE(S().Click("CancelBitBtn", kDialog));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  EXPECT_EQ(Lower(DamageLastEntry(archive)), "catforverses.bin");

  // An edit in God's Answers; the Backup command posts it and saves the
  // journal before its dialog opens.
  ASSERT_NO_FATAL_FAILURE(TypeInEditor("DBRichGodsAnswer", "He answered today"));
  S().Key("F5");
  ASSERT_TRUE(S().WaitForWindow(kDialog));
  ASSERT_TRUE(S().WaitFor([&] { return StoredAnswer() == "He answered today"; })) << "the edit was not saved";
  ASSERT_NO_FATAL_FAILURE(PickTheBackupsArchive());
  const std::map<std::string, std::string> before = ProgramFiles();
  ASSERT_TRUE(before.count("data/journal.bin"));
  ASSERT_TRUE(S().Click("RestoreBitBtn", kDialog));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Compression error"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Restore failed or user has canceled"));
  EXPECT_TRUE(ProgramFiles() == before) << "a failed restore changed the program's files";

  ASSERT_TRUE(S().Click("CancelRestoreBitBtn", kDialog));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  EXPECT_EQ(S().Widget("DBRichGodsAnswer", "FormMain")["text"].toString(), "He answered today");
  EXPECT_TRUE(ProgramFiles() == before);
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(StoredAnswer(), "He answered today");
}

// The backups folder taken for a removable drive, so that the backup spans
// over disk prompts; the folder stays in place all the same.
TEST_F(BackupE2e, ACancelledSpannedBackupKeepsTheEarlierArchiveWhichStillRestores) {
  S().SetProgramEnv("ORISONARY_E2E_REMOVABLE_FOLDER", S().Home() + "backups");
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Healing for Tom", "Daily", kCategory1, false));
  // The verse category table of an older installation, which the backup
  // takes along: more than a disk holds.
  {
    std::mt19937 random(5);
    std::string bytes(1600000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(S().Data() + "VerseCat.dbf", std::ios::binary) << bytes;
  }

  const std::string archive = S().Home() + "backups/journal.bck";
  S().Key("F5");
  ASSERT_TRUE(S().WaitForWindow(kDialog));
  ASSERT_NO_FATAL_FAILURE(StartBackup(archive));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "When you have inserted the floppy disc"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Please insert disk 2"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Backup sucessful"));
  ASSERT_TRUE(S().Click("CancelBitBtn", kDialog));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  const std::map<std::string, std::string> earlier = Backups();
  ASSERT_EQ(earlier.size(), 2u);
  ASSERT_TRUE(earlier.count("journal.002"));
  const TDateTime lastBackup = Date() - 20;
  {
    testsupport::ScopedEnv home("ORISONARY_HOME", S().Home());
    WriteIniDateTime("Backup", "Date", lastBackup);
  }

  // A later request, then the same backup again: the earlier archive is
  // replaced only when the save dialog's question is answered, and the
  // backup is cancelled at the prompt for the second disk.
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Work for Sam", "Daily", kCategory1, false));
  S().Key("F5");
  ASSERT_TRUE(S().WaitForWindow(kDialog));
  ASSERT_TRUE(S().WaitFor([&] {
    const std::vector<std::string> stored = StoredRequests();
    return std::find(stored.begin(), stored.end(), "Work for Sam") != stored.end();
  })) << "the later request was not saved before the backup";
  ASSERT_NO_FATAL_FAILURE(StartBackup(archive));
  ASSERT_TRUE(S().AnswerMessageBox("Yes", "already exists"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "When you have inserted the floppy disc"));
  ASSERT_TRUE(S().AnswerMessageBox("Cancel", "Please insert disk 2"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Backup failed or aborted"));
  EXPECT_TRUE(Backups() == earlier) << "the cancelled backup changed the earlier archive or left files beside it";
  EXPECT_EQ(LastBackupDate(), lastBackup);

  // The earlier archive restores, over both disks, and the journal is the
  // earlier one again, on screen and after the program ends.
  ASSERT_NO_FATAL_FAILURE(PickTheBackupsArchive());
  ASSERT_TRUE(S().Click("RestoreBitBtn", kDialog));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Please insert disk 2"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Restore successfully finished"));
  EXPECT_EQ(StoredRequests(), std::vector<std::string>{"Healing for Tom"});
  ASSERT_TRUE(S().Click("CancelRestoreBitBtn", kDialog));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Healing for Tom"}; }))
      << "the list shows " << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(StoredRequests(), std::vector<std::string>{"Healing for Tom"});
}

}  // namespace
}  // namespace orisonary::e2e
