/*
 * Builds benchmark journals of a given item count and hands out working copies of them. A pool of
 * rich-text memos is made from a fixed word list with a seeded generator, then appended as prayer
 * rows through the data module, and a few settings are written. MadeJournalFolder keeps one folder
 * per size in a static map and remakes it only when data/journal.bin or Main.ini is missing.
 * FreshProgramFolder copies that folder into a per-process folder and points ORISONARY_HOME at the
 * copy, and RemoveProgramFolder deletes the copy.
 */
#include "JournalGenerator.h"

#include <unistd.h>

#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "app/data/DataModule.h"
#include "controls/RtfWriter.h"
#include "platform/DateTime.h"
#include "platform/MyUnit.h"

namespace orisonary::benchjournal {

namespace fs = std::filesystem;

namespace {

// Changing the journal's making changes this, so that an old one is made again.
constexpr int kGeneratorVersion = 2;
constexpr int kPoolSize = 4096;

const char* const kWords[] = {"Lord", "grace", "mercy", "pray", "for", "my", "family", "and", "the", "church",
                              "healing", "strength", "peace", "guidance", "thank", "you", "faith", "hope",
                              "love", "today", "work", "friends", "patience", "wisdom", "Jesus", "heart",
                              "mother", "surgery", "job", "journey", "neighbours", "school", "rest", "joy"};
const char* const kFrequencies[] = {"Daily", "Weekly", "Monthly", "Yearly", "Always"};

// Rich text of Paragraphs paragraphs of about Words words each, as the
// editor writes it; Extra is put into the first paragraph.
std::string EditorMemo(std::mt19937& rng, int paragraphs, int words, const QString& extra = QString()) {
  QTextDocument document;
  QTextCursor cursor(&document);
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  QTextCharFormat plain;
  for (int p = 0; p < paragraphs; ++p) {
    if (p > 0) cursor.insertBlock();
    // After the first paragraph, about one paragraph in six starts a bulleted list.
    if (p > 0 && rng() % 6 == 0) cursor.createList(QTextListFormat::ListDisc);
    if (p == 0 && !extra.isEmpty()) cursor.insertText(extra + " ", plain);
    for (int w = 0; w < words; ++w) {
      QTextCharFormat format = plain;
      // Styles 0, 1 and 2 of 23 give bold, italic and dark blue, so about 3 words in 23 are styled
      // and the rest are plain.
      const unsigned style = rng() % 23;
      if (style == 0) format.setFontWeight(QFont::Bold);
      if (style == 1) format.setFontItalic(true);
      if (style == 2) format.setForeground(QColor(Qt::darkBlue));
      cursor.insertText(QString::fromLatin1(kWords[word(rng)]) + (w + 1 < words ? " " : "."), format);
    }
  }
  return DocumentToRtf(document);
}

void MakeJournal(const std::string& folder, int items) {
  // Clears whatever an earlier, possibly partial, making left in the folder.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Set before the data module below is created and before the ini writes.
  setenv("ORISONARY_HOME", folder.c_str(), 1);
  // A fixed seed means each size yields the same journal every time it is made.
  std::mt19937 rng(20261215);
  std::vector<std::string> pool;
  pool.reserve(kPoolSize);
  // Each pool memo has 1 to 4 paragraphs of 8 to 47 words.
  for (int i = 0; i < kPoolSize; ++i) pool.push_back(EditorMemo(rng, 1 + static_cast<int>(rng() % 4), 8 + static_cast<int>(rng() % 40)));
  // kLastItemWord is not in kWords, so only this memo holds it.
  const std::string last = EditorMemo(rng, 2, 20, QString::fromLatin1(kLastItemWord));

  TDataModule1 dm;
  dm.DataModule1Create();
  TvyrMemTable& t = dm.TablePrayers;
  t.DisableControls();
  const TDateTime today = Date();
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  for (int i = 0; i < items; ++i) {
    // Pool picks may repeat, so many items can share one memo.
    const std::string& request = i + 1 == items ? last : pool[pick(rng)];
    t.Append();
    t.FieldByName("PRINT")->SetAsBoolean(false);
    t.FieldByName("USER_NAME")->SetAsString(kUser);
    // For example, with items = 10, items 5 and 10 (i = 4 and i = 9) match i % 5 == 4, but item 10
    // is the last one and stays active.
    t.FieldByName("ARCHIVE")->SetAsBoolean(i % 5 == 4 && i + 1 != items);  // the last item is listed
    t.FieldByName("LORDS_ORD")->SetAsInteger(1 + static_cast<int>(rng() % 11));
    t.FieldByName("FREQUENCY")->SetAsString(kFrequencies[rng() % std::size(kFrequencies)]);
    t.FieldByName("DATE_LAST")->SetAsDateTime(today - static_cast<double>(rng() % 400));
    // This date is at least 400 days back, so it always precedes DATE_LAST, which is 0 to 399 days
    // back.
    t.FieldByName("DATE_ENTER")->SetAsDateTime(today - 400 - static_cast<double>(rng() % 3000));
    t.FieldByName("REQUEST")->SetAsString(request);
    t.FieldByName("REQUST_TXT")->SetAsString("item " + std::to_string(i + 1));
    // Each of these optional memos is set with a chance of 2 in 5.
    if (rng() % 5 < 2) t.FieldByName("GODSHOWED")->SetAsString(pool[pick(rng)]);
    if (rng() % 5 < 2) t.FieldByName("THOUGHTS")->SetAsString(pool[pick(rng)]);
    if (rng() % 5 == 0) t.FieldByName("VERSES")->SetAsString(pool[pick(rng)]);
    t.Post();
  }
  t.EnableControls();
  dm.DataModuleDestroy();
  WriteIniString("Filters", "PrayerCategory", "True");
  WriteIniString("Filters", "PrayerFrequency", "False");
  WriteIniDateTime("Backup", "Date", today);
}

}  // namespace

const std::string& MadeJournalFolder(int items) {
  // Map nodes never move, so the returned reference stays valid across later calls.
  static std::map<int, std::string> made;
  auto found = made.find(items);
  if (found != made.end()) return found->second;
  // The version is part of the name, so raising it leaves older folders unused.
  const std::string folder = (fs::temp_directory_path() / ("orisonary_app_bench_v" + std::to_string(kGeneratorVersion) +
                                                           "_" + std::to_string(items)))
                                 .string() +
                             "/";
  std::error_code ec;
  // With the error_code overload, a failing check counts as missing and the journal is made again.
  if (!fs::exists(folder + "data/journal.bin", ec) || !fs::exists(folder + "Main.ini", ec)) MakeJournal(folder, items);
  return made[items] = folder;
}

namespace {

std::string ProgramFolderOfThisRun() {
  // The process id keeps concurrent runs out of each other's folders.
  return (fs::temp_directory_path() / ("orisonary_app_bench_run_" + std::to_string(::getpid()))).string() + "/";
}

}  // namespace

std::string FreshProgramFolder(int items) {
  const std::string& source = MadeJournalFolder(items);
  const std::string folder = ProgramFolderOfThisRun();
  // Removes the previous run's copy, so each call starts from the made journal.
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(source, folder, fs::copy_options::recursive);
  // Replaces the home that MakeJournal set to the made folder.
  setenv("ORISONARY_HOME", folder.c_str(), 1);
  return folder;
}

void RemoveProgramFolder() {
  std::error_code ec;
  // The error_code overload means nothing is thrown when the folder is already gone.
  fs::remove_all(ProgramFolderOfThisRun(), ec);
}

}  // namespace orisonary::benchjournal
