#include "controls/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace orisonary {

namespace {

class TQtMessageBoxes : public TMessageBoxes {
 public:
  TModalResult Show(QWidget* parent, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    // A box belongs to a window: its parent's window, else the window the
    // user is in (a modal one first). It is shown transient for that window,
    // so the window manager keeps it above it, and it stays on top when its
    // window does, or a window kept on top would hide its own box.
    // A hidden window (a dialog that stepped aside for its box) hands its
    // box to the visible window it belongs to.
    QWidget* owner = parent ? parent->window() : QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    bool onTop = false;
    while (owner) {
      onTop = onTop || (owner->windowFlags() & Qt::WindowStaysOnTopHint);
      if (owner->isVisible() || !owner->parentWidget()) break;
      owner = owner->parentWidget()->window();
    }
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint)) onTop = true;
    QMessageBox box(owner);
    if (onTop) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    // Once shown, the box is raised and takes the keyboard, whatever the
    // window manager did with the window it came from.
    QTimer::singleShot(0, &box, [&box] {
      box.raise();
      box.activateWindow();
    });
    box.setText(text);
    box.setIcon(Icon(type));
    struct Pair { TMsgDlgBtn Btn; QMessageBox::StandardButton Qt; TModalResult Result; };
    static const Pair kPairs[] = {{mbYes, QMessageBox::Yes, mrYes}, {mbNo, QMessageBox::No, mrNo},
                                  {mbOK, QMessageBox::Ok, mrOk}, {mbCancel, QMessageBox::Cancel, mrCancel}};
    for (const Pair& p : kPairs)
      if (buttons & p.Btn) box.addButton(p.Qt);
    int chosen = box.exec();
    for (const Pair& p : kPairs)
      if (chosen == p.Qt) return p.Result;
    return mrCancel;
  }

 private:
  static QMessageBox::Icon Icon(TMsgDlgType type) {
    switch (type) {
      case mtWarning: return QMessageBox::Warning;
      case mtError: return QMessageBox::Critical;
      case mtInformation: return QMessageBox::Information;
      case mtConfirmation: return QMessageBox::Question;
      default: return QMessageBox::NoIcon;
    }
  }
};

TMessageBoxes* g_boxes = nullptr;

}  // namespace

TMessageBoxes& MessageBoxes() {
  static TQtMessageBoxes qtBoxes;
  return g_boxes ? *g_boxes : qtBoxes;
}

void SetMessageBoxes(TMessageBoxes* boxes) { g_boxes = boxes; }

TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent) {
  return MessageBoxes().Show(parent, text, type, buttons);
}

}  // namespace orisonary
