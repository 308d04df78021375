#include "controls/SpellChecker.h"

#include <hunspell/hunspell.hxx>
#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "controls/ProgramResources.h"
#include "platform/ProgramFolder.h"
#include "platform/SafeFile.h"
#include "platform/UserStore.h"

namespace orisonary {
namespace {

// Hunspell keeps tables of its own that all its dictionaries share: the
// making and the end of dictionaries (on the threads that read them) are
// kept apart.
std::mutex& DictionaryMutex() {
  static std::mutex mutex;
  return mutex;
}

constexpr QChar kRightQuote(0x2019);
// Hunspell refuses longer words anyway; suggestions for long junk are slow.
constexpr int kMaxWordLength = 64;
// A correction or a picked suggestion may be a few words ("a lot").
constexpr int kMaxReplacementLength = 2 * kMaxWordLength;
// A picked suggestion is offered first with at most this many others the
// user picked for the same word before.
constexpr int kMaxPicksOffered = 4;

// Common English slips live typing corrects for everyone: typed -> meant.
// Only words no dictionary holds, so nothing right is ever changed.
constexpr std::pair<const char*, const char*> kBuiltInCorrections[] = {
    {"teh", "the"},           {"adn", "and"},
    {"taht", "that"},         {"thier", "their"},
    {"recieve", "receive"},   {"recieved", "received"},
    {"beleive", "believe"},   {"beleived", "believed"},
    {"beleiver", "believer"}, {"freind", "friend"},
    {"freinds", "friends"},   {"becuase", "because"},
    {"definately", "definitely"}, {"seperate", "separate"},
    {"occured", "occurred"},  {"untill", "until"},
    {"wich", "which"},        {"alot", "a lot"},
    {"acheive", "achieve"},   {"accross", "across"},
    {"begining", "beginning"}, {"beggining", "beginning"},
    {"comming", "coming"},    {"dont", "don't"},
    {"doesnt", "doesn't"},    {"didnt", "didn't"},
    {"isnt", "isn't"},        {"wasnt", "wasn't"},
    {"youre", "you're"},      {"happend", "happened"},
    {"knowlege", "knowledge"}, {"neccessary", "necessary"},
    {"peice", "piece"},       {"realy", "really"},
    {"suprise", "surprise"},  {"tommorow", "tomorrow"},
    {"tomorow", "tomorrow"},  {"truely", "truly"},
    {"wierd", "weird"},       {"greatful", "grateful"},
    {"thankfull", "thankful"}, {"faithfull", "faithful"},
    {"forgivness", "forgiveness"}, {"rightous", "righteous"},
    {"diciple", "disciple"},  {"annointed", "anointed"},
};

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

// A word with a capital at its start and none after it ("Prayr").
bool IsInitialCapital(const QString& word) {
  if (word.isEmpty() || !word[0].isUpper()) return false;
  for (int i = 1; i < word.size(); ++i) {
    if (word[i].isUpper()) return false;
  }
  return true;
}

// The form the per-user lists are kept under: a capital at the start is
// lowered, so "Prayr" and "prayr" share their entries.
QString ListKey(const QString& word) {
  if (!IsInitialCapital(word)) return word;
  QString key = word;
  key[0] = key[0].toLower();
  return key;
}

// An answer of the lists for Word: with a capital at its start when Word
// has one.
QString LikeWord(const QString& word, const QString& answer) {
  if (answer.isEmpty() || !IsInitialCapital(word)) return answer;
  QString out = answer;
  out[0] = out[0].toUpper();
  return out;
}

// Two letters or more, every letter a capital ("NIV", "KJV's": a
// possessive ending does not count).
bool IsAllCapitals(const QString& word) {
  QStringView w(word);
  if (w.size() > 2 && IsApostrophe(w[w.size() - 2]) && w.back() == QLatin1Char('s')) w.chop(2);
  int letters = 0;
  for (QChar c : w) {
    if (!c.isLetter()) continue;
    if (!c.isUpper()) return false;
    ++letters;
  }
  return letters >= 2;
}

bool IsTokenPunctuation(QChar c) { return !c.isLetterOrNumber() && c != QLatin1Char('.'); }

// "e.g.", "i.e.,", "(U.S.A.)": groups of one to three letters, each
// followed by a full stop, at least two of them.
bool IsDottedAbbreviation(const QString& token) {
  int from = 0;
  int to = token.size();
  while (from < to && IsTokenPunctuation(token[from])) ++from;
  while (to > from && IsTokenPunctuation(token[to - 1])) --to;
  int groups = 0;
  int i = from;
  while (i < to) {
    int letters = 0;
    while (i < to && token[i].isLetter()) {
      ++letters;
      ++i;
    }
    if (letters == 0 || letters > 3 || i >= to || token[i] != QLatin1Char('.')) return false;
    ++groups;
    ++i;
  }
  return groups >= 2;
}

std::string Describe(const std::string& what, const std::string& path) { return "The " + what + " " + path; }

std::vector<QStringList> PairsToEntries(const std::vector<std::pair<QString, QString>>& pairs) {
  std::vector<QStringList> entries;
  entries.reserve(pairs.size());
  for (const auto& [word, replacement] : pairs) entries.push_back({word, replacement});
  return entries;
}

// Whether Field may stand in a per-user list's column Column.
bool GoodField(const QString& field, int column) {
  if (field.isEmpty() || field.size() > (column == 0 ? kMaxWordLength : kMaxReplacementLength)) return false;
  if (field != field.trimmed()) return false;
  for (QChar c : field) {
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      return false;
    if (column == 0 && c.isSpace()) return false;
  }
  return true;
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
    if (const QString token = text.mid(i, token_end - i); IsAddressToken(token) || IsDottedAbbreviation(token)) {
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
      if (!digits && !IsAllCapitals(text.mid(i, end - i))) words.push_back({i, end - i});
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
  const QByteArray bytes = file.read(std::min(file.size(), max_bytes) + 1);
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

std::vector<QStringList> ReadUserList(const std::string& path, int columns, qint64 max_bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) throw ESpellCheckError("Cannot read the list " + path);
  // The size is checked before reading and the read is bounded, so a file
  // that grows meanwhile costs no more memory.
  if (file.size() > max_bytes) throw ESpellCheckError(Describe("list", path) + " is too large");
  const QByteArray bytes = file.read(std::min(file.size(), max_bytes) + 1);
  if (bytes.size() > max_bytes) throw ESpellCheckError(Describe("list", path) + " is too large");
  if (bytes.contains('\0')) throw ESpellCheckError(Describe("list", path) + " is not a text file");
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decode(bytes);
  if (decode.hasError()) throw ESpellCheckError(Describe("list", path) + " is not UTF-8 text");
  std::vector<QStringList> entries;
  int line_number = 0;
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    ++line_number;
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty()) continue;
    QStringList fields;
    for (QStringView field : line.split(QLatin1Char('\t'))) fields.push_back(field.toString());
    bool good = fields.size() == columns;
    for (int c = 0; good && c < columns; ++c) good = GoodField(fields[c], c);
    if (!good) throw ESpellCheckError(Describe("list", path) + " is damaged at line " + std::to_string(line_number));
    entries.push_back(std::move(fields));
  }
  return entries;
}

std::string UserListBytes(const std::vector<QStringList>& entries) {
  std::string bytes;
  for (const QStringList& entry : entries) bytes += entry.join(QLatin1Char('\t')).toStdString() + "\n";
  return bytes;
}

void WriteUserList(const std::string& path, const std::vector<QStringList>& entries) {
  const std::string bytes = UserListBytes(entries);
  try {
    ForceFolders(FolderOf(path), 0700);
    SafeWriteFile(path, bytes);
  } catch (const Exception& e) {
    throw ESpellCheckError("Cannot save " + path + ": " + e.what());
  }
}

TSpellChecker::TSpellChecker(const TFiles& files) : custom_file_(files.CustomDictionary) {
  // Hunspell itself reports a missing file only on stderr, with an empty
  // dictionary; check first so the caller learns why spelling is off.
  for (const std::string* path : {&files.Affix, &files.Dictionary}) {
    if (!QFile::exists(QString::fromStdString(*path)))
      throw ESpellCheckError("The spelling dictionary " + *path + " is missing");
  }
  // The words hunspell takes beside its dictionary: the word list, then
  // the user's own.
  QStringList runtime_words;
  if (!files.ExtraWords.empty()) runtime_words = ReadWordList(files.ExtraWords, false);
  LoadCustom();
  runtime_words += custom_words_;
  LoadLists(files);
  // Hunspell takes a good part of a second of processor time to read its
  // dictionary, which would hold up the program's start: it reads it on a
  // thread of its own while the windows are made, and the first use waits.
  auto load = [affix = files.Affix, dictionary = files.Dictionary, runtime_words] {
    std::lock_guard<std::mutex> lock(DictionaryMutex());
    auto hunspell = std::make_unique<Hunspell>(affix.c_str(), dictionary.c_str());
    for (const QString& word : runtime_words) hunspell->add(Utf8(word));
    return hunspell;
  };
  try {
    loading_ = std::async(std::launch::async, load);
  } catch (const std::system_error&) {
    hunspell_ = load();
  }
}

TSpellChecker::~TSpellChecker() {
  try {
    Dictionary();
  } catch (...) {
    // A dictionary that failed to load has nothing to end.
  }
  std::lock_guard<std::mutex> lock(DictionaryMutex());
  hunspell_.reset();
}

Hunspell& TSpellChecker::Dictionary() const {
  if (!hunspell_) hunspell_ = loading_.get();
  return *hunspell_;
}

void TSpellChecker::LoadLists(const TFiles& files) {
  learning_file_ = files.LearningFile;
  if (!learning_file_.empty()) {
    try {
      for (QStringList& e : ReadUserList(learning_file_, 2)) {
        std::pair<QString, QString> pick{e[0], e[1]};
        std::erase(learned_, pick);
        learned_.push_back(std::move(pick));
      }
      if (learned_.size() > kMaxLearned) learned_.erase(learned_.begin(), learned_.end() - kMaxLearned);
    } catch (const ESpellCheckError& e) {
      learned_.clear();
      learning_error_ = e.what();
    }
  }
  auto_correct_file_ = files.AutoCorrectFile;
  if (!auto_correct_file_.empty()) {
    try {
      std::vector<QStringList> entries = ReadUserList(auto_correct_file_, 2);
      if (entries.size() > kMaxAutoCorrections)
        throw ESpellCheckError(Describe("auto-correct list", auto_correct_file_) + " holds too many entries");
      for (QStringList& e : entries) {
        if (auto_correct_index_.contains(e[0])) {
          // The later entry wins, as it would have on adding.
          std::erase_if(auto_correct_, [&](const auto& p) { return p.first == e[0]; });
        }
        auto_correct_index_[e[0]] = e[1];
        auto_correct_.emplace_back(e[0], e[1]);
      }
    } catch (const ESpellCheckError& e) {
      auto_correct_.clear();
      auto_correct_index_.clear();
      auto_correct_error_ = e.what();
    }
  }
}

TSpellChecker::TFiles TSpellChecker::DefaultFiles() {
  InitProgramResources();
  return {"/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic", ":/words/kjv-words.txt",
          DefaultCustomDictionary(), DefaultLearningFile(), DefaultAutoCorrectFile()};
}

std::string TSpellChecker::DefaultCustomDictionary() {
  return FolderOf(UserStoreFileName()) + SafeUserName() + ".adu";
}

std::string TSpellChecker::DefaultLearningFile() { return FolderOf(UserStoreFileName()) + SafeUserName() + "_sp.adl"; }

std::string TSpellChecker::DefaultAutoCorrectFile() { return FolderOf(UserStoreFileName()) + SafeUserName() + ".acl"; }

void TSpellChecker::AddRuntimeWord(const QString& word) { Dictionary().add(Utf8(word)); }

void TSpellChecker::LoadCustom() {
  if (custom_file_.empty()) return;
  try {
    for (const QStringList& e : ReadUserList(custom_file_, 1)) {
      if (!custom_words_.contains(e[0])) custom_words_.push_back(e[0]);
    }
  } catch (const ESpellCheckError& e) {
    custom_words_.clear();
    custom_error_ = e.what();
    return;
  }
}

void TSpellChecker::SaveCustom() const {
  if (custom_file_.empty()) throw ESpellCheckError("No custom dictionary is in use");
  if (!custom_error_.empty()) throw ESpellCheckError(custom_error_);
  std::vector<QStringList> entries;
  for (const QString& word : custom_words_) entries.push_back({word});
  WriteUserList(custom_file_, entries);
}

bool TSpellChecker::IsCorrect(const QString& word) const {
  if (word.isEmpty() || ignored_.contains(word) || ignored_.contains(ListKey(word))) return true;
  if (word.size() > kMaxWordLength) return false;
  if (Dictionary().spell(Utf8(word))) return true;
  // Hunspell already takes "Prayer" for "prayer"; the custom words it was
  // given at run time are matched here the same way.
  const QString key = ListKey(word);
  return key != word && Dictionary().spell(Utf8(key));
}

QStringList TSpellChecker::Suggestions(const QString& word) const {
  QStringList list;
  if (word.size() > kMaxWordLength) return list;
  const QString key = ListKey(word);
  for (auto it = learned_.rbegin(); it != learned_.rend() && list.size() < kMaxPicksOffered; ++it) {
    if (it->first == key && !list.contains(LikeWord(word, it->second))) list.push_back(LikeWord(word, it->second));
  }
  for (const std::string& s : Dictionary().suggest(Utf8(word))) {
    const QString suggestion = QString::fromStdString(s);
    if (!list.contains(suggestion)) list.push_back(suggestion);
  }
  return list;
}

void TSpellChecker::LearnSuggestion(const QString& word, const QString& replacement) {
  if (!GoodField(ListKey(word), 0) || !GoodField(replacement, 1)) return;
  std::pair<QString, QString> pick{ListKey(word), IsInitialCapital(word) ? ListKey(replacement) : replacement};
  std::erase(learned_, pick);
  learned_.push_back(std::move(pick));
  if (learned_.size() > kMaxLearned) learned_.erase(learned_.begin());
  if (learning_file_.empty()) return;
  std::string error = learning_error_;
  if (error.empty()) {
    try {
      WriteUserList(learning_file_, PairsToEntries(learned_));
      return;
    } catch (const ESpellCheckError& e) {
      error = e.what();
    }
  }
  if (learning_error_reported_) return;
  learning_error_reported_ = true;
  throw ESpellCheckError("Learned suggestions are kept for this session only. " + error);
}

QString TSpellChecker::AutoCorrection(const QString& word) const {
  if (word.isEmpty() || word.size() > kMaxWordLength) return {};
  if (auto it = auto_correct_index_.constFind(word); it != auto_correct_index_.constEnd()) return *it;
  const QString key = ListKey(word);
  if (auto it = auto_correct_index_.constFind(key); it != auto_correct_index_.constEnd()) return LikeWord(word, *it);
  const QByteArray latin = key.toUtf8();
  for (const auto& [typed, meant] : kBuiltInCorrections) {
    if (latin == typed) return LikeWord(word, QString::fromUtf8(meant));
  }
  return {};
}

void TSpellChecker::AddAutoCorrect(const QString& typed, const QString& meant) {
  // Kept under the lower-case form of a word with a capital at its start,
  // so that the correction applies with the capital and without it.
  const QString word = ListKey(typed);
  const QString correction = IsInitialCapital(typed) ? ListKey(meant) : meant;
  if (!GoodField(word, 0) || !GoodField(correction, 1) || word == correction) return;
  const bool known = auto_correct_index_.contains(word);
  if (!known && auto_correct_.size() >= kMaxAutoCorrections)
    throw ESpellCheckError(Describe("auto-correct list", auto_correct_file_) + " is full");
  // For this run in any case; kept in the file when it can be.
  std::erase_if(auto_correct_, [&](const auto& p) { return p.first == word; });
  auto_correct_.emplace_back(word, correction);
  auto_correct_index_[word] = correction;
  if (auto_correct_file_.empty()) return;
  if (!auto_correct_error_.empty())
    throw ESpellCheckError("The correction applies for this session only. " + auto_correct_error_);
  WriteUserList(auto_correct_file_, PairsToEntries(auto_correct_));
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
