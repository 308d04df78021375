/*
 * Draws every picture the program shows, in code and with fixed seeds, so each name yields the
 * same pixels on every call. A wrapping value-noise class feeds the four 128 x 128 background
 * tiles through one per-pixel drawing helper. The praying hands are painted as vector paths on a
 * transparent image, and the 16 x 16 button pictures share a second helper that hands each painter
 * callback an antialiased transparent canvas. Three public lookups map exact names to these
 * painters and throw EResNotFound for any other name.
 */
#include "controls/PanelPictures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace orisonary {

namespace {

// The background tiles are kTile pixels square, and the noise lattice wraps at this width, so a
// tile's right edge matches its left.
constexpr int kTile = 128;

// Smooth value noise that wraps around the tile, so tiles meet seamlessly.
class TTileNoise {
 public:
  explicit TTileNoise(uint32_t seed) : seed_(seed) {}

  // 0..1; Cells lattice cells across the tile.
  double At(double x, double y, int cells) const {
    double fx = x * cells / kTile, fy = y * cells / kTile;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    double tx = Smooth(fx - x0), ty = Smooth(fy - y0);
    // The double modulo keeps negative indices in 0..cells-1, because % on a negative int gives a
    // negative remainder.
    auto v = [&](int i, int j) { return Lattice(((i % cells) + cells) % cells, ((j % cells) + cells) % cells, cells); };
    double top = v(x0, y0) * (1 - tx) + v(x0 + 1, y0) * tx;
    double bottom = v(x0, y0 + 1) * (1 - tx) + v(x0 + 1, y0 + 1) * tx;
    return top * (1 - ty) + bottom * ty;
  }

  // Several octaves, 0..1.
  double Turbulence(double x, double y) const {
    double sum = 0, weight = 0, amplitude = 1;
    for (int cells = 4; cells <= 32; cells *= 2) {
      sum += At(x, y, cells) * amplitude;
      weight += amplitude;
      amplitude /= 2;
    }
    return sum / weight;
  }

 private:
  // Smoothstep eases the blend so the slope is zero at the lattice points, which hides the grid.
  // For example 0.25 becomes 0.15625 and 0.5 stays 0.5.
  static double Smooth(double t) { return t * t * (3 - 2 * t); }
  // Hashes the seed, the cell indices and the octave's cell count, so each octave gets its own
  // values. The low 16 bits become 0..1.
  double Lattice(int i, int j, int cells) const {
    uint32_t h = seed_ ^ static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 static_cast<uint32_t>(cells) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
  }
  uint32_t seed_;
};

// Blends channel by channel with t clamped to 0..1 and truncates each result. For example 96
// toward 250 at t = 0.5 gives 96 + 77 = 173.
QRgb Mix(QRgb a, QRgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto c = [t](int x, int y) { return static_cast<int>(x + (y - x) * t); };
  return qRgb(c(qRed(a), qRed(b)), c(qGreen(a), qGreen(b)), c(qBlue(a), qBlue(b)));
}

// Calls Shade once for each pixel, row by row. The RGB32 format has no alpha, so every tile is
// opaque.
template <typename Shade>
QPixmap Draw(Shade shade) {
  QImage image(kTile, kTile, QImage::Format_RGB32);
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) image.setPixel(x, y, shade(x, y));
  return QPixmap::fromImage(image);
}

// Veins: a sine across the tile bent by turbulence.
QPixmap Marble(uint32_t seed, QRgb light, QRgb dark) {
  TTileNoise noise(seed);
  return Draw([&](int x, int y) {
    // x + y moves through one full sine period across the tile, and adding 128 to either
    // coordinate adds exactly 2π, so the veins stay continuous from tile to tile. Turbulence bends
    // the lines.
    double phase = 2 * std::numbers::pi * (x + y) / kTile + 6 * noise.Turbulence(x, y);
    // The 0.35 power lifts most values toward 1, leaving dark only near the sine's zeros, which
    // gives thin veins. For example |sin| = 0.1 becomes about 0.45.
    double vein = std::pow(std::abs(std::sin(phase)), 0.35);
    return Mix(dark, light, vein);
  });
}

QPixmap Clouds() {
  TTileNoise noise(11);
  return Draw([&](int x, int y) {
    // Turbulence below 0.45 stays sky blue and above 0.85 turns white. For example 0.65 maps to
    // (0.2 × 2.5) = 0.5, halfway between them.
    double cloud = std::clamp((noise.Turbulence(x, y) - 0.45) * 2.5, 0.0, 1.0);
    return Mix(qRgb(96, 150, 222), qRgb(250, 250, 255), cloud);
  });
}

// Vertical boards with grain, a dark seam every 32 pixels.
QPixmap Panel() {
  TTileNoise noise(23);
  return Draw([&](int x, int y) {
    // Columns 0, 32, 64 and 96 form the seams, four boards per tile, and column 0 joins the seam
    // of the tile to the left.
    if (x % 32 == 0) return qRgb(70, 40, 20);
    // Low-frequency noise shifts the sine's phase, so the grain lines waver instead of running
    // straight.
    double grain = 0.5 + 0.5 * std::sin(x * 0.9 + 8 * noise.At(x, y, 8));
    // The two weights sum to 1, so the blend factor stays within 0..1 before Mix clamps it.
    return Mix(qRgb(120, 72, 36), qRgb(176, 118, 64), 0.6 * grain + 0.4 * noise.Turbulence(x, y));
  });
}

// Brushed silver: fine horizontal streaks.
QPixmap Silver() {
  TTileNoise noise(37);
  return Draw([&](int x, int y) {
    // Scaling x by 0.05 with 64 cells makes this term change every two pixels down but only slowly
    // across, which stretches the streaks horizontally.
    double streak = noise.At(x * 0.05, y, 64) * 0.6 + noise.Turbulence(x, y) * 0.4;
    return Mix(qRgb(168, 168, 172), qRgb(228, 228, 232), streak);
  });
}

// ---- praying hands ----

constexpr int kHandsWidth = 160, kHandsHeight = 240;

// Two hands pressed together palm to palm, fingers up and leaning a little
// to the right, in sleeves, with a soft glow behind them.
QPixmap Hands() {
  // Premultiplied ARGB filled with transparent leaves everything outside the glow and the shapes
  // see-through.
  QImage image(kHandsWidth, kHandsHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // The glow fades from alpha 170 at its centre to nothing at radius 80. Filling the whole
  // rectangle paints it before any shape, so it lies behind them.
  QRadialGradient glow(QPointF(86, 90), 80);
  glow.setColorAt(0, QColor(255, 244, 200, 170));
  glow.setColorAt(1, QColor(255, 244, 200, 0));
  p.fillRect(image.rect(), glow);

  const QColor outline(110, 70, 40);
  // The gradient runs horizontally from x = 40 to x = 130, with its lightest stop at 40 + 0.55 ×
  // 90 ≈ 89.5, near the seam between the hands.
  QLinearGradient skin(QPointF(40, 0), QPointF(130, 0));
  skin.setColorAt(0, QColor(236, 196, 160));
  skin.setColorAt(0.55, QColor(252, 224, 196));
  skin.setColorAt(1, QColor(214, 168, 128));

  // The far hand: only its outer edge and thumb show beside the near one.
  QPainterPath far;
  // The far hand is drawn first, so the near hand then covers all of it except its left edge.
  far.moveTo(54, 214);
  far.cubicTo(40, 180, 38, 150, 50, 118);
  far.cubicTo(58, 84, 70, 44, 80, 16);
  far.cubicTo(84, 8, 92, 10, 92, 18);
  far.lineTo(96, 214);
  far.closeSubpath();
  p.setPen(QPen(outline, 2));
  p.setBrush(skin);
  p.drawPath(far);

  // The near hand, with its thumb lying along the palms.
  QPainterPath nearHand;
  nearHand.moveTo(76, 218);
  nearHand.cubicTo(72, 170, 74, 110, 82, 60);
  nearHand.cubicTo(86, 34, 92, 14, 100, 12);
  nearHand.cubicTo(108, 12, 110, 22, 110, 36);
  nearHand.cubicTo(114, 70, 122, 112, 124, 150);
  nearHand.cubicTo(126, 178, 122, 200, 118, 218);
  nearHand.closeSubpath();
  p.drawPath(nearHand);
  QPainterPath thumb;
  thumb.moveTo(118, 196);
  thumb.cubicTo(104, 178, 96, 150, 96, 122);
  thumb.cubicTo(96, 112, 104, 110, 108, 120);
  thumb.cubicTo(114, 140, 120, 160, 122, 180);
  // The thumb is open and is drawn after the near hand, so it lies on top of it. The brush still
  // fills the shape that its curve closes.
  p.drawPath(thumb);
  // Where the fingers part.
  p.setPen(QPen(outline.lighter(130), 1.4));
  p.setBrush(Qt::NoBrush);
  // Three crease lines, each shifted right and down. They start at (98,34), (104,44) and (110,54)
  // and end at (106,104), (110,110) and (114,116).
  for (int i = 0; i < 3; ++i) {
    QPainterPath line;
    line.moveTo(98 + i * 6, 34 + i * 10);
    line.cubicTo(100 + i * 6, 60 + i * 10, 104 + i * 5, 84 + i * 8, 106 + i * 4, 104 + i * 6);
    p.drawPath(line);
  }

  // Sleeves.
  QLinearGradient cloth(QPointF(0, 200), QPointF(0, 240));
  cloth.setColorAt(0, QColor(70, 90, 150));
  cloth.setColorAt(1, QColor(36, 48, 96));
  p.setPen(QPen(QColor(24, 30, 60), 2));
  p.setBrush(cloth);
  // The sleeves are painted last so they cover the wrists. The trapezoid widens from y = 206 to
  // the bottom edge.
  QPainterPath sleeves;
  sleeves.moveTo(44, 206);
  sleeves.lineTo(128, 206);
  sleeves.lineTo(138, 240);
  sleeves.lineTo(34, 240);
  sleeves.closeSubpath();
  p.drawPath(sleeves);
  // A single line at x = 86, drawn with the sleeve pen, splits the cloth into two sleeves.
  p.drawLine(QPointF(86, 208), QPointF(86, 240));
  // Painting is finished before the image is turned into a pixmap.
  p.end();
  return QPixmap::fromImage(image);
}

// ---- button pictures ----

constexpr int kButtonPicture = 16;

// Gives Paint an antialiased painter on a transparent 16 x 16 image and returns the result.
// Callers only draw and never end the painter.
template <typename Paint>
QPixmap DrawButton(Paint paint) {
  QImage image(kButtonPicture, kButtonPicture, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  p.end();
  return QPixmap::fromImage(image);
}

QPixmap Cross(QColor color) {
  return DrawButton([&](QPainter& p) {
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    // Two diagonals with round caps cross at the centre (8,8), with half a pixel kept clear inside
    // each edge.
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  });
}

// Shared by the post picture and the ticked box, in green both times.
void Tick(QPainter& p, QColor color) {
  p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6, 12.5), QPointF(13.5, 3.5)}));
}

QPixmap Plus() {
  return DrawButton([](QPainter& p) {
    p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
    p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
  });
}

QPixmap Post() { return DrawButton([](QPainter& p) { Tick(p, QColor(0, 128, 0)); }); }

// An arrow bending back to the left.
QPixmap Undo() {
  return DrawButton([](QPainter& p) {
    const QColor navy(0, 0, 128);
    p.setPen(QPen(navy, 2, Qt::SolidLine, Qt::RoundCap));
    QPainterPath arc;
    arc.moveTo(4, 6);
    arc.cubicTo(9, 6, 14, 7, 13, 11);
    arc.cubicTo(12, 14, 8, 14, 6, 14);
    p.drawPath(arc);
    p.setBrush(navy);
    // The arrowhead is filled with no outline. Its tip at x = 1 points left, and its base at x = 6
    // covers the start of the curve at (4,6).
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(1, 6), QPointF(6, 2), QPointF(6, 10)}));
  });
}

// The hands, made small and centred.
QPixmap SmallHands() {
  // Fitting the 160 x 240 picture into 16 x 16 keeps a height of 16 and narrows it. The x offset
  // then centres it: for a width of 10, (16 - 10) / 2 = 3.
  const QPixmap hands = Hands().scaled(kButtonPicture, kButtonPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return DrawButton([&](QPainter& p) { p.drawPixmap((kButtonPicture - hands.width()) / 2, 0, hands); });
}

// A ticked box with a red cross over its corner.
QPixmap DeleteDone() {
  // The box is drawn first, then the tick, which reaches past the box's right edge, and last the
  // small red cross in the lower-right corner on top of both.
  return DrawButton([](QPainter& p) {
    p.setPen(QPen(QColor(64, 64, 64), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.5, 2.5, 10, 10));
    Tick(p, QColor(0, 128, 0));
    p.setPen(QPen(QColor(200, 0, 0), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 9), QPointF(15, 14));
    p.drawLine(QPointF(15, 9), QPointF(10, 14));
  });
}

// Lines of a list, each with its bullet.
QPixmap Categories() {
  return DrawButton([](QPainter& p) {
    const QColor navy(0, 0, 128);
    for (int row = 0; row < 4; ++row) {
      // Rows sit at y = 2.5, 6.2, 9.9 and 13.6. Each bullet is a 2 x 2 square centred at x = 2.
      const double y = 2.5 + row * 3.7;
      p.fillRect(QRectF(1, y - 1, 2, 2), navy);
      p.setPen(QPen(navy, 1.4));
      p.drawLine(QPointF(5, y), QPointF(15, y));
    }
  });
}

QPixmap Printer() {
  // Later shapes cover earlier ones: the paper coming in hides behind the body, and the paper
  // going out lies over it.
  return DrawButton([](QPainter& p) {
    p.setPen(QPen(QColor(48, 48, 48), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 0.5, 7, 6));    // paper in
    p.setBrush(QColor(150, 150, 156));
    p.drawRoundedRect(QRectF(0.5, 5.5, 15, 7), 1.5, 1.5);  // the body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 10.5, 9, 5));   // paper out
    p.fillRect(QRectF(12, 7, 2, 1.5), QColor(0, 160, 0));  // the lamp
  });
}

}  // namespace

// Lists only the five tileable backgrounds. PanelPicture also accepts the two hands names.
std::vector<std::string> PanelPictureNames() { return {"CLOUDS", "MARBLE", "MARBLE2", "PANEL", "SILVER"}; }

// Each call draws the picture anew. The mirrored hands come from a horizontal flip of the same
// drawing.
QPixmap PanelPicture(std::string_view name) {
  if (name == "CLOUDS") return Clouds();
  if (name == "MARBLE") return Marble(3, qRgb(236, 234, 228), qRgb(120, 118, 124));
  if (name == "MARBLE2") return Marble(5, qRgb(214, 230, 214), qRgb(62, 98, 72));
  if (name == "PANEL") return Panel();
  if (name == "SILVER") return Silver();
  if (name == "HANDS1") return Hands();
  if (name == "HANDSLEFT") return QPixmap::fromImage(Hands().toImage().mirrored(true, false));
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

// Names must match exactly, including case. CLOSE and DELETE draw the same red cross.
QPixmap ButtonPicture(std::string_view name) {
  if (name == "CLOSE") return Cross(QColor(200, 0, 0));
  if (name == "ADD") return Plus();
  if (name == "DELETE") return Cross(QColor(200, 0, 0));
  if (name == "POST") return Post();
  if (name == "CANCEL") return Undo();
  if (name == "PRAYER") return SmallHands();
  if (name == "DELETEDONE") return DeleteDone();
  if (name == "CATEGORIES") return Categories();
  if (name == "PRINT") return Printer();
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

// Qt uses the theme's icon when the theme has one, and otherwise the drawn picture. ButtonPicture
// runs either way, so an unknown name throws even when the theme has the icon.
QIcon ButtonIcon(std::string_view name, const char* themeName) {
  return QIcon::fromTheme(QString::fromLatin1(themeName), QIcon(ButtonPicture(name)));
}

}  // namespace orisonary
