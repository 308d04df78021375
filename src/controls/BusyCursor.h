// The busy cursor over every window of the program while an action that
// may take a while runs on the window's thread; the cursor before comes back
// when the guard goes, also when the action raises.
#pragma once

#include <QApplication>
#include <QCursor>

namespace orisonary {

class TBusyCursor {
 public:
  explicit TBusyCursor(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(QCursor(shape)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace orisonary
