// The hint windows: a control's tip comes up as a balloon (rounded, with a
// shadow and a tail pointing at the mouse, its text centred) in any window
// of the program, goes after the hide pause or when the mouse leaves, is
// not shown again after its pause until the mouse comes back, and shows
// nothing while hints are off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QImage>
#include <QPushButton>
#include <QToolTip>

#include <memory>

#include "controls/BalloonHints.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

TBalloonHints& Hints() {
  qttest::EnsureQtApplication();
  return TBalloonHints::Instance();
}

class BalloonHintsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qttest::EnsureQtApplication();
    hints_.SetEnabled(true);
    hints_.Hide();
    dialog_ = std::make_unique<QDialog>();
    dialog_->resize(300, 200);
    button_ = new QPushButton("Start", dialog_.get());
    button_->setGeometry(20, 20, 120, 30);
    button_->setToolTip("Select a name then click\r\nto start the program.");
    dialog_->show();
  }
  void TearDown() override { hints_.Hide(); }

  // The tip event Qt sends when the mouse rests on the button.
  bool RestOnButton() {
    const QPoint at(30, 25);
    QHelpEvent tip(QEvent::ToolTip, at, button_->mapToGlobal(at));
    return QApplication::sendEvent(button_, &tip);
  }
  bool BalloonUp() { return hints_.Balloon() && hints_.Balloon()->isVisible(); }

  TBalloonHints& hints_ = Hints();
  std::unique_ptr<QDialog> dialog_;  // any window of the program, not the main window
  QPushButton* button_ = nullptr;
};

TEST_F(BalloonHintsTest, TipShowsAsABalloonUnderTheMouseAndGoesAfterThePause) {
  RestOnButton();
  ASSERT_TRUE(BalloonUp());
  EXPECT_FALSE(QToolTip::isVisible());
  TBalloonHint& balloon = *hints_.Balloon();
  EXPECT_EQ(balloon.Text(), "Select a name then click\nto start the program.");
  EXPECT_TRUE(balloon.TailOnTop());
  EXPECT_GT(balloon.geometry().top(), button_->mapToGlobal(QPoint(30, 25)).y());
  EXPECT_EQ(hints_.HideTimer().interval(), 3800);
  EXPECT_TRUE(hints_.HideTimer().isActive());

  // After the pause it goes, and resting on the same control does not bring
  // it back until the mouse has left.
  hints_.PauseEnded();
  EXPECT_FALSE(BalloonUp());
  RestOnButton();
  EXPECT_FALSE(BalloonUp());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button_, &leave);
  RestOnButton();
  EXPECT_TRUE(BalloonUp());
  QApplication::sendEvent(button_, &leave);
  EXPECT_FALSE(BalloonUp());
}

TEST_F(BalloonHintsTest, BalloonIsRoundedShadedAndHasATail) {
  RestOnButton();
  ASSERT_TRUE(BalloonUp());
  TBalloonHint& balloon = *hints_.Balloon();
  QImage image(balloon.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  balloon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const int bodyTop = TBalloonHint::TailHeight;
  const int right = image.width() - 1 - TBalloonHint::ShadowSize;
  const int bottom = image.height() - 1 - TBalloonHint::ShadowSize;
  auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
  // Rounded: the body's corners are cut (where no shadow lies under them).
  EXPECT_EQ(alpha(0, bodyTop), 0);
  EXPECT_EQ(alpha(right, bodyTop), 0);
  EXPECT_EQ(alpha(0, bottom), 0);
  // Filled in the middle, with the tip colour.
  EXPECT_EQ(image.pixel(image.width() / 2, (bodyTop + bottom) / 2) | 0xFF000000,
            QToolTip::palette().color(QPalette::ToolTipBase).rgb() | 0xFF000000);
  // The shadow lies past the body's right and bottom edges, not past its left.
  EXPECT_GT(alpha(right + TBalloonHint::ShadowSize / 2, (bodyTop + bottom) / 2), 0);
  EXPECT_GT(alpha(image.width() / 2, bottom + TBalloonHint::ShadowSize / 2), 0);
  EXPECT_GT(alpha(0, (bodyTop + bottom) / 2), 0);  // the body's own left edge
  // The tail rises above the body somewhere, up to the top row.
  int tailPixels = 0;
  for (int x = 0; x < image.width(); ++x) tailPixels += alpha(x, 1) > 0 ? 1 : 0;
  EXPECT_GT(tailPixels, 0);
  EXPECT_LT(tailPixels, 8);
}

TEST_F(BalloonHintsTest, HintsOffShowNothing) {
  hints_.SetEnabled(false);
  EXPECT_TRUE(RestOnButton()) << "the tip event is swallowed";
  EXPECT_FALSE(BalloonUp());
  EXPECT_FALSE(QToolTip::isVisible());
  hints_.SetEnabled(true);
  RestOnButton();
  EXPECT_TRUE(BalloonUp());
}

}  // namespace
}  // namespace orisonary
