// The program's hint windows: balloons instead of the plain tool tips. A
// balloon is a rounded rectangle with a shadow of ShadowSize pixels and a
// tail pointing at the mouse, its text centred. Its shape comes from a
// translucent window where the desktop composites windows; elsewhere (an X
// server without a compositing manager shows a translucent window's clear
// pixels black) from a window mask, without the shadow. It goes after the hide
// pause, or at once when the mouse leaves the control, a key or button is
// pressed or the window goes. While the mouse rests on the same control it
// is not shown again after its pause.
//
// The balloons take over the tool tip of every widget of the application
// (one event filter on the application); item views and menus keep their
// own tips. With hints off no tip shows at all.
#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orisonary {

// One balloon window (not activated, passes the mouse through).
class TBalloonHint : public QWidget {
  Q_OBJECT
 public:
  static constexpr int ShadowSize = 6;
  static constexpr int Radius = 8;
  static constexpr int TailHeight = 10;

  // Translucent: the shape comes from clear pixels around it and the shadow
  // is drawn; otherwise from a window mask, without the shadow. Fixed for
  // the window's life (the window system picks the window's pixel format
  // when it is made).
  explicit TBalloonHint(bool translucent = true);
  // Shows Text with the tail's tip at the global point Tip: the balloon
  // under it, or over it where the screen ends below.
  void ShowAt(const QString& text, QPoint tip);
  QString Text() const { return text_; }
  bool Translucent() const { return translucent_; }
  // True when the tail points up (the balloon lies under its point).
  bool TailOnTop() const { return tail_on_top_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize BodySize() const;
  // The body with its tail, in the balloon's coordinates, its edge on pixel
  // centres: drawn with a one-pixel pen, smoothed or not, it covers whole
  // pixels, the outermost ones of the balloon.
  QPainterPath Shape() const;
  // The pixels a drawing of Shape without antialiasing covers.
  QRegion ShapeRegion() const;
  const bool translucent_;
  const int shadow_;  // the margin right of and under the body
  QString text_;
  bool tail_on_top_ = true;
  int tail_x_ = 0;  // the tip's x in the balloon
};

class TBalloonHints : public QObject {
  Q_OBJECT
 public:
  static constexpr int HidePause = 3800;  // ms

  // The application's balloons, installed on first use; they go with the
  // application.
  static TBalloonHints& Instance();
  ~TBalloonHints() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // The balloon last made (null before the first tip).
  TBalloonHint* Balloon() const { return balloon_; }
  QTimer& HideTimer() { return hide_timer_; }
  void Hide();
  // The hide pause ran out: the balloon goes and stays away from its
  // control until the mouse leaves it.
  void PauseEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TBalloonHints();
  bool ShowFor(QWidget* widget, QPoint globalPos);

  bool enabled_ = true;
  QPointer<TBalloonHint> balloon_;
  QPointer<QWidget> owner_;        // the control the balloon is about
  QPointer<QWidget> timed_out_;    // its balloon went after the pause
  QTimer hide_timer_;
};

}  // namespace orisonary
