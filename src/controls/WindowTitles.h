// TWindowTitles: every window of the program has a title when it shows.
//
// A window whose title is empty gets the program's name in _NET_WM_NAME
// from Qt's X platform, which falls back to it there, but WM_NAME, the
// name older window managers, task lists and screen readers read, is
// written from the title itself and stays empty. The message boxes (their
// text, no title) were such windows: the close question, the backup offer.
// Installed once on the application, this filter gives a window with an
// empty title the program's name just before the window is mapped, so
// that both properties carry it.
#pragma once

#include <QObject>

namespace orisonary {

class TWindowTitles : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace orisonary
