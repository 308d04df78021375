// Spelling for the journal's editors: hunspell's American English
// dictionary, the program's own list of King James words that dictionary
// lacks, a per-user custom dictionary the user adds words to, the per-user
// lists of learned suggestions and of auto-corrections, and the session
// lists of words to ignore or to change everywhere.
//
// The per-user files sit in the per-user store's folder, named after the
// account's user name made safe for a file name:
//   "<user>.adu"     custom dictionary: one word a line;
//   "<user>_sp.adl"  learned suggestions: "misspelling<TAB>picked word" a
//                    line, oldest first (the newest pick is offered first);
//   "<user>.acl"     auto-correct list: "typed<TAB>correction" a line.
// All three are UTF-8 text with LF (or CR LF) line ends, at most 4 MiB.
// They are read strictly: a file that is binary, not UTF-8 or holds a line
// that is not an entry is refused as a whole, and the checker works on
// without it for the run. Each is replaced only through a temporary file
// and a rename, and a file that failed to load is never written over.
//
// Words wholly in capitals (abbreviations such as "NIV"), dotted
// abbreviations ("e.g."), words with digits and internet and mail
// addresses are never checked. A capital at the start of a word never
// makes it doubtful: the lists match such a word through its lower-case
// form and give their answers its capital.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

class Hunspell;

namespace orisonary {

ORISONARY_EXCEPTION(ESpellCheckError, Exception);

// A word of a text: its start and length in UTF-16 units.
struct TSpellWord {
  int Start = 0;
  int Length = 0;
};

// The words of Text that spelling looks at, in order. A word is a run of
// letters with single apostrophes (' or U+2019) inside it; runs that hold
// digits, words of two letters or more wholly in capitals (abbreviations),
// and whole internet and mail addresses and dotted abbreviations ("e.g.",
// "U.S.A.") are skipped.
std::vector<TSpellWord> SpellWords(const QString& text);

class TSpellChecker {
 public:
  struct TFiles {
    std::string Affix;             // hunspell .aff
    std::string Dictionary;        // hunspell .dic
    std::string ExtraWords;        // word list file (may be empty: none)
    std::string CustomDictionary;  // per-user list (may not exist yet)
    std::string LearningFile;      // learned suggestions (empty: none kept)
    std::string AutoCorrectFile;   // auto-correct list (empty: none kept)
  };

  // Raises ESpellCheckError when the hunspell dictionary or the word list
  // cannot be read. A custom dictionary that cannot be read leaves the
  // checker working without it; CustomLoadError() then says why.
  explicit TSpellChecker(const TFiles& files);
  TSpellChecker(const TSpellChecker&) = delete;
  TSpellChecker& operator=(const TSpellChecker&) = delete;
  ~TSpellChecker();

  // The program's files: Debian's en_US dictionary, the King James word
  // list the program carries, and the current user's custom dictionary.
  static TFiles DefaultFiles();
  // The custom dictionary file of the current user.
  static std::string DefaultCustomDictionary();
  // The learning file and the auto-correct list of the current user, beside
  // the custom dictionary.
  static std::string DefaultLearningFile();
  static std::string DefaultAutoCorrectFile();

  bool IsCorrect(const QString& word) const;
  // The suggestions for a doubtful word: the ones the user picked for it
  // before, newest first, then hunspell's (its n-gram and replacement
  // tables, and its phonetic table when the dictionary has one).
  QStringList Suggestions(const QString& word) const;

  // Remembers that the user picked Replacement for Word, and saves the
  // learning file. Raises ESpellCheckError, once a run, when the file cannot
  // be kept (it failed to load or cannot be written); the pick is still
  // offered first for the rest of the run.
  void LearnSuggestion(const QString& word, const QString& replacement);

  // The correction live typing applies when Word ends: the user's list
  // first, then the built-in list of common slips; a null string when none.
  QString AutoCorrection(const QString& word) const;
  // Adds Word -> Correction to the user's auto-correct list and saves it.
  // Raises ESpellCheckError when the list failed to load, is full or cannot
  // be written; the correction then applies for this run only.
  void AddAutoCorrect(const QString& word, const QString& correction);

  // For the rest of the run, Word counts as correct.
  void IgnoreAll(const QString& word);
  // Adds Word to the custom dictionary and saves it. Raises
  // ESpellCheckError when the dictionary failed to load or cannot be
  // written; the word then counts as correct for this run only.
  void AddToCustom(const QString& word);
  // For the rest of the run, Word is offered as Replacement at once.
  void ChangeAll(const QString& word, const QString& replacement);
  // The replacement ChangeAll recorded for Word, or a null string.
  QString ChangeAllReplacement(const QString& word) const;

  const QStringList& CustomWords() const { return custom_words_; }
  const std::string& CustomLoadError() const { return custom_error_; }
  const std::string& LearningLoadError() const { return learning_error_; }
  const std::string& AutoCorrectLoadError() const { return auto_correct_error_; }
  // The user's own auto-corrections, in the order they were added.
  const std::vector<std::pair<QString, QString>>& UserAutoCorrections() const { return auto_correct_; }

  // At most this many learned picks and auto-corrections are kept; the
  // oldest picks give way to new ones.
  static constexpr size_t kMaxLearned = 10000;
  static constexpr size_t kMaxAutoCorrections = 10000;

 private:
  void AddRuntimeWord(const QString& word);
  void LoadCustom();
  void SaveCustom() const;
  void LoadLists(const TFiles& files);

  // The dictionary, once read (the first use waits for its reading).
  Hunspell& Dictionary() const;

  mutable std::future<std::unique_ptr<Hunspell>> loading_;
  mutable std::unique_ptr<Hunspell> hunspell_;
  std::string custom_file_;
  std::string custom_error_;
  QStringList custom_words_;
  QSet<QString> ignored_;
  QHash<QString, QString> change_all_;

  std::string learning_file_;
  std::string learning_error_;
  bool learning_error_reported_ = false;
  // (misspelling, pick), oldest first; one entry per pair.
  std::vector<std::pair<QString, QString>> learned_;

  std::string auto_correct_file_;
  std::string auto_correct_error_;
  std::vector<std::pair<QString, QString>> auto_correct_;
  QHash<QString, QString> auto_correct_index_;
};

// Reads a word list: one word a line, "#" lines are comments, blanks and
// overlong lines skipped. Raises ESpellCheckError when the file cannot be
// read or is larger than MaxBytes. A missing file is an empty list when
// MissingIsEmpty is set.
QStringList ReadWordList(const std::string& path, bool missing_is_empty, qint64 max_bytes = 4 << 20);

// Reads one of the per-user lists: entries of Columns tab-separated fields,
// one a line; blank lines are skipped. The first field is one word of at
// most 64 characters, the others at most 128 characters without tabs. A
// missing file is an empty list. Raises ESpellCheckError when the file
// cannot be read, is larger than MaxBytes, holds a NUL byte or bytes that
// are not UTF-8, or holds a line that is not such an entry.
std::vector<QStringList> ReadUserList(const std::string& path, int columns, qint64 max_bytes = 4 << 20);
// Entries in the form ReadUserList reads: fields joined by a tab, one entry
// a line, each line ended by LF, UTF-8.
std::string UserListBytes(const std::vector<QStringList>& entries);
// Writes UserListBytes(Entries) through a temporary file and a rename (the
// folder is made when missing). Raises ESpellCheckError.
void WriteUserList(const std::string& path, const std::vector<QStringList>& entries);

}  // namespace orisonary

