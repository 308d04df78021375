// TMegaPanel: a decorated panel. It paints a picture over its whole area,
// tiled or stretched, or, without a picture, a plain colour; a transparent
// panel paints no colour, so that what lies under it shows around and
// through its picture. Its child controls lie on top; a frame, when set,
// is drawn over the picture.
#pragma once

#include <QFrame>
#include <QPixmap>

#include "platform/Colors.h"

namespace orisonary {

class TMegaPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TMegaPanel(QWidget* parent = nullptr);
  TMegaPanel(const TMegaPanel&) = delete;
  TMegaPanel& operator=(const TMegaPanel&) = delete;

  // Picture: shown when not null; null: the plain colour shows.
  const QPixmap& Picture() const { return picture_; }
  void SetPicture(const QPixmap& picture);
  TColor Color() const { return color_; }
  // Drops the picture and shows Color.
  void SetColor(TColor color);
  // False (the default) tiles the picture; true stretches it over the panel.
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  // True: no colour is painted, with or without a picture.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  TColor color_ = clSilver;
  bool stretch_ = false;
  bool transparent_ = false;
};

}  // namespace orisonary
