// The hint windows: a control's tip comes up as a balloon (rounded, with a
// shadow and a tail pointing at the mouse, its text centred) in any window
// of the program, goes after the hide pause or when the mouse leaves, is
// not shown again after its pause until the mouse comes back, and shows
// nothing while hints are off. Where the desktop does not composite, a
// balloon takes its shape from a window mask, painted to its edge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QImage>
#include <QPushButton>
#include <QScreen>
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

// The pixels of Area that Region leaves out.
QRegion Outside(const QRegion& region, const QRect& area) { return QRegion(area) - region; }

// A masked balloon whose tip is at a point near each edge and corner of the
// screen: its tail on top or at the bottom, pointing at the tip from the
// middle or pushed to either side.
class MaskedBalloonTest : public ::testing::TestWithParam<std::pair<double, double>> {};

TEST_P(MaskedBalloonTest, MaskIsTheRoundedBodyWithItsTail) {
  qttest::EnsureQtApplication();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint tip(screen.left() + int(GetParam().first * (screen.width() - 1)),
                   screen.top() + int(GetParam().second * (screen.height() - 1)));
  TBalloonHint balloon(/*translucent=*/false);
  balloon.ShowAt("Select a name then click\nto start the program.", tip);
  ASSERT_FALSE(balloon.testAttribute(Qt::WA_TranslucentBackground));
  const QRegion mask = balloon.mask();
  const QRect whole = balloon.rect();
  const bool onTop = balloon.TailOnTop();
  EXPECT_EQ(onTop, GetParam().second < 0.5);
  const QRect body = onTop ? whole.adjusted(0, TBalloonHint::TailHeight, 0, 0)
                           : whole.adjusted(0, 0, 0, -TBalloonHint::TailHeight);
  const QRect band = onTop ? QRect(0, 0, whole.width(), TBalloonHint::TailHeight)
                           : QRect(0, body.bottom() + 1, whole.width(), TBalloonHint::TailHeight);
  const int r = TBalloonHint::Radius;

  // The body, less its rounded corners, is all in the mask; the corners are
  // out, and nothing lies right of or under it (no room for a shadow).
  EXPECT_TRUE(Outside(mask, body.adjusted(r, 0, -r, 0)).isEmpty());
  EXPECT_TRUE(Outside(mask, body.adjusted(0, r, 0, -r)).isEmpty());
  for (const QPoint corner : {body.topLeft(), body.topRight(), body.bottomLeft(), body.bottomRight()}) {
    const QRect square(corner.x() == 0 ? 0 : corner.x() - 1, corner.y() == body.top() ? corner.y() : corner.y() - 1,
                       2, 2);
    EXPECT_TRUE((mask & square).isEmpty()) << "corner " << corner.x() << "," << corner.y();
  }
  EXPECT_TRUE(QRegion(whole).contains(mask.boundingRect()));

  // The tail: the only part of the mask off the body, a narrow point whose
  // tip is the point the balloon was shown at.
  const QRect tail = (mask & band).boundingRect();
  ASSERT_FALSE(tail.isEmpty());
  EXPECT_EQ(tail.height(), TBalloonHint::TailHeight);
  EXPECT_LE(tail.width(), 14);
  // The tail's point, on the window's first or last row, is at the tip's
  // x unless the screen's edge pushed the balloon aside.
  const QRect point = (mask & QRect(0, onTop ? 0 : whole.height() - 1, whole.width(), 1)).boundingRect();
  ASSERT_FALSE(point.isEmpty());
  EXPECT_LE(point.width(), 3);
  if (GetParam().first == 0.5) {
    const int tipX = balloon.mapFromGlobal(tip).x();
    EXPECT_TRUE(point.left() <= tipX && tipX <= point.right()) << "the tail points at " << point.x() << ", not " << tipX;
  }
  EXPECT_GE(tail.left(), r);
  EXPECT_LE(tail.right(), whole.width() - 1 - r);

  // Painted to the mask's edge: each masked pixel beside an unmasked one is
  // outline, and each masked pixel is painted.
  QImage image(whole.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  balloon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QRgb ink = QToolTip::palette().color(QPalette::ToolTipText).rgb();
  int unpainted = 0, edges = 0, outlined = 0;
  for (const QRect& run : mask)
    for (int y = run.top(); y <= run.bottom(); ++y)
      for (int x = run.left(); x <= run.right(); ++x) {
        unpainted += qAlpha(image.pixel(x, y)) == 0 ? 1 : 0;
        const bool edge = !mask.contains(QPoint(x - 1, y)) || !mask.contains(QPoint(x + 1, y)) ||
                          !mask.contains(QPoint(x, y - 1)) || !mask.contains(QPoint(x, y + 1));
        if (!edge) continue;
        ++edges;
        outlined += image.pixel(x, y) == ink ? 1 : 0;
      }
  EXPECT_EQ(unpainted, 0);
  EXPECT_GT(edges, 2 * (whole.width() - 2 * r) + 2 * (body.height() - 2 * r));  // at least its straight sides
  EXPECT_EQ(outlined, edges) << "the mask's edge is not the balloon's outline";
}

INSTANTIATE_TEST_SUITE_P(TipNearEachEdge, MaskedBalloonTest,
                         ::testing::Values(std::pair{0.5, 0.1}, std::pair{0.0, 0.0}, std::pair{1.0, 0.1},
                                           std::pair{0.5, 1.0}, std::pair{0.0, 0.95}, std::pair{1.0, 1.0}));

}  // namespace
}  // namespace orisonary
