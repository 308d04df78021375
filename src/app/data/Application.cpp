/*
 * A process-wide application object; its constructor shows the platform handler's exceptions in an
 * error box over parent_, else the active window.
 */
#include "app/data/Application.h"

#include <QApplication>
#include <QWidget>

#include "controls/MessageBoxes.h"
#include "platform/ExceptionHandler.h"

namespace orisonary {

TApplication::TApplication() {
  TExceptionHandler::SetOnException([this](const std::exception& e) {
    QWidget* parent = parent_ ? parent_ : QApplication::activeWindow();
    MessageDlg(QString::fromLocal8Bit(e.what()), mtError, mbOK, parent);
  });
}

void TApplication::HandleException(const std::exception& e, QWidget* parent) {
  QWidget* outer = parent_;
  parent_ = parent;
  try {
    TExceptionHandler::HandleException(e);
  } catch (...) {
    parent_ = outer;
    throw;
  }
  parent_ = outer;
}

TApplication& Application() {
  static TApplication application;
  return application;
}

}  // namespace orisonary
