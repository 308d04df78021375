#include "controls/PanelPictures.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace orisonary {

namespace {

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
  static double Smooth(double t) { return t * t * (3 - 2 * t); }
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

QRgb Mix(QRgb a, QRgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto c = [t](int x, int y) { return static_cast<int>(x + (y - x) * t); };
  return qRgb(c(qRed(a), qRed(b)), c(qGreen(a), qGreen(b)), c(qBlue(a), qBlue(b)));
}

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
    double phase = 2 * std::numbers::pi * (x + y) / kTile + 6 * noise.Turbulence(x, y);
    double vein = std::pow(std::abs(std::sin(phase)), 0.35);
    return Mix(dark, light, vein);
  });
}

QPixmap Clouds() {
  TTileNoise noise(11);
  return Draw([&](int x, int y) {
    double cloud = std::clamp((noise.Turbulence(x, y) - 0.45) * 2.5, 0.0, 1.0);
    return Mix(qRgb(96, 150, 222), qRgb(250, 250, 255), cloud);
  });
}

// Vertical boards with grain, a dark seam every 32 pixels.
QPixmap Panel() {
  TTileNoise noise(23);
  return Draw([&](int x, int y) {
    if (x % 32 == 0) return qRgb(70, 40, 20);
    double grain = 0.5 + 0.5 * std::sin(x * 0.9 + 8 * noise.At(x, y, 8));
    return Mix(qRgb(120, 72, 36), qRgb(176, 118, 64), 0.6 * grain + 0.4 * noise.Turbulence(x, y));
  });
}

// Brushed silver: fine horizontal streaks.
QPixmap Silver() {
  TTileNoise noise(37);
  return Draw([&](int x, int y) {
    double streak = noise.At(x * 0.05, y, 64) * 0.6 + noise.Turbulence(x, y) * 0.4;
    return Mix(qRgb(168, 168, 172), qRgb(228, 228, 232), streak);
  });
}

}  // namespace

std::vector<std::string> PanelPictureNames() { return {"CLOUDS", "MARBLE", "MARBLE2", "PANEL", "SILVER"}; }

QPixmap PanelPicture(std::string_view name) {
  if (name == "CLOUDS") return Clouds();
  if (name == "MARBLE") return Marble(3, qRgb(236, 234, 228), qRgb(120, 118, 124));
  if (name == "MARBLE2") return Marble(5, qRgb(214, 230, 214), qRgb(62, 98, 72));
  if (name == "PANEL") return Panel();
  if (name == "SILVER") return Silver();
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

}  // namespace orisonary
