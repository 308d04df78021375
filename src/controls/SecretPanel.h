// TSecretPanel: a panel that can scroll lines of text upward over its whole
// area, in a loop, one pixel per step. While the text scrolls, the controls
// on the panel are hidden; when it stops they come back as they were.
#pragma once

#include <QFont>
#include <QFrame>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "platform/Colors.h"

namespace orisonary {

class TSecretPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TSecretPanel(QWidget* parent = nullptr);
  TSecretPanel(const TSecretPanel&) = delete;
  TSecretPanel& operator=(const TSecretPanel&) = delete;

  void SetLines(const QStringList& lines) { lines_ = lines; }
  const QStringList& Lines() const { return lines_; }
  // Milliseconds between two steps.
  void SetInterval(int ms) { timer_.setInterval(ms); }
  int Interval() const { return timer_.interval(); }
  TColor TextColor = clRed;

  // Starting hides the visible controls on the panel and scrolls the lines
  // in from the bottom; stopping shows those controls again.
  bool Active() const { return active_; }
  void SetActive(bool value);

  // One step: the lines move up a pixel; once the last has left the top,
  // they come in from the bottom again.
  void Step();
  // How far the lines have moved up since they started at the bottom edge.
  int Offset() const { return offset_; }

 signals:
  void DoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int LineHeight() const;

  QStringList lines_;
  QTimer timer_;
  bool active_ = false;
  int offset_ = 0;
  std::vector<QWidget*> hidden_;  // the controls hidden while scrolling
};

}  // namespace orisonary
