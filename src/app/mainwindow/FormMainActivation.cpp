// How the main window's activation and deactivation steps are tied to the
// windows the user works in.
//
// The main window's activation steps (FormActivate: re-read the settings,
// recompute the due flags, go to the first record) and its deactivation
// step (FormDeactivate: post a pending edit) belong to the moments the user
// starts and stops working in the journal window. A window manager sends
// activation and deactivation events at many more moments, and in an order
// of its own: a message box of the program deactivates the window and
// activates it again when it closes; a dialog's own start-up (the new
// request dialog inserts its record when it shows) runs before the window
// manager's deactivation of the main window arrives; nested dialogs (the
// spelling check's one per editor) reactivate the main window between them
// while the command that opened them still runs; and other programs take
// and give back the focus. Acting on each of those events posts, inserts or
// moves the wrong record. So the window keeps one state, JournalActive():
//
//  - It becomes true, and the activation steps run once (EnterJournal), when
//    the main window is the active window, no modal window of the program
//    (sign-in form, dialog, message box) is up and the program's top event
//    loop runs, i.e. no command of the main window is still running a dialog
//    of its own. An activation that comes while one of those holds is kept
//    and the steps run once it no longer holds.
//  - It becomes false, and the deactivation step runs once (LeaveJournal),
//    when another window of the program becomes active, or when a command
//    of the main window opens another window: the command leaves the
//    journal itself before it opens the window, so the deactivation event
//    that arrives later, after the window has started its own work (such as
//    a new record), finds the journal already left and touches nothing.
//  - A message box of the program is no other window: showing it and
//    closing it change nothing (an edit under way, such as archiving an
//    item after its question, goes on on its record). Nor is the search
//    dialog, which works on the journal itself: the item it finds must stay
//    shown, with the found text selected, when it closes. Neither is a
//    window of another program: leaving for it and coming back run no
//    step, as they change nothing in the journal.
//
// Before a user has signed in the sign-in form is modal, so the activation
// steps first run when the main window becomes active after sign-in.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include "app/mainwindow/FormMain.h"
#include "controls/MessageBoxes.h"
#include "platform/ExceptionHandler.h"

namespace orisonary {

namespace {

// How often a kept activation looks again whether its steps may run.
constexpr int kDeferredActivationMs = 50;

bool IsMessageBox(const QWidget* window) { return qobject_cast<const QMessageBox*>(window) != nullptr; }

// The search dialog works on the journal itself: the item it finds is the
// one the window must show with the found text selected, so it no more
// leaves the journal than a message box does (its return must not go back
// to the first item and category as an activation does).
bool WorksInTheJournal(const QWidget* window) {
  return IsMessageBox(window) || window->property(kWorksInTheJournal).toBool();
}

}  // namespace

bool TFormMain::MayEnterJournal() const {
  if (!isActiveWindow() || !isVisible()) return false;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != this) return false;
  // A command of the main window that runs a dialog of its own runs a
  // nested event loop; its end comes back to the program's top loop.
  return QThread::currentThread()->loopLevel() <= 1;
}

void TFormMain::EnterJournal() {
  if (journal_active_) return;
  if (!MayEnterJournal()) {
    if (!activation_kept_) {
      activation_kept_ = true;
      QTimer::singleShot(kDeferredActivationMs, this, [this] { RetryKeptActivation(); });
    }
    return;
  }
  activation_kept_ = false;
  journal_active_ = true;
  try {
    FormActivate();
  } catch (const std::exception& e) {
    // A message box here would deactivate and activate the window again:
    // the error goes to the hint panel (the silent abort does not).
    if (!TExceptionHandler::IsSilent(e)) StatusPanels[4]->setText(QString::fromLocal8Bit(e.what()));
  }
}

void TFormMain::RetryKeptActivation() {
  if (!activation_kept_) return;
  activation_kept_ = false;
  // The user went elsewhere meanwhile: nothing is kept.
  if (!isActiveWindow()) return;
  EnterJournal();
}

void TFormMain::LeaveJournal() {
  activation_kept_ = false;
  if (!journal_active_) {
    PostPendingEdit();
    return;
  }
  journal_active_ = false;
  FormDeactivate();
}

bool TFormMain::event(QEvent* event) {
  try {
    if (event->type() == QEvent::WindowActivate) {
      EnterJournal();
    } else if (event->type() == QEvent::WindowDeactivate && journal_active_) {
      // The window now active: a message box or nothing of the program
      // (another program) leaves the journal as it is.
      QWidget* now = QApplication::activeWindow();
      if (now && now != this && !WorksInTheJournal(now)) LeaveJournal();
    }
  } catch (const std::exception& e) {
    if (!TExceptionHandler::IsSilent(e)) StatusPanels[4]->setText(QString::fromLocal8Bit(e.what()));
  }
  return QMainWindow::event(event);
}

}  // namespace orisonary
