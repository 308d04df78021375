// TMegaPanel: a decorated panel. It paints a picture tiled over its whole
// area, or, without a picture, a plain colour; its child controls lie on top.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "platform/Colors.h"

namespace orisonary {

class TMegaPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TMegaPanel(QWidget* parent = nullptr);
  TMegaPanel(const TMegaPanel&) = delete;
  TMegaPanel& operator=(const TMegaPanel&) = delete;

  // Picture: tiled when not null; null: the plain colour shows.
  const QPixmap& Picture() const { return picture_; }
  void SetPicture(const QPixmap& picture);
  TColor Color() const { return color_; }
  // Drops the picture and shows Color.
  void SetColor(TColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  TColor color_ = clSilver;
};

}  // namespace orisonary
