/*
 * Checks the settings-file layer at two levels: TIniDocument, which parses a byte string, looks up
 * sections and keys without regard to case and rewrites only the lines a write touches, and
 * TIniFile, which applies the same rules to a file on disk. Most document tests build a fresh
 * TIniDocument from the shared sample text, so no case sees another's writes. They compare Bytes()
 * with the sample after Replace has swapped one substring. The disk tests run in a throwaway
 * SettingsFolders folder and expect unusable paths to give defaults on reads and exceptions on
 * writes, with no leftover files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "settings_env.h"

using namespace orisonary;
using namespace orisonary::testing;
using namespace std::string_literals;

namespace {

// A Main.ini as the Windows profile functions and a text editor leave it:
// CRLF, a comment, blank lines, one section written in two letter cases,
// blanks and quotes around a value, Windows-1252 letters.
const std::string kWindowsIni =
    "; Orisonary settings\r\n"
    "[PANELS]\r\n"
    "PICTURE=MARBLE\r\n"
    "COLOR=clSilver\r\n"
    "\r\n"
    "[Midi]\r\n"
    "ENABLED=TRUE\r\n"
    "\r\n"
    "[MIDI]\r\n"
    "SELECTION=503\r\n"
    "\r\n"
    "[Report]\r\n"
    "GridLines=False\r\n"
    "  WordWrap =  \"TRUE\"  \r\n"
    "[Splitter]\r\n"
    "MP8WIDTH=312\r\n"
    "Color=$00FF8000\r\n"
    "[Names]\r\n"
    "Caf\xE9=cr\xE8me\r\n";

// Swaps only the first occurrence. When from is absent, the failure names it before replace throws
// std::out_of_range on the npos position, so a mistyped expectation can't quietly equal the
// unchanged sample.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// One lookup and its expected answer; nullopt means Value must report the key as absent, which is
// not the same as an empty string.
struct ReadCase {
  const char* section;
  const char* key;
  std::optional<std::string> value;
};

TEST(IniDocument, ReadsAWindowsWrittenFile) {
  TIniDocument ini(kWindowsIni);
  // The last five rows expect no value: a missing key, a missing section, an empty key, an empty
  // section, and the comment's text used as a key. Comment lines are never parsed as pairs.
  const ReadCase cases[] = {
      {"PANELS", "PICTURE", "MARBLE"},
      {"panels", "picture", "MARBLE"},
      {"MIDI", "enabled", "TRUE"},       // "Midi" and "MIDI" are one section
      {"Midi", "SELECTION", "503"},
      {"Report", "Gridlines", "False"},  // the key is stored as GridLines
      {"report", "WORDWRAP", "TRUE"},    // blanks trimmed, one pair of quotes removed
      {" Splitter ", " Color ", "$00FF8000"},
      {"NAMES", "CAF\xC9", "cr\xE8me"},  // Windows-1252 letters fold too
      {"Report", "Missing", std::nullopt},
      {"Missing", "PICTURE", std::nullopt},
      {"PANELS", "", std::nullopt},
      {"", "PICTURE", std::nullopt},
      {"PANELS", "; Orisonary settings", std::nullopt},
  };
  for (const ReadCase& c : cases)
    EXPECT_EQ(ini.Value(c.section, c.key), c.value) << c.section << "/" << c.key;
  EXPECT_TRUE(ini.SectionExists("midi"));
  // The comment is the first line of the file, yet its text never becomes a section name.
  EXPECT_FALSE(ini.SectionExists("Orisonary settings"));
  // Keys merges both headers of the section in file order and keeps each key's stored spelling.
  EXPECT_EQ(ini.Keys("midi"), (std::vector<std::string>{"ENABLED", "SELECTION"}));
  // Reading alone leaves the bytes identical, CRLF endings and blank lines included.
  EXPECT_EQ(ini.Bytes(), kWindowsIni);
}

struct WriteCase {
  const char* section;
  const char* key;
  const char* value;
  std::string expected;  // the whole file after the write
};

TEST(IniDocument, AWriteChangesOneLineAndKeepsTheRest) {
  // The Report row inserts right after the padded WordWrap line because [Splitter] follows with no
  // blank line. The MIDI row shows that a new key in a twice-headed section goes under its first
  // header, [Midi].
  const WriteCase cases[] = {
      {"Splitter", "MP8WIDTH", "400", Replace(kWindowsIni, "MP8WIDTH=312", "MP8WIDTH=400")},
      // The key keeps its spelling and the blanks around "=".
      {"REPORT", "wordwrap", "False", Replace(kWindowsIni, "  WordWrap =  \"TRUE\"  ", "  WordWrap =  False")},
      {"midi", "Selection", "505", Replace(kWindowsIni, "SELECTION=503", "SELECTION=505")},
      // A new key goes after the last line of its section, before the blank
      // line that separates it from the next one.
      {"Panels", "Extra", "1", Replace(kWindowsIni, "COLOR=clSilver\r\n", "COLOR=clSilver\r\nExtra=1\r\n")},
      {"Report", "Zoom", "65",
       Replace(kWindowsIni, "\"TRUE\"  \r\n", "\"TRUE\"  \r\nZoom=65\r\n")},
      {"MIDI", "New", "x", Replace(kWindowsIni, "ENABLED=TRUE\r\n", "ENABLED=TRUE\r\nNew=x\r\n")},
      // A new section goes at the end.
      {"Backup", "Date", "2026-12-14", kWindowsIni + "[Backup]\r\nDate=2026-12-14\r\n"},
  };
  for (const WriteCase& c : cases) {
    // A fresh document per case, so each expected text differs from the sample by this one write
    // only.
    TIniDocument ini(kWindowsIni);
    EXPECT_TRUE(ini.Set(c.section, c.key, c.value));
    EXPECT_EQ(ini.Bytes(), c.expected) << c.section << "/" << c.key;
    // The value reads back through the same document without reparsing its bytes.
    EXPECT_EQ(ini.Value(c.section, c.key), c.value);
  }
}

TEST(IniDocument, WritingTheSameValueChangesNothing) {
  TIniDocument ini(kWindowsIni);
  // Set reports false when the stored value already matches. The WordWrap line matches even though
  // its value is padded and quoted, so the comparison is made after trimming and unquoting.
  EXPECT_FALSE(ini.Set("Splitter", "MP8WIDTH", "312"));
  EXPECT_FALSE(ini.Set("report", "WordWrap", "TRUE"));
  EXPECT_EQ(ini.Bytes(), kWindowsIni);
}

TEST(IniDocument, NewLinesTakeTheFilesLineEnding) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", "[A]\r\nk=v\r\n"},  // a new file gets CRLF
      {"[A]\nx=1\n", "[A]\nx=1\nk=v\n"},
      {"[A]\nx=1", "[A]\nx=1\nk=v\n"},  // a last line without an ending gets one
      {"[A]", "[A]\r\nk=v\r\n"},
      {"[B]\r\ny=2", "[B]\r\ny=2\r\n[A]\r\nk=v\r\n"},
      {"[A]\r\nx=1\nz=3\r\n", "[A]\r\nx=1\nz=3\r\nk=v\r\n"},  // mixed: each line keeps its own
  };
  for (const Case& c : cases) {
    TIniDocument ini(c.before);
    ini.Set("A", "k", "v");
    EXPECT_EQ(ini.Bytes(), c.after) << c.before;
  }
}

TEST(IniDocument, EveryValueReadsBackExactlyAndInjectsNothing) {
  // Reading trims blanks and strips one pair of quotes, so Set has to store values such as " lead"
  // or "\"quoted\"" in a form that rereads as the input.
  const std::string values[] = {"",       " lead",  "trail ",     "\"quoted\"", "'single'", "\"half",
                                "a=b=c",  "[Evil]", "; comment", "\tTab\t",    "\"",       "x\"y\"",
                                "\xE9t\xE9 \x80", "  \"both\"  "};
  for (const std::string& value : values) {
    TIniDocument ini("[A]\r\nother=1\r\n");
    ini.Set("A", "k", value);
    TIniDocument reread(ini.Bytes());
    EXPECT_EQ(reread.Value("A", "k"), value) << value;
    // Keys and SectionExists prove that values like "[Evil]" or "a=b=c" stayed inside the single k
    // line, after the existing key.
    EXPECT_EQ(reread.Keys("A"), (std::vector<std::string>{"other", "k"})) << value;
    EXPECT_FALSE(reread.SectionExists("Evil"));
  }
}

TEST(IniDocument, RefusesNamesAndValuesThatWouldBreakTheLines) {
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"A\r\nB", "k", "v"}, {"A]B", "k", "v"},  {"", "k", "v"},          {"  ", "k", "v"},
      {"A", "k\n", "v"},    {"A", "a=b", "v"},  {"A", "[k", "v"},        {"A", ";k", "v"},
      {"A", "", "v"},       {"A", "k", "v\r\n[B]\r\nx=1"},              {"A", "k", "v\rw"},
      {"A", "k", std::string("v\0w", 3)},       {"A", std::string("k\0", 2), "v"},
  };
  for (const Case& c : cases) {
    TIniDocument ini(kWindowsIni);
    EXPECT_THROW(ini.Set(c.section, c.key, c.value), EIniFileException) << c.section << "/" << c.key;
    // A refused Set must leave the document byte for byte as it was.
    EXPECT_EQ(ini.Bytes(), kWindowsIni);
  }
}

TEST(IniDocument, KeepsLinesItDoesNotUnderstand) {
  // The s suffix keeps the embedded NUL, so the string runs to its end and does not stop at the
  // binary line.
  const std::string damaged =
      "garbage before any section\r\n"
      "[Open\r\n"
      "\x01\x02\xFF\xFE binary\0 bytes\r\n"
      "[A]\r\n"
      "no equals sign here\r\n"
      "x=1\r\n"
      "=value without key\r\n"
      "\r\r\n"
      "lone\rcarriage=return\r\n"s;
  TIniDocument ini(damaged);
  // Lines with no meaning as a header or pair are kept verbatim, and so are bytes before the first
  // section.
  EXPECT_EQ(ini.Bytes(), damaged);
  EXPECT_EQ(ini.Value("A", "x"), "1");
  // A lone CR is not a line break; it stays part of the key.
  EXPECT_EQ(ini.Value("A", "lone\rcarriage"), "return");
  EXPECT_EQ(ini.Keys("A"), (std::vector<std::string>{"x", "lone\rcarriage"}));
  // "[Open" lacks its closing bracket, so it is not a header.
  EXPECT_FALSE(ini.SectionExists("Open"));

  ini.Set("A", "y", "2");
  ini.Set("A", "x", "3");
  // y=2 goes after the last line of [A], the lone-CR line; x is rewritten in place.
  EXPECT_EQ(ini.Bytes(), Replace(Replace(damaged, "x=1", "x=3"), "return\r\n", "return\r\ny=2\r\n"));
}

TEST(IniDocument, DeleteAndEraseRemoveEveryOccurrence) {
  TIniDocument ini("[A]\nk=1\n[a]\nK=2\nj=3\n[B]\nk=4\n");
  EXPECT_EQ(ini.Value("A", "k"), "1");
  // Delete removes the key under every header of the merged section and in every case of its
  // spelling, here both k=1 and K=2.
  EXPECT_TRUE(ini.Delete("a", "k"));
  // The emptied headers stay; only the key lines go.
  EXPECT_EQ(ini.Bytes(), "[A]\n[a]\nj=3\n[B]\nk=4\n");
  // False means nothing was removed.
  EXPECT_FALSE(ini.Delete("A", "k"));
  // Erase drops both headers of the section together with their lines.
  EXPECT_TRUE(ini.Erase("A"));
  EXPECT_EQ(ini.Bytes(), "[B]\nk=4\n");
  EXPECT_FALSE(ini.Erase("A"));
}

// ---- on disk ----------------------------------------------------------------

class IniFileOnDisk : public SettingsFolders {};

TEST_F(IniFileOnDisk, AWindowsFileSurvivesAWrite) {
  WriteFileBytes(MainIni(), kWindowsIni);
  TIniFile ini(MainIni());
  ini.WriteString("Splitter", "MP8WIDTH", "400");
  // A negative integer is written in decimal, in a new section appended with the file's CRLF.
  ini.WriteInteger("Backup", "Count", -7);
  EXPECT_EQ(ReadFileBytes(MainIni()),
            Replace(kWindowsIni, "MP8WIDTH=312", "MP8WIDTH=400") + "[Backup]\r\nCount=-7\r\n");
  EXPECT_EQ(ini.ReadInteger("backup", "count", 0), -7);
}

// No caching: each call rereads the file, so a file created or changed after construction is seen
// at once.
TEST_F(IniFileOnDisk, EveryCallReadsTheFileAnew) {
  TIniFile ini(MainIni());
  EXPECT_EQ(ini.ReadString("A", "k", "default"), "default");
  WriteFileBytes(MainIni(), "[A]\nk=first\n");
  EXPECT_EQ(ini.ReadString("A", "k", "default"), "first");
  WriteFileBytes(MainIni(), "[A]\nk=second\n");
  EXPECT_EQ(ini.ReadString("a", "K", "default"), "second");
  EXPECT_TRUE(ini.ValueExists("A", "k"));
  EXPECT_TRUE(ini.SectionExists("a"));
  EXPECT_EQ(ini.ReadSection("A"), std::vector<std::string>{"k"});
  ini.DeleteKey("A", "K");
  EXPECT_FALSE(ini.ValueExists("A", "k"));
  ini.EraseSection("a");
  EXPECT_FALSE(ini.SectionExists("A"));
}

TEST_F(IniFileOnDisk, ReadsIntegersInThePlatformsForms) {
  // Expected forms: decimal, $ hex and 0x hex are accepted, and surrounding blanks are trimmed.
  // Trailing letters, an empty value and 2147483648, one past the int32 maximum, give the default.
  // $FFFFFFFF wraps to -1.
  WriteFileBytes(MainIni(), "[N]\na=42\nb=-5\nc=$10\nd=0x1F\ne=12a\nf=\ng=2147483648\nh=$FFFFFFFF\ni= 7 \n");
  TIniFile ini(MainIni());
  const std::pair<const char*, int32_t> cases[] = {{"a", 42},  {"b", -5}, {"c", 16},  {"d", 31},   {"e", 99},
                                                   {"f", 99},  {"g", 99}, {"h", -1},  {"i", 7},    {"z", 99}};
  for (const auto& [key, expected] : cases) EXPECT_EQ(ini.ReadInteger("N", key, 99), expected) << key;
}

TEST_F(IniFileOnDisk, AnUnchangedValueLeavesTheFileAlone) {
  WriteFileBytes(MainIni(), "[A]\nk=v\n");
  struct stat before {}, after {};
  ::stat(MainIni().c_str(), &before);
  TIniFile(MainIni()).WriteString("a", "K", "v");
  ::stat(MainIni().c_str(), &after);
  // The same inode shows the file was not replaced by a new one when the value was unchanged.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(IniFileOnDisk, AFileThatCannotBeReadGivesDefaultsAndIsNeverOverwritten) {
  // A folder or a FIFO in the file's place, and a file too large to be one
  // of ours.
  std::filesystem::create_directory(MainIni());
  TIniFile folder(MainIni());
  EXPECT_EQ(folder.ReadString("A", "k", "default"), "default");
  EXPECT_FALSE(folder.SectionExists("A"));
  EXPECT_THROW(folder.WriteString("A", "k", "v"), EIniFileException);
  EXPECT_TRUE(std::filesystem::is_directory(MainIni()));

  std::string fifo = home_ + "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO must not block the read; it is treated as unreadable.
  EXPECT_EQ(TIniFile(fifo).ReadString("A", "k", "default"), "default");  // and no hang
  EXPECT_THROW(TIniFile(fifo).WriteString("A", "k", "v"), EIniFileException);

  std::string big_name = home_ + "big.ini";
  // 2 << 20 is 2097152 bytes of ';' after the header, large enough that the whole file is treated
  // as unreadable, so even its k=v gives the default.
  std::string big = "[A]\nk=v\n" + std::string(2 << 20, ';');
  WriteFileBytes(big_name, big);
  TIniFile large(big_name);
  EXPECT_EQ(large.ReadString("A", "k", "default"), "default");
  try {
    large.WriteString("A", "k", "w");
    ADD_FAILURE() << "write to an unreadable file succeeded";
  } catch (const EIniFileException& e) {
    // The message names the full path.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + big_name);
  }
  EXPECT_THROW(large.DeleteKey("A", "k"), EIniFileException);
  // A refused write or delete leaves the large file's bytes exactly as they were.
  EXPECT_EQ(ReadFileBytes(big_name), big);
}

TEST_F(IniFileOnDisk, AFailedWriteLeavesNoTraces) {
  // The parent folder doesn't exist, so the write can't create the file.
  TIniFile ini(home_ + "missing-folder/Main.ini");
  EXPECT_THROW(ini.WriteString("A", "k", "v"), EIniFileException);
  EXPECT_THROW(TIniFile(MainIni()).WriteString("A", "k", "line\nbreak"), EIniFileException);
  // Neither failure leaves a partial or temporary file in the program folder.
  EXPECT_TRUE(std::filesystem::is_empty(home_));
}

}  // namespace
