// Every window of the program shows with a title: one left without takes
// the program's name before it is mapped, so that the window system's old
// and new name properties both carry it; a window's own title stays.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>

#include "controls/WindowTitles.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

TEST(WindowTitlesTest, AWindowWithoutATitleTakesTheProgramsNameAsItShows) {
  qttest::EnsureQtApplication();
  const QString program = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName("Orisonary");
  TWindowTitles titles;
  qApp->installEventFilter(&titles);

  QMessageBox box;
  box.setText("Do you want to backup your Orisonary files?");
  QDialog titled;
  titled.setWindowTitle("Find");
  QWidget inside(&titled);
  QWidget window;
  for (QWidget* w : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&titled), &window}) w->show();
  EXPECT_EQ(box.windowTitle(), "Orisonary");
  EXPECT_EQ(window.windowTitle(), "Orisonary");
  EXPECT_EQ(titled.windowTitle(), "Find");
  EXPECT_TRUE(inside.windowTitle().isEmpty()) << "a control is no window";

  qApp->removeEventFilter(&titles);
  QCoreApplication::setApplicationName(program);
}

}  // namespace
}  // namespace orisonary
