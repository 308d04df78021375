#include "controls/MegaPanel.h"

#include <QPainter>

#include "controls/QtColors.h"

namespace orisonary {

TMegaPanel::TMegaPanel(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

void TMegaPanel::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TMegaPanel::SetColor(TColor color) {
  picture_ = QPixmap();
  color_ = color;
  update();
}

void TMegaPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (picture_.isNull())
    painter.fillRect(rect(), ToQColor(color_));
  else
    painter.drawTiledPixmap(rect(), picture_);
}

}  // namespace orisonary
