// One copy per program folder: a second copy finds the first and knocks;
// the first is told to come forward.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "app_test_support.h"
#include "controls/SingleInstance.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

// Lets the event loop run until Done or about five seconds have passed.
template <typename F>
bool ProcessUntil(F done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() : folder_(apptest::MakeTempFolder()), other_(apptest::MakeTempFolder()) {
    qttest::EnsureQtApplication();
  }
  ~SingleInstanceTest() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(other_);
  }
  QString Folder() const { return QString::fromStdString(folder_); }
  QString Other() const { return QString::fromStdString(other_); }

 private:
  std::string folder_, other_;
};

TEST_F(SingleInstanceTest, SecondCopyIsDetectedAndBringsTheFirstForward) {
  int knocks = 0;
  {
    TSingleInstance first(Folder(), "Orisonary");
    first.OnActivationRequest = [&knocks] { ++knocks; };
    ASSERT_TRUE(first.Acquire());

    TSingleInstance second(Folder(), "Orisonary");
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Owner());
    EXPECT_TRUE(ProcessUntil([&] { return knocks == 1; }));

    // Another program folder is another copy's business.
    TSingleInstance elsewhere(Other(), "Orisonary");
    EXPECT_TRUE(elsewhere.Acquire());
    EXPECT_NE(elsewhere.ServerName(), first.ServerName());
  }
  // The first copy has ended: the next start is the only copy.
  TSingleInstance third(Folder(), "Orisonary");
  EXPECT_TRUE(third.Acquire());
}

TEST_F(SingleInstanceTest, FolderWithoutRoomForTheLockDoesNotStopTheStart) {
  const QString missing = Folder() + "/no/such/folder";
  TSingleInstance only(missing, "Orisonary");
  EXPECT_TRUE(only.Acquire());
}

}  // namespace
}  // namespace orisonary
