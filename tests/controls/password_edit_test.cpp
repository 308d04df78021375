// The password edit: what outside callers and assistive tools get of its text
// and mask, and what the program itself reads.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>

#include <string>

#include "controls/PasswordEdit.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

class PasswordEditTest : public ::testing::Test {
 protected:
  PasswordEditTest() { edit_.setText("s3cret"); }

  // A text query with a buffer of Size characters; the text and the result.
  std::pair<std::u16string, intptr_t> Query(uintptr_t size) {
    std::u16string buffer(size + 1, u'#');
    intptr_t result = edit_.Perform(WM_GETTEXT, size, reinterpret_cast<intptr_t>(buffer.data()));
    return {buffer, result};
  }

  bool qt_ = (qttest::EnsureQtApplication(), true);
  TPasswordEdit edit_;
};

TEST_F(PasswordEditTest, StartsMaskedWithAStarAndNothingAllowed) {
  EXPECT_FALSE(edit_.AllowPasswordRead());
  EXPECT_FALSE(edit_.AllowPasswordCharChange());
  EXPECT_EQ(edit_.PasswordChar(), QChar(u'*'));
  EXPECT_EQ(edit_.echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit_.Text(), "s3cret");
}

TEST_F(PasswordEditTest, OutsideTextQueriesGetTheFalsePassword) {
  EXPECT_EQ(edit_.Perform(WM_GETTEXTLENGTH), 0);
  auto [empty, none] = Query(10);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(empty[0], u'\0');

  edit_.SetFalsePassword("decoy");
  EXPECT_EQ(edit_.Perform(WM_GETTEXTLENGTH), 5);
  struct {
    uintptr_t Size;
    std::u16string Text;
  } cases[] = {{10, u"decoy"}, {6, u"decoy"}, {5, u"deco"}, {1, u""}};
  for (const auto& c : cases) {
    auto [buffer, result] = Query(c.Size);
    EXPECT_EQ(result, static_cast<intptr_t>(c.Text.size())) << c.Size;
    EXPECT_EQ(buffer.substr(0, c.Text.size() + 1), c.Text + u'\0') << c.Size;
  }
  // A buffer of size 0 receives nothing.
  auto [untouched, zero] = Query(0);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(untouched[0], u'#');
  // The program still reads the real text, and the Allow state is kept.
  EXPECT_EQ(edit_.Text(), "s3cret");
  EXPECT_FALSE(edit_.AllowPasswordRead());
}

TEST_F(PasswordEditTest, AllowedReadsSeeTheRealText) {
  edit_.SetAllowPasswordRead(true);
  EXPECT_EQ(edit_.Perform(WM_GETTEXTLENGTH), 6);
  auto [buffer, result] = Query(4);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(buffer.substr(0, 4), std::u16string(u"s3c") + u'\0');
}

TEST_F(PasswordEditTest, MaskChangesFromOutsideNeedPermission) {
  edit_.Perform(EM_SETPASSWORDCHAR, u'#');
  EXPECT_EQ(edit_.PasswordChar(), QChar(u'*'));
  edit_.SetAllowPasswordCharChange(true);
  edit_.Perform(EM_SETPASSWORDCHAR, u'#');
  EXPECT_EQ(edit_.PasswordChar(), QChar(u'#'));
  // The program's own setting passes either way.
  edit_.SetAllowPasswordCharChange(false);
  edit_.SetPasswordChar(u'x');
  EXPECT_EQ(edit_.PasswordChar(), QChar(u'x'));
  EXPECT_FALSE(edit_.AllowPasswordCharChange());
  EXPECT_EQ(edit_.echoMode(), QLineEdit::Password);
}

TEST_F(PasswordEditTest, AssistiveToolsReadTheFalsePassword) {
  edit_.SetFalsePassword("decoy");
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&edit_);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Value), "decoy");
  EXPECT_EQ(face->text(QAccessible::Name), "decoy");
  EXPECT_EQ(face->text(QAccessible::Value).indexOf("s3cret"), -1);
}

}  // namespace
}  // namespace orisonary
