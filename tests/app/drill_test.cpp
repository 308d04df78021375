// The memorisation drill: the word-by-word reveal (MemorizeDrill.h) and the
// drill window's buttons and keys.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include <string>
#include <vector>

#include "app/forms/FormMemorize.h"
#include "app/data/MemorizeDrill.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

// ---- the reveal, without the window ----

struct TRevealStep {
  // The exact text one reveal should return, trailing space included, and the value GetTheNextWord
  // should leave in its flag afterwards.
  const char* Word;
  bool MoreWords;
};

// Name labels the parameterised instance through the name generator at the end of the
// instantiation. Steps may outnumber the verse's words, to check what reveals return past the end.
struct TRevealCase {
  const char* Name;
  const char* Verse;
  std::vector<TRevealStep> Steps;
};

class RevealTest : public ::testing::TestWithParam<TRevealCase> {};

// Each step passes back the RemainingText the previous call left, as the window does, so the cuts
// follow one another. LastWord must always match the word just returned.
TEST_P(RevealTest, CutsWordsInOrder) {
  const TRevealCase& c = GetParam();
  TMemorizeState state;
  state.RemainingText = c.Verse;
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    bool more = true;
    // more is reset to true before every call, so a false seen at a step was set by that call and
    // not carried over from the step before.
    const QString word = GetTheNextWord(state, state.RemainingText, " ", more);
    EXPECT_EQ(word.toStdString(), c.Steps[i].Word) << "step " << i;
    EXPECT_EQ(more, c.Steps[i].MoreWords) << "step " << i;
    EXPECT_EQ(state.LastWord, word);
  }
}

// In every case here the flag is false exactly when the text left after the cut starts with a
// space. For example, "Be  still now" leaves " still now " after "Be ", so the flag goes off
// although two words remain. A line break does not end a word, and punctuation stays with its
// word.
INSTANTIATE_TEST_SUITE_P(
    Verses, RevealTest,
    ::testing::Values(
        TRevealCase{"FourWords", "God is our refuge",
                    {{"God ", true}, {"is ", true}, {"our ", true}, {"refuge ", false}}},
        // Once used up, every reveal yields one space.
        TRevealCase{"PastTheEnd", "Amen", {{"Amen ", false}, {" ", false}, {" ", false}}},
        // Two spaces after a word: the button goes off early; the rest still comes.
        TRevealCase{"DoubleSpace", "Be  still now",
                    {{"Be ", false}, {" ", true}, {"still ", true}, {"now ", false}}},
        TRevealCase{"LineBreakIsNoDelimiter", "Jesus\nwept today", {{"Jesus\nwept ", true}, {"today ", false}}},
        TRevealCase{"PunctuationStaysWithItsWord", "Rejoice, always!  (Phil. 4:4)",
                    {{"Rejoice, ", true}, {"always! ", false}, {" ", true}, {"(Phil. ", true}, {"4:4) ", false}}},
        TRevealCase{"Empty", "", {{" ", false}, {" ", false}}},
        TRevealCase{"NonLatin", "Ἐν ἀρχῇ ἦν", {{"Ἐν ", true}, {"ἀρχῇ ", true}, {"ἦν ", false}}}),
    [](const ::testing::TestParamInfo<TRevealCase>& info) { return std::string(info.param.Name); });

// The text left after each cut ends in a space: "a b" leaves "b ", then a lone " ", never an empty
// string. That lone space is why every reveal past the end returns " ".
TEST(RevealTest, RemainingTextCarriesTheAppendedSpaces) {
  TMemorizeState state;
  bool more = true;
  GetTheNextWord(state, "a b", " ", more);
  EXPECT_EQ(state.RemainingText, "b ");
  GetTheNextWord(state, state.RemainingText, " ", more);
  EXPECT_EQ(state.RemainingText, " ");
  EXPECT_FALSE(more);
}

// Only the ends are stripped. The line break inside "a \n b" survives, while \x01 is dropped along
// with the blanks and line break after it.
TEST(TrimVerseTest, DropsBlanksAndControlCharactersAtBothEnds) {
  EXPECT_EQ(TrimVerse("\r\n\t  For God so loved\x01 \n"), "For God so loved");
  EXPECT_EQ(TrimVerse("  a \n b  "), "a \n b");
  EXPECT_EQ(TrimVerse(" \t\r\n"), "");
  EXPECT_EQ(TrimVerse(""), "");
}

// ---- the window ----

class TFakeMainWindow : public TMemorizeHooks {
 public:
  // Stands in for the main window's verse editor. "Start Again" reads Text through this hook.
  QString VerseEditorText() override { return Text; }
  QString Text;
};

// state_ lives in the fixture, outside the form, so values such as RepeatCount outlive a replaced
// form_. main_ and state_ are declared before form_, so they are built before the window and
// destroyed after it.
class DrillWindowTest : public ::testing::Test {
 protected:
  DrillWindowTest() {
    qttest::EnsureQtApplication();
    form_ = std::make_unique<TFormMemorize>(main_, state_);
  }

  // Opens the drill on Verse as the main window does.
  void Open(const QString& verse) {
    // FormActivate is what empties the box and turns the button on. The window is never shown
    // here, so it has to be called directly.
    form_->SetVerseText(verse);
    form_->FormActivate();
  }
  QString Shown() const { return form_->RichEdit1->toPlainText(); }
  bool ButtonOn() const { return form_->BitBtnShowWord->isEnabled(); }
  // Keys go to the text box, where the space bar and digits reveal words instead of being typed.
  void TypeInBox(char key) { QTest::keyClick(form_->RichEdit1, key); }

  TFakeMainWindow main_;
  TMemorizeState state_;
  std::unique_ptr<TFormMemorize> form_;
};

// The start status is set at construction, before any verse is opened. Opening trims both ends,
// dropping the leading blanks and the trailing "\r\n".
TEST_F(DrillWindowTest, OpensEmptyWithTheStartStatus) {
  EXPECT_EQ(form_->windowTitle(), "Memorize Verse");
  EXPECT_EQ(form_->StatusBar1->currentMessage(), kMemorizeStartStatus);
  Open("  The Lord is my shepherd \r\n");
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(ButtonOn());
  EXPECT_EQ(state_.VerseText, "The Lord is my shepherd");
  EXPECT_EQ(state_.RemainingText, "The Lord is my shepherd");
}

// Each press appends the next cut, so the box grows word by word with a trailing space. The fourth
// cut returns "refuge " with the flag false, which disables the button. The two space-bar presses
// then add one " " each, leaving three trailing spaces.
TEST_F(DrillWindowTest, EachPressShowsOneMoreWordAndTheLastTurnsTheButtonOff) {
  Open("God is our refuge");
  const char* expected[] = {"God ", "God is ", "God is our ", "God is our refuge "};
  for (const char* text : expected) {
    ASSERT_TRUE(ButtonOn());
    form_->BitBtnShowWord->click();
    EXPECT_EQ(Shown(), text);
  }
  EXPECT_FALSE(ButtonOn());
  // Past the end the box grows by one space a reveal.
  TypeInBox(' ');
  TypeInBox(' ');
  EXPECT_EQ(Shown(), "God is our refuge   ");
}

// The first cut of "Be  still" leaves text starting with a space, so the button goes off after "Be
// ". The space bar still reveals: first the lone " ", then "still ".
TEST_F(DrillWindowTest, TheSpaceBarRevealsOnAfterADoubleSpaceTurnedTheButtonOff) {
  Open("Be  still");
  form_->BitBtnShowWordClick();
  EXPECT_EQ(Shown(), "Be ");
  EXPECT_FALSE(ButtonOn());
  TypeInBox(' ');
  TypeInBox(' ');
  EXPECT_EQ(Shown(), "Be  still ");
}

// A digit stores RepeatCount and reveals that many words at once. Later space-bar presses reveal
// RepeatCount words each, so '3' shows three words and the space shows three more.
TEST_F(DrillWindowTest, ADigitSetsHowManyWordsTheSpaceBarReveals) {
  Open("one two three four five six seven eight");
  TypeInBox('3');
  EXPECT_EQ(Shown(), "one two three ");
  EXPECT_EQ(state_.RepeatCount, 3);
  TypeInBox(' ');
  EXPECT_EQ(Shown(), "one two three four five six ");
  // Other keys, Enter among them, reveal nothing.
  TypeInBox('x');
  // Unlike '3' and '1', '0' reveals nothing. '1' then reveals a single word, "seven ".
  TypeInBox('0');
  QTest::keyClick(form_->RichEdit1, Qt::Key_Return);
  EXPECT_EQ(Shown(), "one two three four five six ");
  TypeInBox('1');
  EXPECT_EQ(Shown(), "one two three four five six seven ");
  EXPECT_EQ(state_.RepeatCount, 1);
}

// The new window shares state_, so the count of 2 set in the first window makes one space reveal
// two words.
TEST_F(DrillWindowTest, RepeatCountOutlivesTheWindow) {
  Open("a b c d e f");
  TypeInBox('2');
  form_ = std::make_unique<TFormMemorize>(main_, state_);
  Open("a b c d e f");
  TypeInBox(' ');
  EXPECT_EQ(Shown(), "a b ");
}

// After two presses show "Pray without ", a new activation empties the box and restarts the cut
// from the first word.
TEST_F(DrillWindowTest, ActivationStartsTheVerseOver) {
  Open("Pray without ceasing");
  form_->BitBtnShowWordClick();
  form_->BitBtnShowWordClick();
  form_->FormActivate();
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(ButtonOn());
  form_->BitBtnShowWordClick();
  EXPECT_EQ(Shown(), "Pray ");
}

// Start Again (BitBtn1) fetches the verse through the hook. VerseText keeps the tab and trailing
// space as returned, but RemainingText is trimmed, so the first reveal is "New ".
TEST_F(DrillWindowTest, StartAgainTakesTheVerseFromTheMainWindow) {
  Open("Old verse");
  form_->BitBtnShowWordClick();
  form_->BitBtnShowWordClick();
  ASSERT_FALSE(ButtonOn());
  main_.Text = "\tNew verse here ";
  form_->BitBtn1->click();
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(ButtonOn());
  EXPECT_EQ(state_.VerseText, "\tNew verse here ");
  EXPECT_EQ(state_.RemainingText, "New verse here");
  form_->BitBtnShowWordClick();
  EXPECT_EQ(Shown(), "New ");
}

// A verse of only blanks trims to empty. The first press therefore returns one space with the flag
// false, as in the Empty reveal case.
TEST_F(DrillWindowTest, AnEmptyVerseTurnsTheButtonOffAtTheFirstPress) {
  Open(" \r\n ");
  EXPECT_TRUE(ButtonOn());
  form_->BitBtnShowWordClick();
  EXPECT_EQ(Shown(), " ");
  EXPECT_FALSE(ButtonOn());
}

// The focus handlers are called directly, with no real focus change: entering the button sets its
// status and leaving clears it.
TEST_F(DrillWindowTest, TheStatusBarFollowsTheButtonsFocus) {
  form_->BitBtnShowWordEnter();
  EXPECT_EQ(form_->StatusBar1->currentMessage(), kMemorizeButtonStatus);
  form_->BitBtnShowWordExit();
  EXPECT_EQ(form_->StatusBar1->currentMessage(), "");
}

// The window is really shown here, so activation and focus come from Qt, and the wait fails where
// no window can become active. Space and Return on the focused button each reveal one word. Moving
// focus to the box clears the status.
TEST_F(DrillWindowTest, ShownWindowStartsOnTheButtonWhichSpaceAndEnterPress) {
  form_->SetVerseText("Rejoice in the Lord always");
  form_->show();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  ASSERT_TRUE(form_->BitBtnShowWord->hasFocus());
  EXPECT_EQ(form_->StatusBar1->currentMessage(), kMemorizeButtonStatus);
  QTest::keyClick(form_->BitBtnShowWord, Qt::Key_Space);
  QTest::keyClick(form_->BitBtnShowWord, Qt::Key_Return);
  EXPECT_EQ(Shown(), "Rejoice in ");
  form_->RichEdit1->setFocus();
  EXPECT_EQ(form_->StatusBar1->currentMessage(), "");
}

// BitBtn2 hides the window; the form object itself stays in form_.
TEST_F(DrillWindowTest, CloseHidesTheWindow) {
  form_->show();
  form_->BitBtn2->click();
  EXPECT_FALSE(form_->isVisible());
}

}  // namespace
}  // namespace orisonary
