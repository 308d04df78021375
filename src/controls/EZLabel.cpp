#include "controls/EZLabel.h"

#include "controls/QtColors.h"

#include <QColor>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace orisonary {

namespace {

// The caption is drawn in this colour while the label is disabled.
constexpr TColor kGrayText = clGray;

int WidthAt(const TCaptionMeasure& measure, int size) {
  return size <= 0 ? 0 : measure.TextWidth(size);
}

// Binary search for the largest size in [0, upper] whose caption is narrower
// than Right; sizes above it are taken not to fit. 0 when none fits.
int LargestNarrowerThan(const TCaptionMeasure& measure, int right, int upper) {
  int low = 0;
  int high = upper;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    if (WidthAt(measure, mid) < right)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return std::max(high, 0);
}

// The largest size whose cell is no taller than Bottom, the way a font asked
// for by its cell height is chosen. A cell may be shorter than the em, so the
// search looks up to twice the height.
int LargestCellWithin(const TCaptionMeasure& measure, int bottom) {
  int low = 1;
  int high = std::min(bottom, kMaxFitFontSize / 2) * 2;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    if (measure.CellHeight(mid) <= bottom)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return high;
}

// BestFithorz's bound: from the height, doubled while the caption is still
// narrower than the width.
int GrownBound(const TCaptionMeasure& measure, int right, int bottom) {
  int size = std::min(bottom, kMaxFitFontSize);
  while (size < kMaxFitFontSize && WidthAt(measure, size) < right)
    size = std::min(std::abs(size + 1) * 2, kMaxFitFontSize);
  return size;
}

}  // namespace

std::vector<TShadeCopy> ShadeCopies(T3DEffect style, TColor rightBottom, TColor leftTop,
                                    int hOffset, int vOffset) {
  switch (style) {
    case Normal3d:
      return {};
    case Raised3d:
      return {{1, 1, rightBottom}, {-1, -1, leftTop}};
    case Resit3d:
      return {{1, 1, leftTop}, {-1, -1, rightBottom}};
    case Shadowed3d:
      return {{hOffset, vOffset, rightBottom}};
  }
  return {};
}

int FitFontSize(TFitType type, int currentSize, QSize area, const TCaptionMeasure& measure) {
  int right = std::max(area.width(), 0);
  int bottom = std::max(area.height(), 0);
  switch (type) {
    case NormalFit:
      return currentSize;
    case BestFitVert:
      return LargestCellWithin(measure, bottom);
    case BestFithorz:
      return LargestNarrowerThan(measure, right, GrownBound(measure, right, bottom));
    case BestFitBoth:
      return LargestNarrowerThan(measure, right, std::min(bottom, kMaxFitFontSize));
  }
  return currentSize;
}

int FitFontSize(TFitType type, const QString& caption, const QFont& font, QSize area) {
  int currentSize = QFontInfo(font).pixelSize();
  if (caption.isEmpty()) return currentSize;
  auto metrics = [&font](int size) {
    QFont sized(font);
    sized.setPixelSize(size);
    return QFontMetrics(sized);
  };
  TCaptionMeasure measure{
      [&](int size) { return metrics(size).horizontalAdvance(caption); },
      [&](int size) { return metrics(size).height(); },
  };
  return FitFontSize(type, currentSize, area, measure);
}

TEZLabel::TEZLabel(QWidget* parent) : QWidget(parent) {}

template <typename T>
void TEZLabel::Store(T& field, const T& value) {
  if (field == value) return;
  field = value;
  update();
}

void TEZLabel::SetCaption(const QString& value) { Store(FCaption, value); }
void TEZLabel::SetAlignment(Qt::Alignment value) { Store(FAlignment, value); }
void TEZLabel::SetShowAccelChar(bool value) { Store(FShowAccelChar, value); }
void TEZLabel::SetFontColor(TColor value) { Store(FFontColor, value); }
void TEZLabel::SetColor(TColor value) { Store(FColor, value); }
void TEZLabel::SetAFitType(TFitType value) { Store(FFitType, value); }
void TEZLabel::SetAStyle3D(T3DEffect value) { Store(FStyle3D, value); }
void TEZLabel::SetAShadeRightBottom(TColor value) { Store(FShadeRightBottom, value); }
void TEZLabel::SetAHShadeOffSet(int value) { Store(FHShadeOffSet, value); }
void TEZLabel::SetAVShadeOffSet(int value) { Store(FVShadeOffSet, value); }

void TEZLabel::SetAShadeLeftTop(TColor value) {
  if (!FShadeLTSet) Store(FShadeLeftTop, value);
}

void TEZLabel::SetAShadeLTSet(bool value) {
  if (value != FShadeLTSet) {
    if (value) {
      FSavedShadeLeftTop = FShadeLeftTop;
      FShadeLeftTop = clWhite;
    } else {
      FShadeLeftTop = FSavedShadeLeftTop;
    }
    FShadeLTSet = value;
  }
  update();
}

void TEZLabel::SetTransparent(bool value) {
  // An opaque label paints every pixel itself, so Qt need not paint what
  // lies beneath it first.
  setAttribute(Qt::WA_OpaquePaintEvent, !value);
  Store(FTransparent, value);
}

// The rectangle the caption itself is drawn in: the label's, less the room
// its shade copies take on the sides they fall to, so that every copy lies
// inside the label and none is cut off.
QRect TEZLabel::CaptionRect() const {
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const TShadeCopy& copy :
       ShadeCopies(FStyle3D, FShadeRightBottom, FShadeLeftTop, FHShadeOffSet, FVShadeOffSet)) {
    left = std::max(left, -copy.DX);
    right = std::max(right, copy.DX);
    top = std::max(top, -copy.DY);
    bottom = std::max(bottom, copy.DY);
  }
  return rect().adjusted(left, top, -right, -bottom);
}

int TEZLabel::DrawnFontSize() {
  const QFont current = font();
  const QSize area = CaptionRect().size();
  if (!FFit.Valid || FFit.FitType != FFitType || FFit.Font != current || FFit.Area != area ||
      FFit.Caption != FCaption) {
    FFit = FitCache{true, FFitType, current, area, FCaption, FitFontSize(FFitType, FCaption, current, area)};
  }
  return FFit.Size;
}

int TEZLabel::TextFlags() const {
  int flags = Qt::AlignTop | (FAlignment & Qt::AlignHorizontal_Mask) | Qt::TextWordWrap |
              Qt::TextExpandTabs;
  if (FShowAccelChar) flags |= Qt::TextShowMnemonic;
  return flags;
}

QSize TEZLabel::sizeHint() const {
  const QRect inner = CaptionRect();
  const QSize shades = size() - inner.size();
  return QFontMetrics(font()).size(TextFlags() & ~Qt::TextWordWrap, FCaption) + shades;
}

void TEZLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!FTransparent) painter.fillRect(rect(), ToQColor(FColor));
  const int size = DrawnFontSize();
  if (FCaption.isEmpty() || size <= 0) return;

  QFont drawn(font());
  drawn.setPixelSize(size);
  painter.setFont(drawn);
  const int flags = TextFlags();
  const QRect caption = CaptionRect();
  for (const TShadeCopy& copy :
       ShadeCopies(FStyle3D, FShadeRightBottom, FShadeLeftTop, FHShadeOffSet, FVShadeOffSet)) {
    painter.setPen(ToQColor(copy.Color));
    painter.drawText(caption.translated(copy.DX, copy.DY), flags, FCaption);
  }
  painter.setPen(ToQColor(isEnabled() ? FFontColor : kGrayText));
  painter.drawText(caption, flags, FCaption);
}

void TEZLabel::enterEvent(QEnterEvent* event) {
  FMouseInside = true;
  QWidget::enterEvent(event);
}

// Fires only after an enter: a label the mouse never entered has no mouse to
// lose, and a second leave without an enter between is not a second exit.
void TEZLabel::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!FMouseInside) return;
  FMouseInside = false;
  if (OnMouseOut) OnMouseOut(this);
}

}  // namespace orisonary
