// The one Qt application the tests of a Qt layer share. Widgets and fonts need it;
// the tests run without a display, on the offscreen platform unless the
// environment names another. Every test that needs Qt calls
// EnsureQtApplication() first; the application is created once, on first use,
// and only when no other code of the test program created one already.
//
// It is destroyed when the tests end, before the program exits: a static
// QApplication would be destroyed after Qt's own globals (the list of input
// devices a shown window registers among them) and crash on them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace orisonary::qttest {

inline QApplication*& SharedApplication() {
  static QApplication* app = nullptr;
  return app;
}

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete SharedApplication();
    SharedApplication() = nullptr;
  }
};

inline const bool kQtApplicationEnvironment =
    (::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment), true);

inline void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "orisonary_tests";
  static char* argv[] = {name, nullptr};
  SharedApplication() = new QApplication(argc, argv);
}

}  // namespace orisonary::qttest
