// How the main window's activation and deactivation steps are tied to the
// windows the user works in.
//
// The main window's activation steps (FormActivate: re-read the settings,
// recompute the due flags, go to the first record) and its deactivation
// step (FormDeactivate: post a pending edit) belong to the moments the user
// hands the journal to another window of the program and takes it back. A
// window manager sends activation and deactivation events at many more
// moments, and in an order of its own: a dialog's own start-up (the new
// request dialog inserts its record when it shows) runs before the window
// manager's deactivation of the main window arrives; nested dialogs (the
// spelling check's one per editor) reactivate the main window between them
// while the command that opened them still runs; and other programs take
// and give back the focus. Acting on each of those events posts, inserts or
// moves the wrong record. So the window keeps one state, JournalActive(),
// and one rule for what changes it:
//
//  - It becomes false, and the deactivation step runs once (LeaveJournal),
//    only when a command of the main window hands the journal to another
//    window: the new request dialog, the to-do list, the verse library,
//    the drill, the report set-up, the backup dialog, the sign-in form. The
//    command leaves the journal itself before it opens the window, so the
//    window's own start-up (such as a new record) comes after the post.
//  - It becomes true, and the activation steps run once (EnterJournal),
//    when the main window is the active window again, no modal window of
//    the program (sign-in form, dialog, message box) is up and the
//    program's top event loop runs, i.e. no command of the main window is
//    still running a dialog of its own. An activation that comes while one
//    of those holds is kept and the steps run once it no longer holds.
//  - Every other window is opened while the user works in the journal and
//    closes back into it: a message box, the search and spelling dialogs,
//    the colour and printer dialogs, the calendar and the lists that drop
//    down, the help and about windows, and the windows of other programs.
//    Their coming and going runs no step: the item, the editor and the
//    caret stay where they were, an edit under way (a correction chosen in
//    the spelling dialog, archiving an item after its question) goes on on
//    its record, and the item a search found stays shown.
//
// Before a user has signed in the sign-in form is modal, so the activation
// steps first run when the main window becomes active after sign-in.
#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include "app/mainwindow/FormMain.h"
#include "platform/ExceptionHandler.h"

namespace orisonary {

namespace {

// How often a kept activation looks again whether its steps may run.
constexpr int kDeferredActivationMs = 50;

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
    if (event->type() == QEvent::WindowActivate) EnterJournal();
  } catch (const std::exception& e) {
    if (!TExceptionHandler::IsSilent(e)) StatusPanels[4]->setText(QString::fromLocal8Bit(e.what()));
  }
  return QMainWindow::event(event);
}

}  // namespace orisonary
