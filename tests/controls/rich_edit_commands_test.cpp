#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <QDir>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>

#include "controls/RichEditCommands.h"
#include "controls/RtfReader.h"
#include "controls/RtfWriter.h"
#include "rtf_test_support.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

class RichEditCommandsTest : public ::testing::Test {
 protected:
  void Select(int from, int to) {
    QTextCursor c = edit_.textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    edit_.setTextCursor(c);
  }
  QTextCharFormat At(int pos) {
    QTextCursor c(edit_.document());
    c.setPosition(pos + 1);  // the format of the character before the cursor
    return c.charFormat();
  }
  // The document after a round trip through the stored RTF.
  QString Stored() { return QString::fromStdString(DocumentToRtf(*edit_.document())); }
  bool app_ = (qttest::EnsureQtApplication(), true);
  QTextEdit edit_;
};

TEST_F(RichEditCommandsTest, StylesToggleOnTheSelectionOnly) {
  edit_.setPlainText("Give thanks always");
  Select(5, 11);
  ToggleFontStyle(edit_, TFontStyle::Bold);
  ToggleFontStyle(edit_, TFontStyle::Italic);
  ToggleFontStyle(edit_, TFontStyle::Underline);
  EXPECT_EQ(At(5).fontWeight(), QFont::Bold);
  EXPECT_TRUE(At(10).fontItalic());
  EXPECT_TRUE(At(10).fontUnderline());
  EXPECT_NE(At(2).fontWeight(), QFont::Bold);
  EXPECT_FALSE(At(12).fontItalic());
  const TSelectionFormat f = SelectionFormat(edit_);
  EXPECT_TRUE(f.Bold && f.Italic && f.Underline);
  ToggleFontStyle(edit_, TFontStyle::Bold);
  EXPECT_NE(At(5).fontWeight(), QFont::Bold);
  // The stored RTF keeps what the commands set.
  QTextDocument back;
  RtfToDocument(DocumentToRtf(*edit_.document()), back);
  QTextCursor c(&back);
  c.setPosition(8);
  EXPECT_TRUE(c.charFormat().fontItalic());
}

// A selection reports the format of its own first character, made from
// either end: one made leftwards starts where the character before it lies
// outside it. Toggling then clears what the buttons show as set.
TEST_F(RichEditCommandsTest, TheSelectionShowsItsOwnFormatWhicheverWayItWasMade) {
  struct Case {
    const char* Name;
    int From, To;  // anchor and position: a selection made rightwards or leftwards
  };
  const Case cases[] = {
      {"rightwards", 5, 11},
      {"leftwards", 11, 5},
      {"leftwards to a paragraph's start", 24, 19},
      {"rightwards from a paragraph's start", 19, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Plain text again: the last case left its format for new text.
    edit_.setCurrentCharFormat(QTextCharFormat());
    edit_.setPlainText("Give thanks always\nPray without ceasing");
    // "thanks" and "Pray " bold, italic and underlined; the rest plain.
    for (auto [from, to] : {std::pair{5, 11}, std::pair{19, 24}}) {
      Select(from, to);
      ToggleFontStyle(edit_, TFontStyle::Bold);
      ToggleFontStyle(edit_, TFontStyle::Italic);
      ToggleFontStyle(edit_, TFontStyle::Underline);
    }
    Select(c.From, c.To);
    const TSelectionFormat f = SelectionFormat(edit_);
    EXPECT_TRUE(f.Bold);
    EXPECT_TRUE(f.Italic);
    EXPECT_TRUE(f.Underline);
    // The button shows bold, so bold goes.
    ToggleFontStyle(edit_, TFontStyle::Bold);
    for (int i = std::min(c.From, c.To); i < std::max(c.From, c.To); ++i)
      EXPECT_NE(At(i).fontWeight(), QFont::Bold) << i;
    EXPECT_FALSE(SelectionFormat(edit_).Bold);
  }
  // Plain text selected leftwards right after bold text shows plain.
  edit_.setCurrentCharFormat(QTextCharFormat());
  edit_.setPlainText("Give thanks always");
  Select(5, 12);
  ToggleFontStyle(edit_, TFontStyle::Bold);
  Select(18, 12);
  EXPECT_FALSE(SelectionFormat(edit_).Bold);
  Select(11, 5);
  EXPECT_TRUE(SelectionFormat(edit_).Bold);
}

TEST_F(RichEditCommandsTest, WithNothingSelectedFormatsGoToNewTextNotOldText) {
  edit_.setPlainText("Amen");
  QTextCursor c = edit_.textCursor();
  c.setPosition(2);
  edit_.setTextCursor(c);
  SetCurrentTextColor(edit_, QColor(Qt::blue));
  SetSelectionFontName(edit_, "Courier");
  SetSelectionFontSize(edit_, 18);
  for (int i = 0; i < 4; ++i) EXPECT_NE(At(i).foreground().color(), QColor(Qt::blue)) << i;
  edit_.insertPlainText("yy");
  EXPECT_EQ(edit_.toPlainText(), "Amyyen");
  EXPECT_EQ(At(2).foreground().color(), QColor(Qt::blue));
  EXPECT_EQ(At(2).fontFamilies().toStringList(), QStringList{"Courier"});
  EXPECT_EQ(At(3).fontPointSize(), 18);
  EXPECT_NE(At(4).foreground().color(), QColor(Qt::blue));

  Select(0, 2);
  SetCurrentTextColor(edit_, QColor(Qt::red));
  EXPECT_EQ(At(0).foreground().color(), QColor(Qt::red));
  EXPECT_EQ(SelectionFormat(edit_).Color, QColor(Qt::red));
}

// A bullet needs room in front of its paragraph's text: without it Qt draws
// the marker left of the page, where no one sees it, also after the stored
// text is read back.
TEST_F(RichEditCommandsTest, BulletsAreDrawnWhenSetAndWhenReadBack) {
  edit_.setPlainText("one\ntwo");
  Select(0, 0);
  SetBullet(edit_, true);
  QTextBlock first = edit_.document()->firstBlock();
  ASSERT_NE(first.textList(), nullptr);
  EXPECT_TRUE(rtftest::DrawnBeforeFirstLine(*edit_.document(), first));
  EXPECT_FALSE(rtftest::DrawnBeforeFirstLine(*edit_.document(), first.next()));

  QTextDocument back;
  RtfToDocument(DocumentToRtf(*edit_.document()), back);
  ASSERT_NE(back.firstBlock().textList(), nullptr);
  EXPECT_TRUE(rtftest::DrawnBeforeFirstLine(back, back.firstBlock()));
  EXPECT_EQ(back.toPlainText(), "one\ntwo");
}

TEST_F(RichEditCommandsTest, BulletsAlignmentAndIndentsActOnTheSelectedParagraphs) {
  edit_.setPlainText("one\ntwo\nthree");
  Select(1, 5);
  SetBullet(edit_, true);
  const QTextBlock first = edit_.document()->firstBlock();
  ASSERT_NE(first.textList(), nullptr);
  EXPECT_EQ(first.textList(), first.next().textList());
  EXPECT_EQ(first.next().next().textList(), nullptr);
  EXPECT_TRUE(SelectionFormat(edit_).Bullet);
  EXPECT_NE(Stored().indexOf("\\pn"), -1);
  // Written with the rich-edit form's hanging indent, and read back as made.
  EXPECT_EQ(Stored().count("}\\fi-200\\li200 "), 2) << Stored().toStdString();  // one and two, not three
  {
    QTextDocument back;
    RtfToDocument(Stored().toStdString(), back);
    EXPECT_EQ(back.firstBlock().blockFormat().leftMargin(), first.blockFormat().leftMargin());
    EXPECT_EQ(QString::fromStdString(DocumentToRtf(back)), Stored());
  }
  SetBullet(edit_, false);
  EXPECT_EQ(edit_.document()->firstBlock().blockFormat().leftMargin(), 0);
  EXPECT_EQ(Stored().indexOf("\\fi-200"), -1);
  EXPECT_EQ(edit_.document()->firstBlock().textList(), nullptr);
  EXPECT_EQ(edit_.document()->firstBlock().next().textList(), nullptr);
  EXPECT_FALSE(SelectionFormat(edit_).Bullet);

  SetParagraphAlignment(edit_, Qt::AlignHCenter);
  EXPECT_EQ(SelectionFormat(edit_).Alignment, Qt::AlignHCenter);
  EXPECT_EQ(edit_.document()->lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

  ChangeIndent(edit_, 2);
  EXPECT_DOUBLE_EQ(edit_.document()->firstBlock().blockFormat().leftMargin(), 720 / kTwipsPerDocumentUnit);
  EXPECT_NE(Stored().indexOf("\\li720"), -1);
  ChangeIndent(edit_, -5);
  EXPECT_DOUBLE_EQ(edit_.document()->firstBlock().blockFormat().leftMargin(), 0);
}

TEST_F(RichEditCommandsTest, OverwriteSelectsOneCharacterAfterTheCursorOnly) {
  edit_.setPlainText("abc");
  QTextCursor c = edit_.textCursor();
  c.setPosition(1);
  edit_.setTextCursor(c);
  EXPECT_TRUE(SelectCharacterToOverwrite(edit_));
  EXPECT_EQ(edit_.textCursor().selectedText(), "b");
  EXPECT_FALSE(SelectCharacterToOverwrite(edit_));  // already a selection
  c.setPosition(3);
  edit_.setTextCursor(c);
  EXPECT_FALSE(SelectCharacterToOverwrite(edit_));  // at the end
  EXPECT_FALSE(edit_.textCursor().hasSelection());
}

TEST_F(RichEditCommandsTest, DateStampAndReplaceSelection) {
  struct Case {
    QDateTime When;
    const char* Text;
  };
  const Case cases[] = {{QDateTime(QDate(2026, 1, 5), QTime(23, 59)), "Jan 5, 2026  "},
                        {QDateTime(QDate(999, 12, 25), QTime(0, 0)), "Dec 25, 0999  "},
                        {QDateTime(QDate(2024, 9, 30), QTime(8, 0)), "Sep 30, 2024  "}};
  for (const Case& c : cases) EXPECT_EQ(DateStamp(c.When), c.Text);
  edit_.setPlainText("Dear Lord");
  Select(0, 4);
  ReplaceSelection(edit_, DateStamp(cases[0].When));
  EXPECT_EQ(edit_.toPlainText(), "Jan 5, 2026   Lord");
  ReplaceSelection(edit_, "!");  // at the cursor now
  EXPECT_EQ(edit_.toPlainText(), "Jan 5, 2026  ! Lord");
}

TEST_F(RichEditCommandsTest, LeadingTextCountsLineBreaksAsTwo) {
  edit_.setPlainText(QString(250, 'a') + "\nbcdef");
  const QString lead = LeadingPlainText(edit_);
  EXPECT_EQ(lead.size(), 254);
  EXPECT_TRUE(lead.endsWith("aa\r\nbc"));
  edit_.setPlainText("short\ntext");
  EXPECT_EQ(LeadingPlainText(edit_), "short\r\ntext");
  // A no-break space reaches the list column as itself.
  edit_.setPlainText(QString::fromUtf8("St.\u00a0John\u2028line"));
  EXPECT_EQ(LeadingPlainText(edit_), QString::fromUtf8("St.\u00a0John\r\nline"));
}

TEST(KeyStateTest, PanelTextsAndLeds) {
  EXPECT_EQ(CapsLockText(true), "Caps On");
  EXPECT_EQ(CapsLockText(false), "Caps Off");
  EXPECT_EQ(NumLockText(true), "Num ON");
  EXPECT_EQ(NumLockText(false), "Num Off");
  EXPECT_EQ(InsertModeText(true), " Insert");
  EXPECT_EQ(InsertModeText(false), "Overwrite");

  QTemporaryDir leds;
  auto led = [&](const QString& name, const QByteArray& value) {
    QDir(leds.path()).mkpath(name);
    QFile f(leds.path() + "/" + name + "/brightness");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(value);
  };
  led("input3::capslock", "0\n");
  EXPECT_FALSE(AnyLedOn(leds.path(), "::capslock"));
  led("input7::capslock", "1\n");
  led("input7::numlock", "junk");
  EXPECT_TRUE(AnyLedOn(leds.path(), "::capslock"));
  EXPECT_FALSE(AnyLedOn(leds.path(), "::numlock"));
  EXPECT_FALSE(AnyLedOn(leds.path() + "/none", "::numlock"));
}

}  // namespace
}  // namespace orisonary
