// Live spelling in an editor: corrections as words end, one undo to get the
// typed word back, the marks of repeated words, abbreviations and
// addresses, and the pop-up menu's commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <deque>
#include <functional>

#include "controls/SpellCheck.h"
#include "controls/SpellChecker.h"
#include "spell_test_support.h"

namespace orisonary {
namespace {

using spelltest::ReadAll;
using spelltest::ScriptedPrompt;

// Every live test shares one checker built on the fixture's folder before the test body runs, so
// entries added to it reach every editor in that test.
class SpellLiveTest : public spelltest::SpellFolderTest {
 protected:
  SpellLiveTest() : checker_(Files()) {}

  // Types Text into Edit key by key, as the keyboard does, and lets the
  // event loop run the corrections.
  static void Type(QTextEdit& edit, const QString& text) {
    for (QChar c : text) {
      // A line break is sent as the Return key, not as text, because that is how a new paragraph
      // is typed.
      if (c == '\n')
        QTest::keyClick(&edit, Qt::Key_Return);
      else
        QTest::keyClicks(&edit, QString(c));
      QApplication::processEvents();
    }
  }

  // The marked ranges of the first block as (start, length).
  static std::vector<std::pair<int, int>> Marks(QTextEdit& edit) {
    std::vector<std::pair<int, int>> marks;
    // Only the first block is read, and only ranges with the spell-check underline, so other
    // formats in its layout are skipped.
    for (const QTextLayout::FormatRange& r : edit.document()->firstBlock().layout()->formats()) {
      if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) marks.emplace_back(r.start, r.length);
    }
    return marks;
  }

  // Returns the first action whose text matches exactly, or null; used for menu entries and for
  // submenu titles.
  static QAction* Find(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }

  TSpellChecker checker_;
};

struct TypedCase {
  const char* Typed;
  const char* Shown;
};

TEST_F(SpellLiveTest, AWordFromTheListsIsCorrectedWhenItEnds) {
  checker_.AddAutoCorrect("ps", "Psalm");
  // A word is corrected only after a blank, punctuation or a line break ends it, so the unended
  // "adn" stays. "ps" comes from the entry added above and "alot" from the built-in list. A longer
  // word containing "teh", a possessive, capitals and words inside addresses all stay. Each of two
  // "teh" in a row is corrected.
  const TypedCase cases[] = {
      {"Pray teh ", "Pray the "},
      {"teh.", "the."},
      {"Teh, adn", "The, adn"},  // the last word has not ended
      {"teh\nnext", "the\nnext"},
      {"read ps 23 ", "read Psalm 23 "},
      {"alot more", "a lot more"},
      {"tehx teh's TEH ", "tehx teh's TEH "},  // other words, and capitals
      {"see www.teh.org and me@teh.org ", "see www.teh.org and me@teh.org "},
      {"ateh teh teh ", "ateh the the "},
  };
  for (const TypedCase& c : cases) {
    QTextEdit edit;
    // The empty braces leave out the change callback; kLiveCorrection turns on correction as words
    // end.
    TLiveSpelling live(edit, checker_, {}, TLiveSpelling::kLiveCorrection);
    Type(edit, QString::fromUtf8(c.Typed));
    EXPECT_EQ(edit.toPlainText(), QString::fromUtf8(c.Shown)) << c.Typed;
  }
}

TEST_F(SpellLiveTest, OneUndoBringsTheTypedWordBack) {
  QTextEdit edit;
  TLiveSpelling live(edit, checker_, {}, TLiveSpelling::kLiveCorrection);
  Type(edit, "Pray for teh ");
  ASSERT_EQ(edit.toPlainText(), "Pray for the ");
  // Ctrl+Z right after the correction undoes only the correction, not the typing before it.
  QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(edit.toPlainText(), "Pray for teh ");
  // The word undone is not corrected again until it ends again.
  Type(edit, "family");
  EXPECT_EQ(edit.toPlainText(), "Pray for teh family");
}

TEST_F(SpellLiveTest, NoCorrectionWithoutLiveCorrectionOrWhenTheChangeIsRefused) {
  QTextEdit plain;
  // Without kLiveCorrection words are only marked, never changed.
  TLiveSpelling spelling_only(plain, checker_);
  Type(plain, "teh ");
  EXPECT_EQ(plain.toPlainText(), "teh ");

  QTextEdit refused;
  int asked = 0;
  // The callback is asked once, before the change; returning false keeps the typed word.
  TLiveSpelling live(refused, checker_, [&] {
    ++asked;
    return false;
  }, TLiveSpelling::kLiveCorrection);
  Type(refused, "teh ");
  EXPECT_EQ(refused.toPlainText(), "teh ");
  EXPECT_EQ(asked, 1);

  QTextEdit read_only;
  TLiveSpelling live_ro(read_only, checker_, {}, TLiveSpelling::kLiveCorrection);
  read_only.setPlainText("teh");
  read_only.setReadOnly(true);
  read_only.moveCursor(QTextCursor::End);
  // In the read-only editor the blank is not inserted, so no word ends and nothing is corrected.
  Type(read_only, " ");
  EXPECT_EQ(read_only.toPlainText(), "teh");
}

TEST_F(SpellLiveTest, TheCorrectionKeepsTheWordsFormatAndSaysSo) {
  QTextEdit edit;
  TLiveSpelling live(edit, checker_, {}, TLiveSpelling::kLiveCorrection);
  int corrected = 0;
  // The TextCorrected signal is counted to show it is sent once for the one correction.
  QObject::connect(&live, &TLiveSpelling::TextCorrected, [&] { ++corrected; });
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  edit.setCurrentCharFormat(bold);
  Type(edit, "teh ");
  EXPECT_EQ(edit.toPlainText(), "the ");
  EXPECT_EQ(corrected, 1);
  QTextCursor c(edit.document());
  // At position 2 the cursor's format is that of the character before it, inside the corrected
  // word, which is still bold.
  c.setPosition(2);
  EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(SpellLiveTest, RepeatedWordsAreMarkedAbbreviationsAndAddressesAreNot) {
  QTextEdit edit;
  TLiveSpelling live(edit, checker_);
  edit.setPlainText("Read the the NIV at www.prayr.org or me@prayr.org, e.g. today Prayer glorb");
  live.Highlighter().rehighlight();
  // Only the second "the" (9 to 12) and "glorb" (69 to 74) are marked. The first of the pair is
  // fine, NIV is in capitals, the addresses and "e.g." are skipped, and "Prayer" passes by its
  // first capital.
  EXPECT_EQ(Marks(edit), (std::vector<std::pair<int, int>>{{9, 3}, {69, 5}}));
}

TEST_F(SpellLiveTest, ThePopUpDeletesARepeatedWord) {
  QTextEdit edit;
  TLiveSpelling live(edit, checker_);
  // Two blanks stand between the words; deleting the repeat leaves one, as the expected text
  // shows.
  edit.setPlainText("Read the  the book");
  QMenu menu;
  // Position 11 lies in the second "the", which spans 10 to 13.
  live.AddSpellingActions(menu, 11);
  QAction* remove = Find(menu.actions(), "Delete Repeated Word");
  ASSERT_NE(remove, nullptr);
  remove->trigger();
  EXPECT_EQ(edit.toPlainText(), "Read the book");
  QMenu none;
  live.AddSpellingActions(none, 6);  // the first of the two is fine
  EXPECT_TRUE(none.actions().isEmpty());
}

TEST_F(SpellLiveTest, APickFromThePopUpIsLearnedAndOfferedFirst) {
  const QStringList offered = checker_.Suggestions("prayr");
  ASSERT_GE(offered.size(), 3);
  QTextEdit edit;
  TLiveSpelling live(edit, checker_);
  edit.setPlainText("my prayr today");
  {
    QMenu menu;
    // Position 5 lies inside "prayr" (3 to 8).
    live.AddSpellingActions(menu, 5);
    QAction* pick = Find(menu.actions(), offered[2]);
    ASSERT_NE(pick, nullptr);
    pick->trigger();
  }
  EXPECT_EQ(edit.toPlainText(), "my " + offered[2] + " today");
  EXPECT_EQ(checker_.Suggestions("prayr").value(0), offered[2]);
  // A pick from the pop-up is saved to the learning file.
  EXPECT_EQ(ReadAll(folder_ + "me_sp.adl"), "prayr\t" + offered[2].toStdString() + "\n");
  edit.setPlainText("a prayr");
  QMenu menu;
  // In new text the learned pick is the menu's first entry; position 4 lies inside "prayr" (2 to
  // 7).
  live.AddSpellingActions(menu, 4);
  ASSERT_FALSE(menu.actions().isEmpty());
  EXPECT_EQ(menu.actions().first()->text(), offered[2]);
}

// The pop-up's own event loop lets the text change before an entry is
// chosen: the pick replaces the word the menu was opened on, where it now
// stands, and nothing when that word is gone.
TEST_F(SpellLiveTest, APickReplacesTheWordThePopUpWasOpenedOnAfterTheTextChanged) {
  const QString pick = checker_.Suggestions("prayr").value(0);
  ASSERT_FALSE(pick.isEmpty());
  struct TCase {
    const char* Name;
    std::function<void(QTextEdit&)> Meanwhile;
    QString Expected;
  };
  // Worked cases: inserting "Lord, " at 0 moves the word six along, and the pick still lands on
  // it. Replacing "my" (0 to 2) with "a lot of" also moves it by six. Setting the same text again
  // still finds the word in its place. When the word there is now "prayer", the pick changes
  // nothing.
  const TCase cases[] = {
      {"text typed before it", [](QTextEdit& e) { QTextCursor(e.document()).insertText("Lord, "); },
       "Lord, my " + pick + " today"},
      {"a live correction before it", [](QTextEdit& e) {
         QTextCursor c(e.document());
         c.setPosition(0);
         c.setPosition(2, QTextCursor::KeepAnchor);
         c.insertText("a lot of");
       }, "a lot of " + pick + " today"},
      {"the same text shown again", [](QTextEdit& e) { e.setPlainText("my prayr today"); }, "my " + pick + " today"},
      {"the word gone", [](QTextEdit& e) { e.setPlainText("my prayer today"); }, "my prayer today"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTextEdit edit;
    TLiveSpelling live(edit, checker_);
    edit.setPlainText("my prayr today");
    QMenu menu;
    live.AddSpellingActions(menu, 5);
    QAction* action = Find(menu.actions(), pick);
    ASSERT_NE(action, nullptr);
    // The text changes after the menu is built and before the entry is triggered, as can happen
    // while the pop-up's event loop runs.
    c.Meanwhile(edit);
    action->trigger();
    EXPECT_EQ(edit.toPlainText(), c.Expected);
  }
}

TEST_F(SpellLiveTest, ThePopUpsAutoCorrectChangeAllAndIgnore) {
  QTextEdit edit;
  TLiveSpelling live(edit, checker_, {}, TLiveSpelling::kLiveCorrection);
  edit.setPlainText("glorb prayr, prayr");
  // Finds a submenu by the text of its action, or null when there is none.
  auto submenu = [&](QMenu& menu, const QString& title) -> QMenu* {
    QAction* a = Find(menu.actions(), title);
    return a ? a->menu() : nullptr;
  };
  {
    QMenu menu;
    // Position 8 lies in the first "prayr"; Change All replaces both and records the pair in the
    // checker.
    live.AddSpellingActions(menu, 8);
    QMenu* change_all = submenu(menu, "Change All");
    ASSERT_NE(change_all, nullptr);
    QAction* to = Find(change_all->actions(), "prayer");
    ASSERT_NE(to, nullptr);
    to->trigger();
    EXPECT_EQ(edit.toPlainText(), "glorb prayer, prayer");
    EXPECT_EQ(checker_.ChangeAllReplacement("prayr"), "prayer");
  }
  {
    QMenu menu;
    // Position 1 lies in "glorb". Picking the submenu's first entry replaces the word, adds the
    // pair to the user's list and writes the file.
    live.AddSpellingActions(menu, 1);
    QMenu* auto_correct = submenu(menu, "Auto-correct");
    ASSERT_NE(auto_correct, nullptr);
    ASSERT_FALSE(auto_correct->actions().isEmpty());
    const QString to = auto_correct->actions().first()->text();
    auto_correct->actions().first()->trigger();
    EXPECT_EQ(edit.toPlainText(), to + " prayer, prayer");
    EXPECT_EQ(checker_.AutoCorrection("glorb"), to);
    EXPECT_EQ(ReadAll(folder_ + "me.acl"), "glorb\t" + to.toStdString() + "\n");
    // From now on typing it corrects it.
    edit.moveCursor(QTextCursor::End);
    // Live correction is on for this editor, so the typed "glorb" is replaced once the blank ends
    // it.
    Type(edit, " glorb ");
    EXPECT_EQ(edit.toPlainText(), to + " prayer, prayer " + to + " ");
  }
  {
    // "Ignore" lets the word pass in this editor only.
    edit.setPlainText("zorbl");
    // A second editor on the same checker shows that Ignore does not reach other editors.
    QTextEdit other;
    TLiveSpelling other_live(other, checker_);
    other.setPlainText("zorbl");
    QMenu menu;
    live.AddSpellingActions(menu, 1);
    QAction* ignore = Find(menu.actions(), "Ignore");
    ASSERT_NE(ignore, nullptr);
    ignore->trigger();
    EXPECT_TRUE(Marks(edit).empty());
    other_live.Highlighter().rehighlight();
    // The other editor still marks the word.
    EXPECT_EQ(Marks(other).size(), 1u);
  }
}

TEST_F(SpellLiveTest, TheChecksChangeIsLearnedToo) {
  const QStringList offered = checker_.Suggestions("prayr");
  ASSERT_GE(offered.size(), 2);
  QTextEdit edit;
  edit.setPlainText("my prayr");
  ScriptedPrompt first({{TSpellAction::Change, offered[1]}});
  // A Change to the second suggestion made through the check is learned as well.
  EXPECT_TRUE(CheckSpelling(edit, checker_, first));
  edit.setPlainText("Prayr again");
  ScriptedPrompt second({{TSpellAction::Ignore, {}}});
  EXPECT_TRUE(CheckSpelling(edit, checker_, second));
  ASSERT_EQ(second.asked.size(), 1u);
  QString expected = offered[1];
  // The word is now typed with a first capital, so the learned pick is offered with its first
  // letter in upper case.
  expected[0] = expected[0].toUpper();
  EXPECT_EQ(second.asked[0].Suggestions.value(0), expected);
}

}  // namespace
}  // namespace orisonary
