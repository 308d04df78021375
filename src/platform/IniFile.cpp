/*
 * Keeps an ini file as a list of parsed lines, so that every edit rewrites only the lines it
 * touches and everything else round-trips byte for byte. TIniDocument splits the bytes into Line
 * records (text, line ending, kind, trimmed name, offset of the value), answers lookups through
 * ForEachLineOf and FindKey with Windows-1252 case folding, and Bytes joins the lines back up.
 * TIniFile holds no document: each read calls Load on the current file, and each write goes
 * through Update, which loads, edits and writes the file back only when the edit reports a change.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "platform/SafeFile.h"
#include "platform/SettingText.h"

namespace orisonary {

namespace {

// Main.ini and the per-user store hold a few kilobytes; anything this large
// is not one of ours and is not loaded (parsed, it costs up to about 80 bytes
// a line).
constexpr off_t kMaxIniFileSize = 1 << 20;

std::string WriteErrorText(const std::string& file) { return "Unable to write to " + file; }
std::string BadNameText(const char* what, std::string_view name) {
  return "Invalid ini file " + std::string(what) + " \"" + std::string(name) + "\"";
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }
// Both ends must be the same quote character, so a mixed pair like "x' is not enclosing, and the
// size check keeps a lone quote from counting as a pair.
bool HasEnclosingQuotes(std::string_view s) {
  return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back();
}

// Upper-case partner of a Windows-1252 letter: a-z, the accented letters
// E0..FE (not F7, the division sign) and the pairs 9A/8A, 9C/8C, 9E/8E, FF/9F.
unsigned char FoldCase(unsigned char c) {
  // Maps one byte to one byte, e.g. 'e' (0x65) to 0x45 and 0xE9 to 0xC9, so folded names always
  // keep their length.
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

// Keys needs a folded copy as its hash-set key, because unordered_set cannot compare names without
// regard to case.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The explicit length 3 puts the NUL into the set; a plain literal would end at the NUL.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

void CheckSectionName(std::string_view section) {
  // A "]" would end the header early, and the first "]" closes the name when the line is read
  // back.
  if (section.empty() || HasLineBreakOrNul(section) || section.find(']') != section.npos)
    throw EIniFileException(BadNameText("section name", section));
}

// The key is already trimmed, so its front is its first non-blank; a leading "[" or ";" would make
// ParseLine read the line as a section or a comment.
void CheckKeyName(std::string_view key) {
  if (key.empty() || HasLineBreakOrNul(key) || key.find('=') != key.npos || key.front() == '[' ||
      key.front() == ';')
    throw EIniFileException(BadNameText("key name", key));
}

// The text after "=" that reads back as Value.
std::string EncodeValue(std::string_view value) {
  if (HasLineBreakOrNul(value)) throw EIniFileException(BadNameText("value", value));
  // Blanks at either end would be trimmed on reading, and an enclosing pair would be stripped, so
  // both get one more pair: " a" is written as "" a"", and "x" in quotes is written inside a
  // second pair. An empty value is written as nothing and reads back empty.
  bool needs_quotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                         HasEnclosingQuotes(value));
  if (!needs_quotes) return std::string(value);
  return '"' + std::string(value) + '"';
}

std::string DecodeValue(std::string_view raw) {
  // Only one pair is removed and only after trimming; blanks inside the quotes survive.
  std::string_view v = Trim(raw);
  if (HasEnclosingQuotes(v)) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

// ---- TIniDocument ----------------------------------------------------------

TIniDocument::Line TIniDocument::ParseLine(std::string text, std::string_view eol) {
  Line line;
  line.text = std::move(text);
  line.eol = eol;
  std::string_view t = Trim(line.text);
  // Kinds are tried in this order, so a line starting with "[" but with no "]" stays kOther even
  // if it holds "=".
  if (t.empty()) {
    line.kind = Kind::kBlank;
  } else if (t.front() == ';') {
    line.kind = Kind::kComment;
  } else if (t.front() == '[') {
    size_t close = t.find(']');
    if (close != t.npos) {
      line.kind = Kind::kSection;
      line.name = std::string(Trim(t.substr(1, close - 1)));
    }
  } else if (size_t eq = line.text.find('='); eq != std::string::npos) {
    line.kind = Kind::kKey;
    line.name = std::string(Trim(std::string_view(line.text).substr(0, eq)));
    line.value_pos = eq + 1;
  }
  return line;
}

// Empty input gives no lines. A final "\n" does not add an empty last line, and a last line
// without one gets eol "": "a\r\nb" yields "a" with "\r\n" and "b" with "".
TIniDocument::TIniDocument(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    if (nl == bytes.npos) {
      lines_.push_back(ParseLine(std::string(bytes.substr(start)), ""));
      break;
    }
    // The nl > start check keeps an empty line from reading the byte before its own start.
    bool crlf = nl > start && bytes[nl - 1] == '\r';
    size_t end = crlf ? nl - 1 : nl;
    lines_.push_back(ParseLine(std::string(bytes.substr(start, end - start)), crlf ? "\r\n" : "\n"));
    start = nl + 1;
  }
}

std::string TIniDocument::Bytes() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

template <typename Fn>
void TIniDocument::ForEachLineOf(std::string_view section, Fn fn) const {
  // Lines before the first header belong to no section. A later header with the same name turns
  // inside back on, so every line of every duplicate is visited; header lines themselves are never
  // passed to fn.
  bool inside = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::kSection)
      inside = SameName(lines_[i].name, section);
    else if (inside)
      fn(i);
  }
}

std::optional<size_t> TIniDocument::FindKey(std::string_view section, std::string_view key) const {
  std::optional<size_t> found;
  ForEachLineOf(Trim(section), [&](size_t i) {
    // Only the first match is kept. The key is compared as given, so callers trim it first.
    if (!found && lines_[i].kind == Kind::kKey && SameName(lines_[i].name, key)) found = i;
  });
  return found;
}

bool TIniDocument::SectionExists(std::string_view section) const {
  section = Trim(section);
  for (const Line& line : lines_)
    if (line.kind == Kind::kSection && SameName(line.name, section)) return true;
  return false;
}

std::optional<std::string> TIniDocument::Value(std::string_view section, std::string_view key) const {
  key = Trim(key);
  // A trimmed empty key never matches, even though ParseLine can give a key line an empty name.
  if (key.empty()) return std::nullopt;
  std::optional<size_t> i = FindKey(section, key);
  if (!i) return std::nullopt;
  const Line& line = lines_[*i];
  return DecodeValue(std::string_view(line.text).substr(line.value_pos));
}

std::vector<std::string> TIniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;  // folded names
  ForEachLineOf(Trim(section), [&](size_t i) {
    const std::string& name = lines_[i].name;
    // The first spelling in file order is kept; later ones that fold the same are skipped, as are
    // empty names.
    if (lines_[i].kind == Kind::kKey && !name.empty() && seen.insert(Folded(name)).second) keys.push_back(name);
  });
  return keys;
}

// New lines take the ending the file already uses; a new file gets CRLF, the
// ending of the files the program has always kept.
std::string_view TIniDocument::NewLineEnding() const {
  for (const Line& line : lines_)
    if (!line.eol.empty()) return line.eol;
  return "\r\n";
}

void TIniDocument::InsertLine(size_t index, std::string text) {
  std::string_view eol = NewLineEnding();
  // When the line before is the file's last line and has no ending, it gets one; otherwise the new
  // text would join onto it. Index must be at most the line count.
  if (index > 0 && lines_[index - 1].eol.empty()) lines_[index - 1].eol = eol;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), ParseLine(std::move(text), eol));
}

bool TIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  CheckSectionName(section);
  CheckKeyName(key);
  // The checks and the encoding run before any change, so a refused name or value leaves the
  // document untouched.
  std::string encoded = EncodeValue(value);

  if (std::optional<size_t> i = FindKey(section, key)) {
    Line& line = lines_[*i];
    // A line that already reads as Value stays as it is, quotes and all.
    if (DecodeValue(std::string_view(line.text).substr(line.value_pos)) == value) return false;
    // Keep the key as the file spells it and the blanks after "=".
    size_t keep = line.value_pos;
    while (keep < line.text.size() && (line.text[keep] == ' ' || line.text[keep] == '\t')) ++keep;
    // For "Name = old", keep covers "Name = " and the encoded value is appended. Reparsing keeps
    // the line a key with the right value_pos.
    line = ParseLine(line.text.substr(0, keep) + encoded, line.eol);
    return true;
  }

  std::string key_line = std::string(key) + "=" + encoded;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Only the first header with a matching name receives the new key.
    if (lines_[i].kind != Kind::kSection || !SameName(lines_[i].name, section)) continue;
    // After the section's last line that is not blank, so that blank lines
    // separating it from the next section stay where they are.
    size_t last = i;
    // Comments and lines not understood count as part of the section; only blank lines are passed
    // over.
    for (size_t j = i + 1; j < lines_.size() && lines_[j].kind != Kind::kSection; ++j)
      if (lines_[j].kind != Kind::kBlank) last = j;
    InsertLine(last + 1, std::move(key_line));
    return true;
  }
  std::string header;
  header.reserve(section.size() + 2);
  header.append(1, '[').append(section).append(1, ']');
  // A missing section is appended at the end, its header first, then the key.
  InsertLine(lines_.size(), std::move(header));
  InsertLine(lines_.size(), std::move(key_line));
  return true;
}

bool TIniDocument::Delete(std::string_view section, std::string_view key) {
  key = Trim(key);
  std::vector<bool> drop(lines_.size(), false);
  bool any = false;
  ForEachLineOf(Trim(section), [&](size_t i) {
    // An empty key deletes nothing; matching keys in every duplicate section are removed.
    if (lines_[i].kind == Kind::kKey && !key.empty() && SameName(lines_[i].name, key)) drop[i] = any = true;
  });
  if (!any) return false;
  std::vector<Line> kept;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(lines_[i]));
  lines_ = std::move(kept);
  return true;
}

bool TIniDocument::Erase(std::string_view section) {
  section = Trim(section);
  std::vector<Line> kept;
  bool inside = false, any = false;
  for (Line& line : lines_) {
    // The kind is tested before inside is used, so the header itself is dropped along with its
    // lines, up to the next header with another name. Any reports whether a header was found, even
    // an empty one.
    if (line.kind == Kind::kSection) inside = SameName(line.name, section);
    if (inside)
      any = true;
    else
      kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  return any;
}

// ---- TIniFile --------------------------------------------------------------

TIniFile::Loaded TIniFile::Load() const {
  Loaded result;
  // O_NONBLOCK: a FIFO in the file's place must not hang the caller; it is
  // then refused below as not a regular file.
  int fd = ::open(file_name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is readable and loads as an empty document; any other open failure marks the
    // file unreadable.
    result.readable = errno == ENOENT;
    return result;
  }
  struct stat st {};
  std::string bytes;
  // The size and type come from the open descriptor, so they describe the file that is actually
  // read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIniFileSize;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A read error makes the file unreadable; its partial bytes are still trimmed but never
      // parsed.
      if (n < 0) ok = false;
      if (n <= 0) break;  // at 0 the file was cut short meanwhile: keep what is there
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  result.readable = ok;
  if (ok) result.document = TIniDocument(bytes);
  return result;
}

template <typename Edit>
void TIniFile::Update(Edit edit) {
  // The edit runs on the file as it is on disk now, not on a copy from an earlier call.
  Loaded loaded = Load();
  if (!loaded.readable) throw EIniFileException(WriteErrorText(file_name_));
  // An unchanged document leaves the file untouched, so its mode is not applied either.
  if (!edit(loaded.document)) return;
  try {
    TSafeFileWriter writer(file_name_);
    writer.Stream().WriteString(loaded.document.Bytes());
    if (file_mode_ != 0) {
      // The writer gives the new file the mode of the one it replaces.
      ::fchmod(dynamic_cast<TFileStream&>(writer.Stream()).Handle(), file_mode_);
      ::chmod(file_name_.c_str(), file_mode_);
    }
    // Commit comes only after the text and the mode have been written; any Exception before or
    // during it becomes the single "Unable to write to" error.
    writer.Commit();
  } catch (const Exception&) {
    throw EIniFileException(WriteErrorText(file_name_));
  }
}

std::optional<std::string> TIniFile::ReadValue(std::string_view section, std::string_view key) const {
  // Readability is ignored here: an unreadable file reads as empty, as the header states.
  return Load().document.Value(section, key);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  std::optional<std::string> value = ReadValue(section, key);
  return value ? *value : std::string(default_value);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Update([&](TIniDocument& d) { return d.Set(section, key, value); });
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t default_value) const {
  std::optional<std::string> text = ReadValue(section, key);
  int32_t value;
  // A value that TryStrToInt rejects gives the default, just as a missing key does.
  return text && TryStrToInt(*text, value) ? value : default_value;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  // std::to_string writes plain decimal, e.g. -5 as "-5", which ReadInteger reads back.
  WriteString(section, key, std::to_string(value));
}

bool TIniFile::SectionExists(std::string_view section) const {
  return Load().document.SectionExists(section);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return ReadValue(section, key).has_value();
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  return Load().document.Keys(section);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  // Passing the key untrimmed is fine because Delete trims it itself.
  Update([&](TIniDocument& d) { return d.Delete(section, key); });
}

void TIniFile::EraseSection(std::string_view section) {
  Update([&](TIniDocument& d) { return d.Erase(section); });
}

}  // namespace orisonary
