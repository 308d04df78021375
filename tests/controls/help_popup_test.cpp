// The "What's this?" pop-up over a modal dialog: presses reach it through
// the window system, as a user's clicks do (to whichever window they land
// on, and from there to the pop-up that is up). One outside it closes it
// and goes on to the control it landed on; one on its frame keeps it;
// Escape closes it.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <memory>

#include "controls/HelpWindow.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

class HelpPopupTest : public ::testing::Test {
 protected:
  HelpPopupTest() { qttest::EnsureQtApplication(); }

  void SetUp() override {
    dialog_ = std::make_unique<QDialog>();
    dialog_->resize(420, 320);
    dialog_->setModal(true);
    box_ = new QCheckBox("Compress", dialog_.get());
    box_->move(20, 260);
    dialog_->show();
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }

  // The pop-up of a topic, shown with its top left corner on the dialog's
  // point (40, 40), as the "What's this?" menu leaves it.
  THelpPopup* ShowPopup() {
    QCursor::setPos(dialog_->mapToGlobal(QPoint(40, 40)));
    viewer_.ShowTopic(10300, THelpWindow::Popup);
    QApplication::processEvents();
    return dynamic_cast<THelpPopup*>(QApplication::activePopupWidget());
  }

  // A left click at a point of the dialog, given to the dialog's window as
  // the window system gives it.
  void ClickDialog(QPoint at) {
    QWindow* window = dialog_->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }

  std::unique_ptr<QDialog> dialog_;
  QCheckBox* box_ = nullptr;
  THelpBrowserViewer viewer_;
};

TEST_F(HelpPopupTest, APressOutsideClosesItOneOnItKeepsIt) {
  THelpPopup* popup = ShowPopup();
  ASSERT_NE(popup, nullptr);
  const QRect onDialog(dialog_->mapToGlobal(QPoint(0, 0)), dialog_->size());
  const QRect shown = popup->geometry();
  ASSERT_TRUE(onDialog.intersects(shown));

  // On its frame: it stays.
  for (QPoint global : {shown.topLeft(), QPoint(shown.right(), shown.center().y())}) {
    ClickDialog(dialog_->mapFromGlobal(global));
    EXPECT_EQ(QApplication::activePopupWidget(), popup) << global.x() << "," << global.y();
  }

  // Beside it, on the dialog's control and on its empty space: it closes at
  // the first press each time, and the click goes on to the control.
  for (QPoint at : {box_->geometry().center(), QPoint(400, 10)}) {
    ASSERT_FALSE(shown.contains(dialog_->mapToGlobal(at)));
    popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    ClickDialog(at);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << at.x() << "," << at.y();
    EXPECT_TRUE(box_->isChecked()) << "the click on the check box was lost";
  }
  EXPECT_TRUE(dialog_->isVisible());
}

// The window system gives the press to the pop-up's window, which holds the
// mouse, and may give the release to that window too, gone by then: the
// press alone makes the whole click on the control, and a release that
// does reach the control's window changes nothing more.
TEST_F(HelpPopupTest, ThePressThatClosesItIsAWholeClickOnTheControl) {
  THelpPopup* popup = ShowPopup();
  ASSERT_NE(popup, nullptr);
  const QPoint global = box_->mapToGlobal(box_->rect().center());
  ASSERT_FALSE(popup->geometry().contains(global));
  // Straight to the window, as the window system gives it.
  auto give = [&](QWindow* window, QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent event(type, window->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  };
  give(popup->windowHandle(), QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(box_->isChecked()) << "the click did not reach the check box";
  give(dialog_->windowHandle(), QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_TRUE(box_->isChecked()) << "the late release clicked again";
}

TEST_F(HelpPopupTest, EscapeClosesIt) {
  THelpPopup* popup = ShowPopup();
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(popup, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(dialog_->isVisible());
}

}  // namespace
}  // namespace orisonary
