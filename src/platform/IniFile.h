// Ini files with the rules of the Windows profile functions.
//
// An ini file is lines of 8-bit text (Windows-1252, kept as bytes):
//   [Section]        a section header; the name is the text between "[" and
//                    the first "]", trimmed
//   Key=Value        a key of the section above it; key and value trimmed,
//                    one pair of enclosing quotes ("..." or '...') removed
//   ;comment         a comment
// Sections and keys match without regard to case (ASCII and the Windows-1252
// letters). Lines may end in CRLF or LF. Any other line (text before the first
// section, a "[" without "]", a line without "=") is not understood and is
// kept byte for byte by every write; so are comments, blank lines and the
// line ending of every line. docs/formats/ini.md describes the format.
//
// When a section or key occurs twice, the first occurrence in the file is
// the one read and updated; DeleteKey and EraseSection remove all of them.
//
// Writes that would break the line structure are refused with
// EIniFileException: section names with a line break, NUL or "]"; keys with a
// line break, NUL or "=", or starting with "[" or ";"; values with a line break
// or NUL; and empty names. A value with leading or trailing blanks, or one
// enclosed in a pair of quotes, is written inside one more pair of quotes so
// that it reads back exactly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace orisonary {

ORISONARY_EXCEPTION(EIniFileException, Exception);

// The lines of one ini file, parsed once and edited in place.
class TIniDocument {
 public:
  TIniDocument() = default;
  // Never fails: what is not understood is kept as it is.
  explicit TIniDocument(std::string_view bytes);

  // The file's bytes: every line not edited is as it was read.
  std::string Bytes() const;

  bool SectionExists(std::string_view section) const;
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // Keys of the section in file order, each once.
  std::vector<std::string> Keys(std::string_view section) const;

  // Each returns whether the text changed. Set raises EIniFileException for
  // a name or value the format cannot hold (see the top of this header).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool Delete(std::string_view section, std::string_view key);
  bool Erase(std::string_view section);

 private:
  enum class Kind { kOther, kBlank, kComment, kSection, kKey };
  struct Line {
    std::string text;  // without its line ending
    std::string_view eol;  // "\r\n", "\n" or "" (last line without one); literals
    Kind kind = Kind::kOther;
    std::string name;      // trimmed section or key name
    size_t value_pos = 0;  // for keys: offset just past "="
  };

  static Line ParseLine(std::string text, std::string_view eol);
  // Calls fn(index) for every line inside a section matching Section.
  template <typename Fn>
  void ForEachLineOf(std::string_view section, Fn fn) const;
  std::optional<size_t> FindKey(std::string_view section, std::string_view key) const;
  std::string_view NewLineEnding() const;
  void InsertLine(size_t index, std::string text);

  std::vector<Line> lines_;
};

// An ini file on disk. Holds only the file name: every call reads the file
// anew, and every write that changes something replaces the whole file
// through a temporary file and a rename, so the file is never half written.
//
// A file that is missing reads as empty. A file that exists but cannot be
// read (not a regular file, no access, larger than 1 MiB) also reads as
// empty, and every write to it raises EIniFileException "Unable to write to
// <file>" without touching it, as does any failure to replace the file.
class TIniFile {
 public:
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return file_name_; }

  // The stored value, or nothing when the key is missing.
  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Decimal, or hexadecimal after "$" or "0x"; Default when the key is
  // missing or its value is not a 32-bit integer.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const;
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSection(std::string_view section) const;
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

 protected:
  // Every write leaves the file with this mode (0 keeps the file's mode; a
  // new file gets 0600).
  void SetFileMode(mode_t mode) { file_mode_ = mode; }

 private:
  struct Loaded {
    TIniDocument document;
    bool readable = true;
  };
  Loaded Load() const;
  // Loads, applies Edit and writes the file back when Edit reports a change.
  template <typename Edit>
  void Update(Edit edit);

  std::string file_name_;
  mode_t file_mode_ = 0;
};

}  // namespace orisonary
