// TEZLabel: the label of the program's headings. It draws its caption with a
// raised, sunken or drop-shadow effect, can fit its font size to its own
// rectangle, and reports when the mouse leaves it.
//
// The widget is thin: which shade copies are drawn where, and which font size
// the caption gets, are pure functions below, so that they can be checked
// without painting anything.
//
// Font sizes here are pixel sizes (QFont::pixelSize, the em height), the unit
// the fitting works in.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "platform/Colors.h"

namespace orisonary {

// How the label fits its font to its rectangle.
enum TFitType { NormalFit, BestFitVert, BestFithorz, BestFitBoth };

// How the caption is shaded. Resit3d is the sunken look.
enum T3DEffect { Normal3d, Resit3d, Raised3d, Shadowed3d };

// One copy of the caption drawn under it, shifted by (DX, DY) pixels.
struct TShadeCopy {
  int DX;
  int DY;
  TColor Color;

  bool operator==(const TShadeCopy&) const = default;
};

// The copies drawn before the caption, in drawing order (later copies cover
// earlier ones; the caption covers them all).
//   Normal3d:   none
//   Raised3d:   (+1,+1) in RightBottom, then (-1,-1) in LeftTop
//   Resit3d:    (+1,+1) in LeftTop, then (-1,-1) in RightBottom
//   Shadowed3d: (HOffset,VOffset) in RightBottom
std::vector<TShadeCopy> ShadeCopies(T3DEffect style, TColor rightBottom, TColor leftTop,
                                    int hOffset, int vOffset);

// How a caption measures in its font at a given pixel size. Sizes <= 0 stand
// for "no font": both functions may assume size >= 1.
struct TCaptionMeasure {
  std::function<int(int size)> TextWidth;   // the caption on one line
  std::function<int(int size)> CellHeight;  // ascent + descent
};

// The largest size any fit goes to; a caption that measures no wider at any
// size (zero-width characters only) stops growing here.
constexpr int kMaxFitFontSize = 4096;

// The font size the caption gets in a label of Area pixels.
//   NormalFit:   CurrentSize.
//   BestFitVert: the largest size whose cell fits the height.
//   BestFitBoth: the largest size up to the height whose caption is narrower
//                than the width. The height bounds the em, not the cell, so
//                the cell may come out a little taller than the label.
//   BestFithorz: as BestFitBoth, but the bound starts at the height and
//                doubles (|s + 1| * 2) while the caption is still narrower than
//                the width, so the caption may grow past the height.
// 0 means no size fits (the label then draws no caption).
int FitFontSize(TFitType type, int currentSize, QSize area, const TCaptionMeasure& measure);

// FitFontSize for Caption in Font (its family, weight and style; the size is
// what is chosen). An empty caption is not fitted: its size stays.
int FitFontSize(TFitType type, const QString& caption, const QFont& font, QSize area);

class TEZLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TEZLabel(QWidget* parent = nullptr);
  TEZLabel(const TEZLabel&) = delete;
  TEZLabel& operator=(const TEZLabel&) = delete;

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& value);

  // Horizontal placement of the caption: Qt::AlignLeft, AlignRight or
  // AlignHCenter. The caption always starts at the top and breaks at words.
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment value);

  // True: "&x" underlines x and "&&" draws "&"; False: "&" is drawn as is.
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool value);

  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor value);

  // The fill under the caption when the label is not transparent.
  TColor Color() const { return FColor; }
  void SetColor(TColor value);

  TFitType AFitType() const { return FFitType; }
  void SetAFitType(TFitType value);

  T3DEffect AStyle3D() const { return FStyle3D; }
  void SetAStyle3D(T3DEffect value);

  TColor AShadeRightBottom() const { return FShadeRightBottom; }
  void SetAShadeRightBottom(TColor value);

  // Refused silently while AShadeLTSet is True.
  TColor AShadeLeftTop() const { return FShadeLeftTop; }
  void SetAShadeLeftTop(TColor value);

  int AHShadeOffSet() const { return FHShadeOffSet; }
  void SetAHShadeOffSet(int value);

  int AVShadeOffSet() const { return FVShadeOffSet; }
  void SetAVShadeOffSet(int value);

  // True pins AShadeLeftTop to white and keeps the colour it had; False gives
  // that colour back.
  bool AShadeLTSet() const { return FShadeLTSet; }
  void SetAShadeLTSet(bool value);

  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);

  // The pixel size the caption is drawn in, after fitting.
  int DrawnFontSize();

  // Fires once each time the mouse leaves the label.
  std::function<void(TEZLabel* sender)> OnMouseOut;

  // The caption on one line in the font as set, for layouts that ask.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The inputs of the last fit and its result: fitting measures the caption
  // several times, so it runs again only when one of these changed.
  QRect CaptionRect() const;
  struct FitCache {
    bool Valid = false;
    TFitType FitType = NormalFit;
    QFont Font;
    QSize Area;
    QString Caption;
    int Size = 0;
  };

  template <typename T>
  void Store(T& field, const T& value);
  int TextFlags() const;

  QString FCaption;
  Qt::Alignment FAlignment = Qt::AlignLeft;
  bool FShowAccelChar = true;
  TColor FFontColor = clBlack;
  TColor FColor = 0xF0F0F0;  // the usual button face
  TFitType FFitType = BestFitBoth;
  T3DEffect FStyle3D = Normal3d;
  TColor FShadeRightBottom = clGray;
  TColor FShadeLeftTop = clWhite;
  TColor FSavedShadeLeftTop = clWhite;
  int FHShadeOffSet = 5;
  int FVShadeOffSet = -5;
  bool FShadeLTSet = false;
  bool FTransparent = true;
  bool FMouseInside = false;
  FitCache FFit;
};

}  // namespace orisonary
