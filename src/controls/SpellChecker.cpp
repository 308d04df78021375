#include "controls/SpellChecker.h"

#include <hunspell/hunspell.hxx>
#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <cstdlib>

#include "controls/ProgramResources.h"
#include "platform/ProgramFolder.h"
#include "platform/SafeFile.h"
#include "platform/UserStore.h"

namespace orisonary {
namespace {

constexpr QChar kRightQuote(0x2019);
// Hunspell refuses longer words anyway; suggestions for long junk are slow.
constexpr int kMaxWordLength = 64;

bool IsApostrophe(QChar c) { return c == QLatin1Char('\'') || c == kRightQuote; }

// Internet and mail addresses are whole blank-separated tokens.
bool IsAddressToken(const QString& token) {
  return token.contains(QLatin1String("://")) || token.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ||
         token.contains(QLatin1Char('@'));
}

std::string Utf8(const QString& word) {
  QString w = word;
  w.replace(kRightQuote, QLatin1Char('\''));
  return w.toStdString();
}

// The user name as a file name: letters, digits, ".", "_" and "-" kept, the
// rest "_"; never empty, "." or "..".
std::string SafeUserName() {
  std::string name;
  if (const char* user = std::getenv("USER"); user && *user) name = user;
  else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) name = pw->pw_name;
  for (char& c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "user";
  return name;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::vector<TSpellWord> SpellWords(const QString& text) {
  std::vector<TSpellWord> words;
  const int n = text.size();
  int i = 0;
  while (i < n) {
    if (text[i].isSpace()) {
      ++i;
      continue;
    }
    int token_end = i;
    while (token_end < n && !text[token_end].isSpace()) ++token_end;
    if (IsAddressToken(text.mid(i, token_end - i))) {
      i = token_end;
      continue;
    }
    while (i < token_end) {
      if (!text[i].isLetterOrNumber()) {
        ++i;
        continue;
      }
      int end = i;
      bool digits = false;
      while (end < token_end) {
        if (text[end].isLetterOrNumber()) {
          digits = digits || text[end].isDigit();
          ++end;
        } else if (IsApostrophe(text[end]) && end + 1 < token_end && text[end + 1].isLetter()) {
          ++end;
        } else {
          break;
        }
      }
      if (!digits) words.push_back({i, end - i});
      i = end;
    }
  }
  return words;
}

QStringList ReadWordList(const std::string& path, bool missing_is_empty, qint64 max_bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.exists() && missing_is_empty) return {};
  if (!file.open(QIODevice::ReadOnly)) throw ESpellCheckError("Cannot read the word list " + path);
  if (file.size() > max_bytes) throw ESpellCheckError("The word list " + path + " is too large");
  const QByteArray bytes = file.read(max_bytes + 1);
  if (bytes.size() > max_bytes) throw ESpellCheckError("The word list " + path + " is too large");
  QStringList words;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString word = QString::fromUtf8(raw).trimmed();
    if (word.isEmpty() || word.startsWith(QLatin1Char('#')) || word.size() > kMaxWordLength) continue;
    if (word.contains(QLatin1Char(' ')) || word.contains(QLatin1Char('\t'))) continue;
    words.push_back(word);
  }
  return words;
}

TSpellChecker::TSpellChecker(const TFiles& files) : custom_file_(files.CustomDictionary) {
  // Hunspell itself reports a missing file only on stderr, with an empty
  // dictionary; check first so the caller learns why spelling is off.
  for (const std::string* path : {&files.Affix, &files.Dictionary}) {
    if (!QFile::exists(QString::fromStdString(*path)))
      throw ESpellCheckError("The spelling dictionary " + *path + " is missing");
  }
  hunspell_ = std::make_unique<Hunspell>(files.Affix.c_str(), files.Dictionary.c_str());
  if (!files.ExtraWords.empty()) {
    for (const QString& word : ReadWordList(files.ExtraWords, false)) AddRuntimeWord(word);
  }
  LoadCustom();
}

TSpellChecker::~TSpellChecker() = default;

TSpellChecker::TFiles TSpellChecker::DefaultFiles() {
  InitProgramResources();
  return {"/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic", ":/words/kjv-words.txt",
          DefaultCustomDictionary()};
}

std::string TSpellChecker::DefaultCustomDictionary() {
  return FolderOf(UserStoreFileName()) + SafeUserName() + ".adu";
}

void TSpellChecker::AddRuntimeWord(const QString& word) { hunspell_->add(Utf8(word)); }

void TSpellChecker::LoadCustom() {
  if (custom_file_.empty()) return;
  try {
    custom_words_ = ReadWordList(custom_file_, true);
  } catch (const ESpellCheckError& e) {
    custom_error_ = e.what();
    return;
  }
  for (const QString& word : custom_words_) AddRuntimeWord(word);
}

void TSpellChecker::SaveCustom() const {
  if (custom_file_.empty()) throw ESpellCheckError("No custom dictionary is in use");
  if (!custom_error_.empty()) throw ESpellCheckError(custom_error_);
  std::string bytes;
  for (const QString& word : custom_words_) bytes += word.toStdString() + "\n";
  try {
    ForceFolders(FolderOf(custom_file_), 0700);
    SafeWriteFile(custom_file_, bytes);
  } catch (const Exception& e) {
    throw ESpellCheckError("Cannot save the custom dictionary " + custom_file_ + ": " + e.what());
  }
}

bool TSpellChecker::IsCorrect(const QString& word) const {
  if (word.isEmpty() || ignored_.contains(word)) return true;
  if (word.size() > kMaxWordLength) return false;
  return hunspell_->spell(Utf8(word));
}

QStringList TSpellChecker::Suggestions(const QString& word) const {
  QStringList list;
  if (word.size() > kMaxWordLength) return list;
  for (const std::string& s : hunspell_->suggest(Utf8(word))) list.push_back(QString::fromStdString(s));
  return list;
}

void TSpellChecker::IgnoreAll(const QString& word) { ignored_.insert(word); }

void TSpellChecker::AddToCustom(const QString& word) {
  if (word.isEmpty() || word.size() > kMaxWordLength || custom_words_.contains(word)) return;
  AddRuntimeWord(word);
  custom_words_.push_back(word);
  try {
    SaveCustom();
  } catch (...) {
    custom_words_.pop_back();
    ignored_.insert(word);
    throw;
  }
}

void TSpellChecker::ChangeAll(const QString& word, const QString& replacement) { change_all_[word] = replacement; }

QString TSpellChecker::ChangeAllReplacement(const QString& word) const { return change_all_.value(word); }

}  // namespace orisonary
