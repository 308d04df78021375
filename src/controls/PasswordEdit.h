// TPasswordEdit: an edit box for passwords. It masks its text, and it keeps
// the text from anyone who asks the window for it from outside the program
// (assistive tools and the like, through Perform): such a text query gets
// FalsePassword, and a request to change the mask character is ignored,
// unless the program allows them. The program itself reads the real text
// through Text().
//
// The window's side is modelled on the Windows edit control's messages, so
// that what an outside caller sees is decided in one place, DefaultHandler.
#pragma once

#include <QChar>
#include <QLineEdit>
#include <QString>

#include <cstdint>

namespace orisonary {

// The messages a password edit answers.
enum TEditMessage : unsigned {
  WM_GETTEXT = 0x000D,          // WParam: buffer size in characters; LParam: char16_t* buffer
  WM_GETTEXTLENGTH = 0x000E,    // result: the text's length in characters
  EM_SETPASSWORDCHAR = 0x00CC,  // WParam: the new mask character
  EM_GETPASSWORDCHAR = 0x00D2,  // result: the mask character
};

struct TMessage {
  unsigned Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class TPasswordEdit : public QLineEdit {
 public:
  explicit TPasswordEdit(QWidget* parent = nullptr);
  TPasswordEdit(const TPasswordEdit&) = delete;
  TPasswordEdit& operator=(const TPasswordEdit&) = delete;

  // A set-mask-character message reaches the window.
  bool AllowPasswordCharChange() const { return allow_char_change_; }
  void SetAllowPasswordCharChange(bool value) { allow_char_change_ = value; }
  // Text and text-length queries see the real text.
  bool AllowPasswordRead() const { return allow_read_; }
  void SetAllowPasswordRead(bool value) { allow_read_ = value; }

  // The mask character ('*' at first), as the window has it; setting it
  // passes whatever the Allow properties say. A zero character shows the text.
  QChar PasswordChar();
  void SetPasswordChar(QChar value);

  // What text queries get while reading is not allowed.
  QString FalsePassword() const { return false_password_; }
  void SetFalsePassword(const QString& value) { false_password_ = value; }

  // The real text, whatever the Allow properties say.
  QString Text();
  void SetText(const QString& value) { setText(value); }

  // Sends a message to the window as an outside caller does; the result.
  intptr_t Perform(unsigned msg, uintptr_t wParam = 0, intptr_t lParam = 0);

 protected:
  // Screens the messages outside callers send, then passes the rest on to
  // the window's own answers.
  virtual void DefaultHandler(TMessage& message);

 private:
  // Lifts both Allow properties for its lifetime.
  class TAllowAll;
  // The window's own answers.
  void WindowProc(TMessage& message);
  void ApplyMask();

  bool allow_char_change_ = false;
  bool allow_read_ = false;
  QString false_password_;
  QChar window_mask_ = u'*';
};

}  // namespace orisonary
