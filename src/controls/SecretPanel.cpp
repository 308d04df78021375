/*
 * Scrolls a list of lines upward over the panel while it is active. SetActive hides the direct
 * children visible at that moment, resets the offset and starts the timer. Each tick runs Step,
 * which moves the text up one pixel and wraps it round. paintEvent draws the lines from height()
 * minus the offset downward: the shaded copies first, then the text in TextColor on top. Stopping
 * the panel shows the remembered children again.
 */
#include "controls/SecretPanel.h"

#include <QFontMetrics>
#include <QPainter>

#include "controls/EZLabel.h"
#include "controls/QtColors.h"

namespace orisonary {

TSecretPanel::TSecretPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  // Default step of 20 ms, so about fifty one-pixel steps a second until SetInterval changes it.
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, &TSecretPanel::Step);
}

void TSecretPanel::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (active_) {
    offset_ = 0;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Only children visible relative to the panel are hidden and remembered, so a control that
      // was already hidden stays hidden on stop.
      if (!child->isVisibleTo(this)) continue;
      child->hide();
      hidden_.push_back(child);
    }
    timer_.start();
  } else {
    timer_.stop();
    for (QWidget* child : hidden_) child->show();
    hidden_.clear();
  }
  update();
}

int TSecretPanel::LineHeight() const { return QFontMetrics(font()).lineSpacing(); }

void TSecretPanel::Step() {
  ++offset_;
  // The text has left the top once its last line is above the panel.
  if (offset_ > height() + LineHeight() * static_cast<int>(lines_.size())) offset_ = 0;
  update();
}

void TSecretPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (!active_) return;
  QPainter painter(this);
  painter.setFont(font());
  const int lineHeight = LineHeight();
  const std::vector<TShadeCopy> shades = ShadeCopies(Raised3d, clGray, clWhite, 1, 1);
  // At offset 0 the first line's top lies on the bottom edge, just out of sight.
  int top = height() - offset_;
  for (const QString& line : lines_) {
    // Lines wholly above or below the panel are not drawn.
    if (top + lineHeight >= 0 && top <= height()) {
      const QRect box(0, top, width(), lineHeight);
      for (const TShadeCopy& shade : shades) {
        painter.setPen(ToQColor(shade.Color));
        painter.drawText(box.translated(shade.DX, shade.DY), Qt::AlignHCenter | Qt::AlignTop, line);
      }
      painter.setPen(ToQColor(TextColor));
      painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, line);
    }
    top += lineHeight;
  }
}

void TSecretPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  QFrame::mouseDoubleClickEvent(event);
  emit DoubleClicked();
}

}  // namespace orisonary
