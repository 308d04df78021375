/*
 * Tests the spelling checker end to end: how text is split into the words it checks, the built-in
 * and per-user dictionaries with their files, the per-user file names taken from the environment,
 * the interactive check, live underlining and the dialog. Each fixture test gets its own temporary
 * folder and builds a TSpellChecker from Files(), so the user's lists start empty; a second
 * checker then reads them back to show they were saved. The interactive tests run CheckSpelling on
 * a QTextEdit while ScriptedPrompt answers each question in turn, then check the text, the
 * questions asked and the caret.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "controls/RtfWriter.h"
#include "controls/SpellCheck.h"
#include "controls/SpellCheckDialog.h"
#include "controls/SpellChecker.h"
#include "spell_test_support.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

using spelltest::ReadAll;
using spelltest::ScriptedPrompt;
using SpellTest = spelltest::SpellFolderTest;

// One splitting case: the input and the (start, length) pairs, in QString code units, that
// SpellWords should return, in order.
struct WordsCase {
  const char* Text;
  std::vector<std::pair<int, int>> Words;
};

TEST(SpellWordsTest, FindsTheWordsSpellingLooksAt) {
  // Worked cases: apostrophes inside a word stay in it, so after two blanks "Lord’s" starts at 7
  // and runs 6. The quotes around "quoted" and the final one of "end's'" are dropped. A word with
  // digits and a bare number are skipped, and addresses give no words. The lone capitals "A" and
  // "I" are still returned. Empty text gives none.
  const WordsCase cases[] = {
      {"Hello world.", {{0, 5}, {6, 5}}},
      {"don't  Lord\u2019s", {{0, 5}, {7, 6}}},
      {"'quoted' end's'", {{1, 6}, {9, 5}}},
      {"abc123 psalm 23 x", {{7, 5}, {16, 1}}},
      {"see http://x.org/prayr and www.prayr.org now", {{0, 3}, {23, 3}, {41, 3}}},
      {"mail me@prayr.org", {{0, 4}}},
      // Abbreviations: words in capitals and dotted ones are never checked.
      {"NIV and KJV's text, e.g. this (i.e., U.S.A.) OK A I", {{4, 3}, {14, 4}, {25, 4}, {48, 1}, {50, 1}}},
      {"", {}},
  };
  for (const WordsCase& c : cases) {
    std::vector<std::pair<int, int>> got;
    // Only start and length are compared, not the word's text.
    for (const TSpellWord& w : SpellWords(QString::fromUtf8(c.Text))) got.emplace_back(w.Start, w.Length);
    EXPECT_EQ(got, c.Words) << c.Text;
  }
}

TEST_F(SpellTest, KnowsEnglishAndTheKingJamesWords) {
  TSpellChecker checker(Files());
  // These pass from the main dictionary or the extra word list, including a possessive, an
  // all-capitals form and forms with a first capital.
  for (const char* good : {"hello", "prayer", "thee", "Thou", "saith", "SAITH", "unto", "hath", "Lord's",
                           "lovingkindness", "Selah", "Esaias"})
    EXPECT_TRUE(checker.IsCorrect(QString::fromUtf8(good))) << good;
  for (const char* bad : {"prayr", "recieve", "thez"}) EXPECT_FALSE(checker.IsCorrect(bad)) << bad;
  EXPECT_TRUE(checker.Suggestions("prayr").contains("prayer"));
  // The custom file does not exist yet in the fresh folder, and that is not a load error.
  EXPECT_TRUE(checker.CustomLoadError().empty());
}

TEST_F(SpellTest, AddedWordsAreKeptInTheUsersDictionary) {
  {
    // The subfolder does not exist yet, so saving the first added word must create it.
    TSpellChecker checker(Files("sub/me.adu"));
    EXPECT_FALSE(checker.IsCorrect("Orisonary"));
    // The same word is added twice; the file read below shows it stored once.
    checker.AddToCustom("Orisonary");
    checker.AddToCustom("Orisonary");
    checker.AddToCustom(QString::fromUtf8("Zoë"));
    EXPECT_TRUE(checker.IsCorrect("Orisonary"));
  }
  // The checker is gone once the block ends; the file holds each word once, one per line, each
  // ending in a newline, in the order added, with the non-ASCII word written as UTF-8.
  EXPECT_EQ(ReadAll(folder_ + "sub/me.adu"), "Orisonary\nZo\xc3\xab\n");
  // A new checker reads the file back, so both words pass again.
  TSpellChecker again(Files("sub/me.adu"));
  EXPECT_TRUE(again.IsCorrect("Orisonary"));
  EXPECT_TRUE(again.IsCorrect(QString::fromUtf8("Zoë")));
}

TEST_F(SpellTest, ADictionaryThatFailedToLoadIsNeverWrittenOver) {
  // 5 << 20 is 5,242,880 bytes of one letter; the checker reports a load error for this custom
  // file.
  const std::string big(5 << 20, 'a');
  std::ofstream(folder_ + "me.adu", std::ios::binary) << big;
  TSpellChecker checker(Files());
  EXPECT_FALSE(checker.CustomLoadError().empty());
  // Because the load failed, adding a word throws instead of saving over the file. The word still
  // passes for this run, and the file keeps its exact bytes.
  EXPECT_THROW(checker.AddToCustom("Orisonary"), ESpellCheckError);
  EXPECT_TRUE(checker.IsCorrect("Orisonary"));  // for this run
  EXPECT_EQ(ReadAll(folder_ + "me.adu"), big);
}

TEST_F(SpellTest, AMissingDictionaryIsAClearError) {
  TSpellChecker::TFiles files = Files();
  files.Dictionary = folder_ + "none.dic";
  // Unlike a missing custom dictionary, a missing main dictionary or extra word list makes the
  // constructor throw; the braces build a temporary inside the macro.
  EXPECT_THROW(TSpellChecker{files}, ESpellCheckError);
  files = Files();
  files.ExtraWords = folder_ + "none.txt";
  EXPECT_THROW(TSpellChecker{files}, ESpellCheckError);
}

TEST_F(SpellTest, TheCustomDictionaryIsNamedAfterTheUserInsideTheStoresFolder) {
  // USER and XDG_CONFIG_HOME are saved first and restored at the end, or unset if they were
  // absent, so later tests see the environment as it was.
  const char* old_user = ::getenv("USER");
  const std::string saved = old_user ? old_user : "";
  const char* old_config = ::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = old_config ? old_config : "";
  ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  // Each user name becomes a single file name: slashes and backslashes turn into underscores, so
  // "../../etc/x" stays inside the folder, and the name ".." is replaced by "user".
  for (const auto& [user, base] : std::vector<std::pair<std::string, std::string>>{
           {"anna", "anna"}, {"../../etc/x", ".._.._etc_x"}, {"..", "user"}, {"a/b\\c", "a_b_c"}}) {
    ::setenv("USER", user.c_str(), 1);
    // All three per-user files go in an Orisonary folder under XDG_CONFIG_HOME and share one base
    // name, with the suffixes .adu, _sp.adl and .acl.
    EXPECT_EQ(TSpellChecker::DefaultCustomDictionary(), folder_ + "Orisonary/" + base + ".adu") << user;
    EXPECT_EQ(TSpellChecker::DefaultLearningFile(), folder_ + "Orisonary/" + base + "_sp.adl") << user;
    EXPECT_EQ(TSpellChecker::DefaultAutoCorrectFile(), folder_ + "Orisonary/" + base + ".acl") << user;
  }
  if (old_user) ::setenv("USER", saved.c_str(), 1);
  else ::unsetenv("USER");
  if (old_config) ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SpellTest, TheCheckAsksAboutEachDoubtfulWordAndAppliesTheAnswers) {
  TSpellChecker checker(Files());
  QTextEdit edit;
  edit.setPlainText("Thou hearest my prayr is is good. I recieve\nglorb recieve");
  QTextCursor c = edit.textCursor();
  // The caret is set at 3, inside the first word, so the test can check below that the run puts it
  // back.
  c.setPosition(3);
  edit.setTextCursor(c);
  // The answers are used in order: the first fixes "prayr"; the empty Change on the repeated "is"
  // deletes it with a blank; ChangeAll fixes this "recieve" and every later one without asking;
  // IgnoreAll lets "glorb" pass.
  ScriptedPrompt prompt({{TSpellAction::Change, "prayer"},
                         {TSpellAction::Change, ""},
                         {TSpellAction::ChangeAll, "receive"},
                         {TSpellAction::IgnoreAll, ""}});
  EXPECT_TRUE(CheckSpelling(edit, checker, prompt));
  EXPECT_EQ(edit.toPlainText(), "Thou hearest my prayer is good. I receive\nglorb receive");
  // There are four questions, not five, because ChangeAll fixes the second "recieve" without
  // asking.
  ASSERT_EQ(prompt.asked.size(), 4u);
  EXPECT_EQ(prompt.asked[0].Word, "prayr");
  EXPECT_TRUE(prompt.asked[0].Suggestions.contains("prayer"));
  // The question about the second "is" is flagged as a repeat.
  EXPECT_TRUE(prompt.asked[1].Repeated);
  EXPECT_EQ(prompt.asked[3].Word, "glorb");
  // Every correction lies after the caret, so it goes back to 3 unchanged.
  EXPECT_EQ(edit.textCursor().position(), 3);

  // The run's lists carry over to the next editor.
  QTextEdit second;
  second.setPlainText("glorb recieve");
  ScriptedPrompt none({});
  // The ChangeAll and IgnoreAll answers are held by the checker, so nothing is asked and the empty
  // prompt, which would answer Cancel, is never used.
  EXPECT_TRUE(CheckSpelling(second, checker, none));
  EXPECT_EQ(second.toPlainText(), "glorb receive");
  EXPECT_TRUE(none.asked.empty());
}

// The check puts the caret back where the user left it in the text: a
// correction of another length before it moves it along, so that what is
// typed next goes on where the typing stopped.
TEST_F(SpellTest, TheCaretStaysWithTheTextAroundACorrection) {
  TSpellChecker checker(Files());
  // "helth" spans 9 to 14 of "Pray for helth now"; "health" is one longer.
  struct Case {
    int Anchor, Position, WantAnchor, WantPosition;
    const char* Where;
  };
  // Worked cases: "health" is one letter longer than "helth". A caret at 18 moves to 19, a caret
  // at 9 stays, a caret at 11, inside the replaced word, goes to its new end at 15, and a
  // selection from 15 to 18 becomes 16 to 19.
  const Case cases[] = {
      {18, 18, 19, 19, "at the end"},
      {14, 14, 15, 15, "right after the word"},
      {9, 9, 9, 9, "right before the word"},
      {11, 11, 15, 15, "inside the word"},
      {5, 8, 5, 8, "a selection before the word"},
      {15, 18, 16, 19, "a selection after the word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Where);
    QTextEdit edit;
    edit.setPlainText("Pray for helth now");
    QTextCursor at(edit.document());
    at.setPosition(c.Anchor);
    // Setting the anchor and then the position with KeepAnchor makes a selection whenever the two
    // differ.
    at.setPosition(c.Position, QTextCursor::KeepAnchor);
    edit.setTextCursor(at);
    ScriptedPrompt prompt({{TSpellAction::Change, "health"}});
    EXPECT_TRUE(CheckSpelling(edit, checker, prompt));
    EXPECT_EQ(edit.toPlainText(), "Pray for health now");
    EXPECT_EQ(edit.textCursor().anchor(), c.WantAnchor);
    EXPECT_EQ(edit.textCursor().position(), c.WantPosition);
  }
}

TEST_F(SpellTest, CancelStopsAndARefusedChangeLeavesTheText) {
  TSpellChecker checker(Files());
  QTextEdit edit;
  edit.setPlainText("one prayr two glorb");
  ScriptedPrompt cancel({{TSpellAction::Ignore, ""}, {TSpellAction::Cancel, ""}});
  // Cancel on the second question stops the run, and CheckSpelling returns false after two
  // questions.
  EXPECT_FALSE(CheckSpelling(edit, checker, cancel));
  EXPECT_EQ(cancel.asked.size(), 2u);

  int asked_to_change = 0;
  ScriptedPrompt change({{TSpellAction::Change, "prayer"}, {TSpellAction::Change, "glory"}});
  // The optional callback is asked about changing the text and returns false. Although two changes
  // are answered, it runs only once, neither change is made, and the run still returns true.
  EXPECT_TRUE(CheckSpelling(edit, checker, change, [&] {
    ++asked_to_change;
    return false;
  }));
  EXPECT_EQ(asked_to_change, 1);
  EXPECT_EQ(edit.toPlainText(), "one prayr two glorb");
}

TEST_F(SpellTest, LiveSpellingUnderlinesWithoutTouchingTheStoredText) {
  TSpellChecker checker(Files());
  QTextEdit edit;
  edit.setPlainText("good prayr today");
  // The document's RTF is taken before and compared after, to show the underline is only a layout
  // format and not stored in the text.
  const std::string before = DocumentToRtf(*edit.document());
  TLiveSpelling live(edit, checker);
  // rehighlight makes the highlighter mark the block now, before the layout's formats are read.
  live.Highlighter().rehighlight();
  const QList<QTextLayout::FormatRange> ranges = edit.document()->firstBlock().layout()->formats();
  ASSERT_EQ(ranges.size(), 1);
  // Only "prayr", five long at 5, is marked.
  EXPECT_EQ(ranges[0].start, 5);
  EXPECT_EQ(ranges[0].length, 5);
  EXPECT_EQ(ranges[0].format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
  EXPECT_EQ(DocumentToRtf(*edit.document()), before);

  QMenu menu;
  live.AddSpellingActions(menu, 1);  // a good word: nothing offered
  EXPECT_TRUE(menu.actions().isEmpty());
  // Position 7 falls inside "prayr" (5 to 10), so its suggestions are added to the same menu,
  // which the first call left empty.
  live.AddSpellingActions(menu, 7);
  ASSERT_FALSE(menu.actions().isEmpty());
  QAction* fix = nullptr;
  for (QAction* a : menu.actions()) {
    if (a->text() == "prayer") fix = a;
  }
  ASSERT_NE(fix, nullptr);
  fix->trigger();
  EXPECT_EQ(edit.toPlainText(), "good prayer today");
}

TEST_F(SpellTest, TheDialogOffersTheFirstSuggestionAndNothingForARepeat) {
  TSpellCheckDialog dialog;
  // The first two fields are the word and its suggestions, and the third marks a repeat; the
  // change-to field starts with the first suggestion.
  dialog.Show({"prayr", {"prayer", "pray"}, false, 0});
  EXPECT_EQ(dialog.Decision(TSpellAction::Change).Replacement, "prayer");
  // The change-to field is found by its object name; text typed there is what Decision returns as
  // the replacement.
  dialog.findChild<QLineEdit*>("EditChangeTo")->setText("prayers");
  const TSpellDecision d = dialog.Decision(TSpellAction::ChangeAll);
  EXPECT_EQ(d.Action, TSpellAction::ChangeAll);
  EXPECT_EQ(d.Replacement, "prayers");
  dialog.Show({"is", {}, true, 4});
  // For a repeated word the field is empty, so Change gives an empty replacement, the answer the
  // scripted test above uses to delete a repeat.
  EXPECT_EQ(dialog.Decision(TSpellAction::Change).Replacement, "");
}

}  // namespace
}  // namespace orisonary
