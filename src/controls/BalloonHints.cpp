#include "controls/BalloonHints.h"

#include <QApplication>
#include <QBitmap>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

#include "controls/X11Desktop.h"

namespace orisonary {

namespace {

constexpr int kPadding = 6;       // text to the balloon's edge
constexpr int kTailWidth = 12;    // at the balloon's edge
constexpr int kTailInset = 18;    // the tip from the balloon's left edge
constexpr int kBelowPointer = 18; // the tip under the mouse's hot spot

// Hint lines may end in CR LF.
QString HintText(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

}  // namespace

// ---- TBalloonHint ----

TBalloonHint::TBalloonHint(bool translucent)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint),
      translucent_(translucent),
      shadow_(translucent ? ShadowSize : 0) {
  setObjectName(QStringLiteral("BalloonHint"));
  if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setPalette(QToolTip::palette());
  setFont(QToolTip::font());
}

QSize TBalloonHint::BodySize() const {
  const QRect text = fontMetrics().boundingRect(QRect(0, 0, 600, 2000), Qt::AlignCenter | Qt::TextWordWrap, text_);
  return QSize(std::max(text.width(), kTailInset + kTailWidth) + 2 * kPadding, text.height() + 2 * kPadding);
}

void TBalloonHint::ShowAt(const QString& text, QPoint tip) {
  text_ = text;
  const QSize body = BodySize();
  const QSize whole(body.width() + shadow_, body.height() + TailHeight + shadow_);
  QRect area = QRect(tip, QSize(1, 1));
  if (const QScreen* screen = QGuiApplication::screenAt(tip)) area = screen->availableGeometry();
  tail_on_top_ = tip.y() + whole.height() <= area.bottom();
  int left = std::clamp(tip.x() - kTailInset, area.left(), std::max(area.left(), area.right() - whole.width()));
  tail_x_ = std::clamp(tip.x() - left, Radius + kTailWidth / 2, body.width() - Radius - kTailWidth / 2);
  const int top = tail_on_top_ ? tip.y() : tip.y() - kBelowPointer - (body.height() + TailHeight);
  setGeometry(left, top, whole.width(), whole.height());
  if (!translucent_) setMask(ShapeRegion());
  update();
  show();
  raise();
}

QPainterPath TBalloonHint::Shape() const {
  const QSize body = BodySize();
  const int bodyTop = tail_on_top_ ? TailHeight : 0;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0.5, bodyTop + 0.5, body.width() - 1, body.height() - 1), Radius, Radius);
  QPainterPath tail;
  const double edge = tail_on_top_ ? bodyTop + 1.5 : bodyTop + body.height() - 1.5;
  // The point on the window's edge, half a pixel past the centre of its
  // last row: a one-pixel pen then covers that row's pixel at the point.
  const double tipY = tail_on_top_ ? 0 : bodyTop + body.height() + TailHeight;
  const double tipX = tail_x_ + 0.5;
  tail.moveTo(tipX - kTailWidth / 2.0, edge);
  tail.lineTo(tipX, tipY);
  tail.lineTo(tipX + kTailWidth / 2.0, edge);
  tail.closeSubpath();
  return shape.united(tail);
}

QRegion TBalloonHint::ShapeRegion() const {
  QBitmap bits(size());
  bits.fill(Qt::color0);
  QPainter p(&bits);
  p.setPen(QPen(Qt::color1, 1));
  p.setBrush(Qt::color1);
  p.drawPath(Shape());
  p.end();
  return QRegion(bits);
}

void TBalloonHint::paintEvent(QPaintEvent*) {
  const QPainterPath shape = Shape();
  QPainter p(this);
  if (translucent_) {
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow: the same shape, moved down and right, fading out.
    p.setPen(Qt::NoPen);
    for (int i = shadow_; i >= 1; --i) {
      p.setBrush(QColor(0, 0, 0, 14 + 6 * (shadow_ - i)));
      p.drawPath(shape.translated(i, i));
    }
  }
  // Masked, the drawing is not smoothed, so that its edge covers the mask's
  // pixels exactly (ShapeRegion draws the same path the same way).
  p.setBrush(palette().color(QPalette::ToolTipBase));
  p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
  p.drawPath(shape);
  const QSize body = BodySize();
  const int bodyTop = tail_on_top_ ? TailHeight : 0;
  p.setPen(palette().color(QPalette::ToolTipText));
  p.drawText(QRect(kPadding, bodyTop + kPadding, body.width() - 2 * kPadding, body.height() - 2 * kPadding),
             Qt::AlignCenter | Qt::TextWordWrap, text_);
}

// ---- TBalloonHints ----

TBalloonHints& TBalloonHints::Instance() {
  static TBalloonHints* hints = [] {
    auto* h = new TBalloonHints;
    if (QCoreApplication* app = QCoreApplication::instance()) {
      h->setParent(app);
      app->installEventFilter(h);
    }
    return h;
  }();
  return *hints;
}

TBalloonHints::TBalloonHints() {
  hide_timer_.setSingleShot(true);
  hide_timer_.setInterval(HidePause);
  connect(&hide_timer_, &QTimer::timeout, this, &TBalloonHints::PauseEnded);
}

// The balloon is a window of its own, without a parent.
TBalloonHints::~TBalloonHints() { delete balloon_.data(); }

void TBalloonHints::PauseEnded() {
  timed_out_ = owner_;
  Hide();
}

void TBalloonHints::SetEnabled(bool on) {
  enabled_ = on;
  if (!on) Hide();
}

void TBalloonHints::Hide() {
  hide_timer_.stop();
  owner_ = nullptr;
  if (balloon_) balloon_->hide();
}

bool TBalloonHints::ShowFor(QWidget* widget, QPoint globalPos) {
  if (widget == timed_out_) return true;
  if (balloon_ && balloon_->isVisible() && owner_ == widget) return true;
  // A compositing manager may have started or stopped since the last
  // balloon: a balloon of the other kind is made anew.
  const bool translucent = DesktopComposites(*widget);
  if (balloon_ && balloon_->Translucent() != translucent) delete balloon_.data();
  if (!balloon_) balloon_ = new TBalloonHint(translucent);
  owner_ = widget;
  timed_out_ = nullptr;
  QToolTip::hideText();
  balloon_->ShowAt(HintText(widget->toolTip()), globalPos + QPoint(0, kBelowPointer));
  hide_timer_.start();
  return true;
}

bool TBalloonHints::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      if (!enabled_) return true;
      auto* widget = qobject_cast<QWidget*>(watched);
      // A control without a tip of its own leaves it to its parent, or to
      // its own handling (item views, menus).
      if (!widget || widget->toolTip().isEmpty()) return false;
      return ShowFor(widget, static_cast<QHelpEvent*>(event)->globalPos());
    }
    case QEvent::Leave:
      if (watched == owner_ || watched == timed_out_) {
        timed_out_ = nullptr;
        Hide();
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
      if (owner_) Hide();
      break;
    case QEvent::Hide:
      if (watched == owner_) Hide();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace orisonary
