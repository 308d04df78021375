#include "controls/WindowTitles.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace orisonary {

// A window's show event comes before it is mapped: a title set here is on
// the window when the window manager first reads it.
bool TWindowTitles::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* window = static_cast<QWidget*>(watched);
    if (window->isWindow() && window->windowTitle().isEmpty())
      window->setWindowTitle(QGuiApplication::applicationDisplayName());
  }
  return false;
}

}  // namespace orisonary
