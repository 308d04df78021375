// The per-user lists of spelling: learned suggestions, the auto-correct
// list and the custom dictionary, with their files; and the words spelling
// lets pass because of their capitals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/SpellChecker.h"
#include "spell_test_support.h"

namespace orisonary {
namespace {

using spelltest::ReadAll;
using spelltest::WriteAll;

// Uses the shared fixture as it is: a fresh temporary folder for each test, in which no per-user
// file exists yet.
class SpellListsTest : public spelltest::SpellFolderTest {};

// Upper-cases only the first character and leaves an empty word empty; this is the form a learned
// pick takes when the word is typed with a first capital.
QString LikeFirstCapital(QString word) {
  if (!word.isEmpty()) word[0] = word[0].toUpper();
  return word;
}

TEST_F(SpellListsTest, APickedSuggestionIsOfferedFirstNowAndAfterARestart) {
  QStringList before;
  QString pick;
  {
    TSpellChecker checker(Files());
    before = checker.Suggestions("prayr");
    // At least three suggestions are needed so that a pick from third place can be seen to move to
    // the front.
    ASSERT_GE(before.size(), 3) << before.join(", ").toStdString();
    pick = before[2];
    checker.LearnSuggestion("prayr", pick);
    const QStringList now = checker.Suggestions("prayr");
    ASSERT_FALSE(now.isEmpty());
    EXPECT_EQ(now[0], pick);
    // The pick is moved to the front, not added again, so it appears once.
    EXPECT_EQ(now.count(pick), 1) << "the pick is offered twice";
    EXPECT_TRUE(now.contains(before[0]));
    // A second pick for the same word comes first, the older one after it.
    checker.LearnSuggestion("prayr", before[1]);
    EXPECT_EQ(checker.Suggestions("prayr").mid(0, 2), (QStringList{before[1], pick}));
    // With a capital at its start the word shares what was learned.
    EXPECT_EQ(checker.Suggestions("Prayr").value(0), LikeFirstCapital(before[1]));
  }
  // The learning file has one line per pick, the word and the pick split by a tab, oldest first;
  // the last line is the pick offered first.
  EXPECT_EQ(ReadAll(folder_ + "me_sp.adl"), "prayr\t" + pick.toStdString() + "\nprayr\t" + before[1].toStdString() + "\n");
  TSpellChecker again(Files());
  EXPECT_TRUE(again.LearningLoadError().empty()) << again.LearningLoadError();
  // After a restart the order read from the file is the same, with the last line first.
  EXPECT_EQ(again.Suggestions("prayr").mid(0, 2), (QStringList{before[1], pick}));
  // Picking the older one again makes it the newest.
  again.LearnSuggestion("prayr", pick);
  EXPECT_EQ(again.Suggestions("prayr").value(0), pick);
  // Picking a pair again moves its line to the end of the file instead of adding a second line.
  EXPECT_EQ(ReadAll(folder_ + "me_sp.adl"), "prayr\t" + before[1].toStdString() + "\nprayr\t" + pick.toStdString() + "\n");
}

TEST_F(SpellListsTest, TheOldestPicksGiveWayWhenTheLearningFileIsFull) {
  std::string bytes;
  // The file is filled to kMaxLearned lines, w0 first, each a valid pair with the pick x.
  for (size_t i = 0; i < TSpellChecker::kMaxLearned; ++i) bytes += "w" + std::to_string(i) + "\tx\n";
  WriteAll(folder_ + "me_sp.adl", bytes);
  TSpellChecker checker(Files());
  ASSERT_TRUE(checker.LearningLoadError().empty()) << checker.LearningLoadError();
  // One more pick drops the oldest line, w0, so the file starts with w1 and ends with the new
  // pair.
  checker.LearnSuggestion("prayr", "prayer");
  const std::string kept = ReadAll(folder_ + "me_sp.adl");
  // rfind starting from position 0 can only match at the start, so it tests whether the file
  // begins with the given text.
  EXPECT_EQ(kept.rfind("w0\t", 0), std::string::npos) << "the oldest pick is still there";
  EXPECT_EQ(kept.rfind("w1\tx\n", 0), 0u);
  EXPECT_TRUE(kept.ends_with("prayr\tprayer\n"));
}

TEST_F(SpellListsTest, AutoCorrectionsComeFromTheUsersListThenTheBuiltInOne) {
  {
    TSpellChecker checker(Files());
    // These come from the built-in list. A first capital in the typed word carries over to the
    // correction, and a correction may contain a blank.
    EXPECT_EQ(checker.AutoCorrection("teh"), "the");
    EXPECT_EQ(checker.AutoCorrection("Teh"), "The");
    EXPECT_EQ(checker.AutoCorrection("recieve"), "receive");
    EXPECT_EQ(checker.AutoCorrection("alot"), "a lot");
    // A null QString means no correction: for a correct word, a word in capitals, and a word in
    // neither list.
    EXPECT_TRUE(checker.AutoCorrection("the").isNull());
    EXPECT_TRUE(checker.AutoCorrection("TEH").isNull()) << "a word in capitals is left alone";
    EXPECT_TRUE(checker.AutoCorrection("prayr").isNull());
    checker.AddAutoCorrect("prayr", "prayer");
    checker.AddAutoCorrect("teh", "ten");  // the user's list wins over the built-in one
    checker.AddAutoCorrect("ps", QString::fromUtf8("Psalm \u00e9"));
    checker.AddAutoCorrect("Prayr", "Prayers");  // a second entry for a word replaces the first
    // The entry added as "Prayr" is stored for the lower-case word, so "prayr" gets "prayers" and
    // the capitalised form gets "Prayers".
    EXPECT_EQ(checker.AutoCorrection("prayr"), "prayers");
    EXPECT_EQ(checker.AutoCorrection("Prayr"), "Prayers");
    EXPECT_EQ(checker.AutoCorrection("teh"), "ten");
  }
  // The file holds only the user's entries, tab-separated, one per line. Replacing "prayr" moved
  // it to the end: added as prayr, teh, ps, it is written as teh, ps, prayr, in lower case, with
  // the non-ASCII correction in UTF-8.
  EXPECT_EQ(ReadAll(folder_ + "me.acl"), "teh\tten\nps\tPsalm \xc3\xa9\nprayr\tprayers\n");
  TSpellChecker again(Files());
  EXPECT_TRUE(again.AutoCorrectLoadError().empty()) << again.AutoCorrectLoadError();
  EXPECT_EQ(again.AutoCorrection("ps"), QString::fromUtf8("Psalm \u00e9"));
  EXPECT_EQ(again.AutoCorrection("prayr"), "prayers");
  // Only the three user entries are listed, not the built-in ones.
  EXPECT_EQ(again.UserAutoCorrections().size(), 3u);
}

TEST_F(SpellListsTest, ListEntriesThatCouldNotBeReadBackAreNotTaken) {
  TSpellChecker checker(Files());
  // Each of these would break the one-pair-per-line, tab-separated file or is refused for length,
  // so it is dropped without an exception: a word with a blank, a tab or line break in the
  // correction, an empty word, and a word of 65 characters.
  checker.AddAutoCorrect("two words", "x");
  checker.AddAutoCorrect("tab", "a\tb");
  checker.AddAutoCorrect("line", "a\nb");
  checker.AddAutoCorrect("", "x");
  checker.AddAutoCorrect(QString(65, 'a'), "x");
  // A pick containing a line break is dropped in the same way.
  checker.LearnSuggestion("prayr", "a\nb");
  EXPECT_TRUE(checker.UserAutoCorrections().empty());
  // Nothing valid was added, so neither file is created.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "me.acl"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "me_sp.adl"));
}

TEST_F(SpellListsTest, ACapitalAtTheStartOfAWordNeverMakesItDoubtful) {
  TSpellChecker checker(Files());
  // A word with only its first letter capitalised passes when its lower-case form passes, whether
  // from the dictionary, the custom list or the ignore-all list.
  for (const char* word : {"Prayer", "Thee", "Unto", "Lovingkindness"}) EXPECT_TRUE(checker.IsCorrect(word)) << word;
  checker.AddToCustom("orisonary");
  EXPECT_TRUE(checker.IsCorrect("Orisonary"));
  checker.IgnoreAll("glorb");
  EXPECT_TRUE(checker.IsCorrect("Glorb"));
  EXPECT_FALSE(checker.IsCorrect("Prayr"));
  EXPECT_FALSE(checker.IsCorrect("pRayer")) << "only a capital at the start is allowed";
}

// ---- damaged and hostile files ----

struct BadListCase {
  const char* Name;
  std::string Bytes;
};

// Each case is one damaged file. (4 << 20) + 1 is one byte over 4 MiB. The binary case contains a
// NUL byte, so its length of 14 is given to keep the bytes after it. The last case shows that one
// bad line spoils the whole file, even after a good one.
std::vector<BadListCase> BadLists() {
  return {
      {"too large", std::string((4 << 20) + 1, 'a')},
      {"binary", std::string("prayr\tpra\0yer\n", 14)},
      {"not UTF-8", "prayr\tpr\xe4yer\n"},
      {"overlong line", "prayr\t" + std::string(100000, 'x') + "\n"},
      {"overlong word", std::string(65, 'w') + "\tx\n"},
      {"one field", "prayr\n"},
      {"three fields", "prayr\tprayer\tmore\n"},
      {"empty field", "prayr\t\n"},
      {"blanks in the word", "two words\tx\n"},
      {"control character", "prayr\tpra\x01yer\n"},
      {"a good line, then a bad one", "prayr\tprayer\n\xff\xfe\n"},
  };
}

// A list that cannot be read is refused as a whole: the checker works on
// without it, says why, and never writes over the file.
TEST_F(SpellListsTest, ADamagedOrHostileListIsRefusedAndNeverWrittenOver) {
  for (const BadListCase& c : BadLists()) {
    SCOPED_TRACE(c.Name);
    WriteAll(folder_ + "me_sp.adl", c.Bytes);
    WriteAll(folder_ + "me.acl", c.Bytes);
    // Both files are damaged at once, so one checker shows both refusals.
    TSpellChecker checker(Files());
    EXPECT_FALSE(checker.LearningLoadError().empty());
    EXPECT_FALSE(checker.AutoCorrectLoadError().empty());
    EXPECT_TRUE(checker.UserAutoCorrections().empty());
    // Learning and correcting still work for the run; the files stay.
    EXPECT_THROW(checker.LearnSuggestion("prayr", "prays"), ESpellCheckError);
    EXPECT_NO_THROW(checker.LearnSuggestion("prayr", "prayer")) << "the refusal is said once a run";
    // The second pick is the newest, so it is offered first, though neither pick was saved.
    EXPECT_EQ(checker.Suggestions("prayr").value(0), "prayer");
    EXPECT_THROW(checker.AddAutoCorrect("glorb", "glory"), ESpellCheckError);
    EXPECT_EQ(checker.AutoCorrection("glorb"), "glory");
    // Both files keep their exact damaged bytes.
    EXPECT_EQ(ReadAll(folder_ + "me_sp.adl"), c.Bytes);
    EXPECT_EQ(ReadAll(folder_ + "me.acl"), c.Bytes);
  }
}

TEST_F(SpellListsTest, ACustomDictionaryThatIsNotAWordListIsRefusedAndKeptAsItIs) {
  const std::string cases[] = {
      "Orisonary\nZo\xeb\n",        // Latin-1, not UTF-8: would come back as U+FFFD
      "Orisonary\ntwo words\n",     // not a word
      std::string("a\0b\n", 4),     // binary
      std::string(70, 'w') + "\n",  // longer than any word
  };
  // Each damaged custom dictionary gets its own checker: the file is refused, the first added word
  // throws but counts for the run, and the bytes are kept.
  for (const std::string& bytes : cases) {
    WriteAll(folder_ + "me.adu", bytes);
    TSpellChecker checker(Files());
    EXPECT_FALSE(checker.CustomLoadError().empty()) << bytes;
    EXPECT_THROW(checker.AddToCustom("glorb"), ESpellCheckError);
    EXPECT_TRUE(checker.IsCorrect("glorb")) << "the word counts for the run";
    EXPECT_EQ(ReadAll(folder_ + "me.adu"), bytes);
  }
}

TEST_F(SpellListsTest, ListsWithWindowsLineEndsAndBlankLinesAreRead) {
  // Carriage returns before line breaks are stripped and empty lines skipped, in all three kinds
  // of file.
  WriteAll(folder_ + "me.acl", "ps\tPsalm\r\n\r\n\nteh\tthe\r\n");
  WriteAll(folder_ + "me_sp.adl", "prayr\tprays\r\n");
  WriteAll(folder_ + "me.adu", "Orisonary\r\n\r\n");
  TSpellChecker checker(Files());
  EXPECT_TRUE(checker.AutoCorrectLoadError().empty()) << checker.AutoCorrectLoadError();
  EXPECT_TRUE(checker.LearningLoadError().empty()) << checker.LearningLoadError();
  EXPECT_TRUE(checker.CustomLoadError().empty()) << checker.CustomLoadError();
  EXPECT_EQ(checker.AutoCorrection("ps"), "Psalm");
  EXPECT_EQ(checker.Suggestions("prayr").value(0), "prays");
  EXPECT_TRUE(checker.IsCorrect("Orisonary"));
}

TEST_F(SpellListsTest, AListThatCannotBeReadOrWrittenIsAClearError) {
  // A folder where the list should be: it cannot be read.
  std::filesystem::create_directories(folder_ + "me.acl");
  TSpellChecker checker(Files());
  EXPECT_FALSE(checker.AutoCorrectLoadError().empty());
  EXPECT_THROW(checker.AddAutoCorrect("glorb", "glory"), ESpellCheckError);
  // The folder is left in place, not removed to make room for a file.
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "me.acl"));

  // The learning file's folder is a file: saving fails, once said.
  TSpellChecker::TFiles files = Files();
  WriteAll(folder_ + "plain", "x");
  files.LearningFile = folder_ + "plain/me_sp.adl";
  TSpellChecker blocked(files);
  // Loading reports no error here because the file is simply absent; the failure shows only when
  // saving, since the parent path is a regular file.
  EXPECT_TRUE(blocked.LearningLoadError().empty());
  EXPECT_THROW(blocked.LearnSuggestion("prayr", "prayer"), ESpellCheckError);
  EXPECT_NO_THROW(blocked.LearnSuggestion("prayr", "prays"));
  // The file standing where the folder should be is left untouched.
  EXPECT_EQ(ReadAll(folder_ + "plain"), "x");
}

}  // namespace
}  // namespace orisonary
