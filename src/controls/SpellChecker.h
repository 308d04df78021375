// Spelling for the journal's editors: hunspell's American English
// dictionary, the program's own list of King James words that dictionary
// lacks, a per-user custom dictionary the user adds words to, and the
// session lists of words to ignore or to change everywhere.
//
// The custom dictionary is a UTF-8 text file, one word a line, named after
// the user's configuration ("<user>.adu") in the per-user store's folder. It
// is replaced only through a temporary file and a rename; a custom dictionary
// that failed to load is never written over.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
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
// digits, and whole internet and mail addresses, are skipped.
std::vector<TSpellWord> SpellWords(const QString& text);

class TSpellChecker {
 public:
  struct TFiles {
    std::string Affix;             // hunspell .aff
    std::string Dictionary;        // hunspell .dic
    std::string ExtraWords;        // word list file (may be empty: none)
    std::string CustomDictionary;  // per-user list (may not exist yet)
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

  bool IsCorrect(const QString& word) const;
  QStringList Suggestions(const QString& word) const;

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

 private:
  void AddRuntimeWord(const QString& word);
  void LoadCustom();
  void SaveCustom() const;

  std::unique_ptr<Hunspell> hunspell_;
  std::string custom_file_;
  std::string custom_error_;
  QStringList custom_words_;
  QSet<QString> ignored_;
  QHash<QString, QString> change_all_;
};

// Reads a word list: one word a line, "#" lines are comments, blanks and
// overlong lines skipped. Raises ESpellCheckError when the file cannot be
// read or is larger than MaxBytes. A missing file is an empty list when
// MissingIsEmpty is set.
QStringList ReadWordList(const std::string& path, bool missing_is_empty, qint64 max_bytes = 4 << 20);

}  // namespace orisonary
