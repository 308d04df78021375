/*
 * Each setter stores its value and schedules a repaint; paintEvent paints the colour, then the
 * picture, then lets QFrame draw the frame.
 */
#include "controls/MegaPanel.h"

#include <QPainter>

#include "controls/QtColors.h"

namespace orisonary {

TMegaPanel::TMegaPanel(QWidget* parent) : QFrame(parent) { setAutoFillBackground(false); }

void TMegaPanel::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TMegaPanel::SetColor(TColor color) {
  picture_ = QPixmap();
  color_ = color;
  update();
}

void TMegaPanel::SetStretch(bool value) {
  stretch_ = value;
  update();
}

void TMegaPanel::SetTransparent(bool value) {
  transparent_ = value;
  update();
}

void TMegaPanel::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    // The colour is skipped only when an opaque picture covers everything; under a picture with
    // alpha it shows through.
    if (!transparent_ && (picture_.isNull() || picture_.hasAlphaChannel()))
      painter.fillRect(rect(), ToQColor(color_));
    if (!picture_.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      if (stretch_)
        painter.drawPixmap(rect(), picture_);
      else
        painter.drawTiledPixmap(rect(), picture_);
    }
  }
  // Runs after the painter's scope has ended, so QFrame paints its frame over the picture.
  QFrame::paintEvent(event);
}

}  // namespace orisonary
