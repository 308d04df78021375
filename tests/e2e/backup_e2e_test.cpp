// Backup and restore in real windows: a restore from an archive whose last
// entry is damaged fails with the component's error and replaces nothing,
// and the journal on screen keeps the edit posted before it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "backup_e2e_steps.h"
#include "platform/ByteOrder.h"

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

}  // namespace
}  // namespace orisonary::e2e
