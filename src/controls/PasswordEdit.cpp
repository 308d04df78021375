/*
 * Keeps a password line edit's text out of reach of text queries that arrive as window-style
 * messages. Perform packs a message and hands it to the virtual DefaultHandler. That handler
 * answers text and length queries with false_password_ and ignores mask changes unless the
 * matching allow flag is set, then passes the rest to WindowProc, which answers from the real
 * QLineEdit. The program's own reads and writes wrap themselves in TAllowAll, which lifts both
 * flags for a scope. An accessibility factory routes assistive tools through the same Perform
 * path.
 */
#include "controls/PasswordEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>

namespace orisonary {
namespace {

// What assistive tools read of a password edit: the same answers as any
// outside caller, so they get FalsePassword and not the password.
class TPasswordEditAccessible : public QAccessibleWidget {
 public:
  explicit TPasswordEditAccessible(TPasswordEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

  // Only the Value and Name texts are screened. These go through Perform, so a tool sees whatever
  // DefaultHandler allows, which is FalsePassword by default.
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Value && t != QAccessible::Name) return QAccessibleWidget::text(t);
    auto* edit = static_cast<TPasswordEdit*>(widget());
    intptr_t length = edit->Perform(WM_GETTEXTLENGTH);
    // The extra character leaves room for the terminating zero that CopyText writes. The QString
    // takes only the copied count.
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    intptr_t copied = edit->Perform(WM_GETTEXT, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
    return QString::fromUtf16(buffer.data(), static_cast<qsizetype>(copied));
  }
};

// Returning nullptr for any other object lets Qt go on to its other factories.
QAccessibleInterface* PasswordEditAccessibleFactory(const QString&, QObject* object) {
  if (auto* edit = dynamic_cast<TPasswordEdit*>(object)) return new TPasswordEditAccessible(edit);
  return nullptr;
}

void InstallAccessibleFactory() {
  // A function-local static runs the comma expression once, so constructing many edits installs
  // the factory only once.
  static const bool installed = (QAccessible::installFactory(PasswordEditAccessibleFactory), true);
  (void)installed;
}

// Copies Text into a caller's buffer of Size characters with a terminating
// zero, as much as fits; the number of characters copied.
intptr_t CopyText(const QString& text, uintptr_t size, intptr_t buffer) {
  // A zero size or null buffer copies nothing. Otherwise at most size - 1 characters fit: a
  // 10-character text into a size of 4 copies 3, adds the zero and returns 3.
  if (size == 0 || buffer == 0) return 0;
  auto* out = reinterpret_cast<char16_t*>(buffer);
  size_t count = std::min<size_t>(static_cast<size_t>(text.size()), size - 1);
  std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), count, out);
  out[count] = u'\0';
  return static_cast<intptr_t>(count);
}

}  // namespace

// Saves both flags, sets them to true, and restores the saved values on destruction, including
// during stack unwinding. Nested uses therefore restore correctly.
class TPasswordEdit::TAllowAll {
 public:
  explicit TAllowAll(TPasswordEdit& edit)
      : edit_(edit), read_(edit.allow_read_), change_(edit.allow_char_change_) {
    edit_.allow_read_ = edit_.allow_char_change_ = true;
  }
  ~TAllowAll() {
    edit_.allow_read_ = read_;
    edit_.allow_char_change_ = change_;
  }
  TAllowAll(const TAllowAll&) = delete;
  TAllowAll& operator=(const TAllowAll&) = delete;

 private:
  TPasswordEdit& edit_;
  bool read_, change_;
};

TPasswordEdit::TPasswordEdit(QWidget* parent) : QLineEdit(parent) {
  // The factory is installed before any accessible interface is requested for this widget.
  InstallAccessibleFactory();
  setEchoMode(QLineEdit::Password);
  // Goes through Perform with both flags lifted, so the initial '*' reaches ApplyMask even though
  // mask changes are not allowed by default.
  SetPasswordChar(u'*');
}

// EM_GETPASSWORDCHAR is never screened, so this reads window_mask_ whatever the flags say.
QChar TPasswordEdit::PasswordChar() { return QChar(static_cast<char16_t>(Perform(EM_GETPASSWORDCHAR))); }

void TPasswordEdit::SetPasswordChar(QChar value) {
  TAllowAll allow(*this);
  Perform(EM_SETPASSWORDCHAR, value.unicode());
}

QString TPasswordEdit::Text() {
  TAllowAll allow(*this);
  intptr_t length = Perform(WM_GETTEXTLENGTH);
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  intptr_t copied = Perform(WM_GETTEXT, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
  return QString::fromUtf16(buffer.data(), static_cast<qsizetype>(copied));
}

// Result starts at 0, so an unhandled message returns 0.
intptr_t TPasswordEdit::Perform(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  TMessage message{msg, wParam, lParam, 0};
  DefaultHandler(message);
  return message.Result;
}

void TPasswordEdit::DefaultHandler(TMessage& message) {
  switch (message.Msg) {
    case WM_GETTEXT:
      // A screened query returns early and never reaches WindowProc. The length answer below uses
      // the same false_password_, so length and text agree.
      if (!allow_read_) {
        message.Result = CopyText(false_password_, message.WParam, message.LParam);
        return;
      }
      break;
    case WM_GETTEXTLENGTH:
      if (!allow_read_) {
        message.Result = false_password_.size();
        return;
      }
      break;
    case EM_SETPASSWORDCHAR:
      if (!allow_char_change_) {
        message.Result = 0;
        return;
      }
      break;
    default:
      break;
  }
  WindowProc(message);
}

void TPasswordEdit::WindowProc(TMessage& message) {
  switch (message.Msg) {
    case WM_GETTEXT:
      message.Result = CopyText(text(), message.WParam, message.LParam);
      break;
    case WM_GETTEXTLENGTH:
      message.Result = text().size();
      break;
    case EM_SETPASSWORDCHAR:
      // Only the low 16 bits of WParam become the mask character. A zero makes ApplyMask show the
      // plain text.
      window_mask_ = QChar(static_cast<char16_t>(message.WParam));
      ApplyMask();
      message.Result = 0;
      break;
    case EM_GETPASSWORDCHAR:
      message.Result = window_mask_.unicode();
      break;
    default:
      message.Result = 0;
      break;
  }
}

void TPasswordEdit::ApplyMask() {
  // A zero mask shows the text, as the Windows edit does.
  if (window_mask_.isNull()) {
    setEchoMode(QLineEdit::Normal);
    return;
  }
  setEchoMode(QLineEdit::Password);
  // The property takes the character's code point, written as a decimal number.
  setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(window_mask_.unicode()));
}

}  // namespace orisonary
