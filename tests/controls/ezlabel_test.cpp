/*
 * Tests the label that fits its caption's font to its size and draws offset copies of the caption
 * beneath it. ShadeCopies and FitFontSize are pure functions. The first lists the offset and
 * colour of each copy a style draws. The second picks a pixel size from two measure callbacks, one
 * for caption width and one for cell height at a size, so its search can be checked on a synthetic
 * font with exact numbers and counted calls. The Qt tests repeat the fit on a real unantialiased
 * font, check defaults and properties, and render labels to compare each pixel with the caption's
 * own mask shifted by each copy's offset. The mouse tests send moves to a real window and count
 * OnMouseOut calls.
 */
#include "controls/EZLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>

#include <string>
#include <vector>

#include "support/qt_app.h"

namespace orisonary {
namespace {

// ---- Shade copies --------------------------------------------------------

TEST(EZLabelShadeCopies, EachStyleDrawsItsCopiesInOrder) {
  // Raised draws the right-bottom colour one pixel down-right and the left-top colour one pixel
  // up-left. Resit3d swaps the two colours. Shadowed draws a single copy at the given offsets,
  // here 7 and -3, in the right-bottom colour. Normal draws none.
  const TColor rb = clGray, lt = clNavy;
  struct Case {
    T3DEffect Style;
    std::vector<TShadeCopy> Copies;
  } cases[] = {
      {Normal3d, {}},
      {Raised3d, {{1, 1, rb}, {-1, -1, lt}}},
      {Resit3d, {{1, 1, lt}, {-1, -1, rb}}},
      {Shadowed3d, {{7, -3, rb}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShadeCopies(c.Style, rb, lt, 7, -3), c.Copies) << "style " << c.Style;
}

// ---- Font fitting on a synthetic font ------------------------------------

// A font whose caption is PerSize pixels wide per pixel of size plus Extra,
// and whose cell is a quarter taller than its size. Counts measurements.
struct SyntheticFont {
  int PerSize = 3;
  int Extra = 0;
  int Measurements = 0;

  // Width at size s is s*PerSize+Extra, and cell height is s+s/4, so 16 gives 20. Both callbacks
  // count every call and fail on sizes below one, so a fit must never measure size 0.
  TCaptionMeasure Measure() {
    return {[this](int size) {
              EXPECT_GE(size, 1);
              ++Measurements;
              return size * PerSize + Extra;
            },
            [this](int size) {
              EXPECT_GE(size, 1);
              ++Measurements;
              return size + size / 4;
            }};
  }
};

// Each case fits a base size of 12 on a fresh synthetic font. With 3 pixels per size, 33 is the
// widest size under 100 (99; 34 gives 102), so 33 wins wherever the height allows it, while a
// height of 20 caps BestFitBoth at 20. At 10 per size, size 10 is exactly 100 wide, which is
// refused, so 9 wins. Vert picks the largest s with s+s/4 within the height: 16 for 20 (17 gives
// 21) and 39 for 48. Zero width or height, or an Extra of 1000, gives 0.
TEST(EZLabelFit, ChosenSizeForEachFitType) {
  struct Case {
    const char* Name;
    TFitType Type;
    int PerSize, Extra;
    QSize Area;
    int Expected;
  } cases[] = {
      {"normal fit keeps the size", NormalFit, 3, 0, {100, 20}, 12},
      {"normal fit keeps it in a zero label", NormalFit, 3, 0, {0, 0}, 12},
      // Both: the height bounds the size, the width narrows it.
      {"both, bound by height", BestFitBoth, 3, 0, {100, 20}, 20},
      {"both, bound by width", BestFitBoth, 3, 0, {100, 50}, 33},
      {"both, a caption exactly as wide does not fit", BestFitBoth, 10, 0, {100, 50}, 9},
      {"both, never fits", BestFitBoth, 3, 1000, {100, 20}, 0},
      {"both, zero width", BestFitBoth, 3, 0, {0, 20}, 0},
      {"both, zero height", BestFitBoth, 3, 0, {100, 0}, 0},
      {"both, zero size", BestFitBoth, 3, 0, {0, 0}, 0},
      // Vert: the cell (size + size/4) fills the height; the width is ignored.
      {"vert, 20 high", BestFitVert, 3, 0, {10, 20}, 16},
      {"vert, 48 high", BestFitVert, 3, 0, {1, 48}, 39},
      {"vert, 1 high", BestFitVert, 3, 0, {100, 1}, 1},
      {"vert, zero height", BestFitVert, 3, 0, {100, 0}, 0},
      // Horz: grows 20 -> 42 past the height, then searches 0..42.
      {"horz, grows past the height", BestFithorz, 3, 0, {100, 20}, 33},
      {"horz, shrinks below the height", BestFithorz, 3, 0, {100, 50}, 33},
      {"horz, grows from nothing", BestFithorz, 3, 0, {100, 0}, 33},
      {"horz, never fits", BestFithorz, 3, 1000, {100, 20}, 0},
      {"horz, zero size", BestFithorz, 3, 0, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SyntheticFont font{c.PerSize, c.Extra};
    EXPECT_EQ(FitFontSize(c.Type, 12, c.Area, font.Measure()), c.Expected) << c.Name;
  }
}

// With zero pixels per size every caption has zero width and fits any area. Horz therefore grows
// until it reaches kMaxFitFontSize, and huge heights do the same for the other two types.
TEST(EZLabelFit, SizeStopsAtTheLimit) {
  SyntheticFont font{0, 0};
  EXPECT_EQ(FitFontSize(BestFithorz, 12, {100, 10}, font.Measure()), kMaxFitFontSize);
  EXPECT_EQ(FitFontSize(BestFitBoth, 12, {100, 1 << 30}, font.Measure()), kMaxFitFontSize);
  EXPECT_EQ(FitFontSize(BestFitVert, 12, {100, 1 << 30}, font.Measure()), kMaxFitFontSize);
}

// A halving search needs about log2 of the range: 13 measurements cover sizes up to 4096 for
// BestFitBoth. Horz first grows and then searches, so it is allowed twice that, and vert is
// allowed 14. At width 3000 and one pixel per size, horz lands on 2999, the largest width below
// 3000.
TEST(EZLabelFit, MeasuresLogarithmicallyOften) {
  SyntheticFont both{1, 0};
  EXPECT_EQ(FitFontSize(BestFitBoth, 12, {5000, 4000}, both.Measure()), 4000);
  EXPECT_LE(both.Measurements, 13);

  SyntheticFont horz{1, 0};
  EXPECT_EQ(FitFontSize(BestFithorz, 12, {3000, 2}, horz.Measure()), 2999);
  EXPECT_LE(horz.Measurements, 2 * 13);

  SyntheticFont vert{1, 0};
  FitFontSize(BestFitVert, 12, {10, 4000}, vert.Measure());
  EXPECT_LE(vert.Measurements, 14);
}

// ---- Font fitting on a real font -----------------------------------------

class EZLabelQt : public ::testing::Test {
 protected:
  // Fonts and widgets need a QApplication before any test in the suite runs.
  static void SetUpTestSuite() { qttest::EnsureQtApplication(); }

  static QFont TestFont(int pixelSize = 16) {
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(pixelSize);
    font.setBold(true);
    // Whole pixels only, so that a shifted copy covers exactly the shifted
    // pixels of the caption.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
  }

  // Caption width in pixels at a given pixel size, with every other font attribute kept.
  static int WidthAt(const QFont& font, const QString& caption, int size) {
    QFont sized(font);
    sized.setPixelSize(size);
    return QFontMetrics(sized).horizontalAdvance(caption);
  }
};

// For each caption and area, the chosen size is at least 1, no taller than the area and strictly
// narrower than its width. Unless the height bound it, one size larger must already be at least as
// wide as the area.
TEST_F(EZLabelQt, BestFitBothIsTheLargestSizeNarrowerThanTheLabel) {
  const QFont font = TestFont();
  for (const char* text : {"Orisonary", "Prayer Items for Category", "I", "W W W W W W W W"}) {
    const QString caption = QString::fromLatin1(text);
    for (QSize area : {QSize(100, 20), QSize(300, 40), QSize(40, 60)}) {
      SCOPED_TRACE(std::string(text) + " in " + std::to_string(area.width()) + "x" +
                   std::to_string(area.height()));
      const int size = FitFontSize(BestFitBoth, caption, font, area);
      ASSERT_GE(size, 1);
      ASSERT_LE(size, area.height());
      EXPECT_LT(WidthAt(font, caption, size), area.width());
      if (size < area.height()) {
        EXPECT_GE(WidthAt(font, caption, size + 1), area.width());
      }
    }
  }
}

// The chosen size is the largest whose font-metrics height fits the label, so one pixel more must
// overflow.
TEST_F(EZLabelQt, BestFitVertFillsTheHeightWithTheCell) {
  QFont font = TestFont();
  for (int height : {20, 48}) {
    const int size = FitFontSize(BestFitVert, "Orisonary", font, QSize(10, height));
    QFont sized(font);
    sized.setPixelSize(size);
    EXPECT_LE(QFontMetrics(sized).height(), height);
    sized.setPixelSize(size + 1);
    EXPECT_GT(QFontMetrics(sized).height(), height);
  }
}

// An empty caption has nothing to fit, so each best-fit type returns the font's own 17 pixels.
TEST_F(EZLabelQt, EmptyCaptionKeepsItsSize) {
  for (TFitType type : {BestFitVert, BestFithorz, BestFitBoth})
    EXPECT_EQ(FitFontSize(type, QString(), TestFont(17), QSize(100, 20)), 17);
}

// At 3 pixels wide no size fits, so the fitted size is 0. Rendering must leave every pixel of the
// green fill untouched.
TEST_F(EZLabelQt, TextThatNeverFitsIsNotDrawn) {
  TEZLabel label;
  label.setFont(TestFont());
  label.SetCaption("Orisonary");
  label.resize(3, 30);
  EXPECT_EQ(label.DrawnFontSize(), 0);
  QImage image(label.size(), QImage::Format_RGB32);
  image.fill(Qt::green);
  label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), QColor(Qt::green).rgb());
}

// Resizing and changing the caption each refit to match a direct FitFontSize call. NormalFit goes
// back to the font's 16 pixels.
TEST_F(EZLabelQt, LabelFitsAgainWhenItsSizeOrCaptionChanges) {
  TEZLabel label;
  label.setFont(TestFont());
  label.SetCaption("Orisonary");
  label.resize(100, 20);
  EXPECT_EQ(label.DrawnFontSize(), FitFontSize(BestFitBoth, "Orisonary", TestFont(), {100, 20}));
  label.resize(300, 40);
  EXPECT_EQ(label.DrawnFontSize(), FitFontSize(BestFitBoth, "Orisonary", TestFont(), {300, 40}));
  label.SetCaption("A much longer heading");
  EXPECT_EQ(label.DrawnFontSize(),
            FitFontSize(BestFitBoth, "A much longer heading", TestFont(), {300, 40}));
  label.SetAFitType(NormalFit);
  EXPECT_EQ(label.DrawnFontSize(), 16);
}

// The size hint is the one-line width and the line height of the unfitted font.
TEST_F(EZLabelQt, SizeHintHoldsTheCaptionOnOneLine) {
  TEZLabel label;
  label.setFont(TestFont());
  label.SetCaption("Prayer Items for Category");
  const QFontMetrics metrics(TestFont());
  EXPECT_EQ(label.sizeHint().width(), metrics.horizontalAdvance("Prayer Items for Category"));
  EXPECT_EQ(label.sizeHint().height(), metrics.height());
}

// ---- Properties ----------------------------------------------------------

TEST_F(EZLabelQt, DefaultsAfterCreation) {
  TEZLabel label;
  EXPECT_EQ(label.AFitType(), BestFitBoth);
  EXPECT_EQ(label.AStyle3D(), Normal3d);
  EXPECT_EQ(label.AShadeRightBottom(), 0x808080);
  EXPECT_EQ(label.AShadeLeftTop(), 0xFFFFFF);
  // The default shadow offsets are 5 right and -5 vertical, so the copy sits above the caption.
  EXPECT_EQ(label.AHShadeOffSet(), 5);
  EXPECT_EQ(label.AVShadeOffSet(), -5);
  EXPECT_FALSE(label.AShadeLTSet());
  EXPECT_TRUE(label.Transparent());
  EXPECT_FALSE(label.OnMouseOut);
  EXPECT_TRUE(label.ShowAccelChar());
}

// Turning ShadeLTSet on saves the current left-top colour and pins it to white. A set while pinned
// is refused, and a second on keeps the saved navy. Turning it off restores navy and accepts
// changes again.
TEST_F(EZLabelQt, LeftTopShadeIsPinnedWhileShadeLTSetIsOn) {
  TEZLabel label;
  label.SetAShadeLeftTop(clNavy);
  label.SetAShadeLTSet(true);
  EXPECT_EQ(label.AShadeLeftTop(), clWhite);
  label.SetAShadeLeftTop(clRed);  // refused
  EXPECT_EQ(label.AShadeLeftTop(), clWhite);
  label.SetAShadeLTSet(true);  // no change: the saved colour stays navy
  label.SetAShadeLTSet(false);
  EXPECT_EQ(label.AShadeLeftTop(), clNavy);
  label.SetAShadeLeftTop(clRed);
  EXPECT_EQ(label.AShadeLeftTop(), clRed);
}

// ---- Drawing -------------------------------------------------------------

// Renders labels and predicts their pixels from the caption's own pixels.
class EZLabelDrawing : public EZLabelQt {
 protected:
  // A green fill that differs from the caption and copy colours used below, so each pixel's colour
  // shows which layer drew it.
  static constexpr QRgb kBackground = qRgb(0, 160, 0);
  static constexpr QRgb kText = qRgb(255, 0, 0);  // clRed

  // Each drawing test starts from a red, centred caption at the unfitted 16 pixels in a 120 by 30
  // label.
  void SetUp() override {
    label_.setFont(TestFont());
    label_.SetFontColor(clRed);
    label_.SetAFitType(NormalFit);
    label_.SetAlignment(Qt::AlignHCenter);
    label_.SetCaption("Orisonary");
    label_.resize(120, 30);
  }

  QImage Render() {
    QImage image(label_.size(), QImage::Format_RGB32);
    image.fill(kBackground);
    label_.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }

  // Where the caption alone puts its pixels, over Background: the label
  // drawn in its style with its copies in the background colour, so that
  // the caption sits where the style puts it (inside the room its copies
  // take).
  std::vector<std::vector<bool>> CaptionMask(QRgb background = kBackground) {
    const TColor rightBottom = label_.AShadeRightBottom(), leftTop = label_.AShadeLeftTop();
    // The shades are set to the background, packed with red in the low byte and blue in the high
    // byte. The copies then vanish while the caption stays where its style places it. Both shades
    // are restored after rendering.
    const TColor hidden = TColor(qRed(background)) | TColor(qGreen(background)) << 8 | TColor(qBlue(background)) << 16;
    label_.SetAShadeRightBottom(hidden);
    label_.SetAShadeLeftTop(hidden);
    QImage image = Render();
    label_.SetAShadeRightBottom(rightBottom);
    label_.SetAShadeLeftTop(leftTop);
    std::vector<std::vector<bool>> mask(image.height(), std::vector<bool>(image.width()));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        QRgb pixel = image.pixel(x, y);
        // With antialiasing off, every pixel must be either text or background. More than 50 text
        // pixels shows a caption was actually drawn.
        EXPECT_TRUE(pixel == kText || pixel == background) << x << "," << y;
        mask[y][x] = pixel == kText;
        count += mask[y][x];
      }
    EXPECT_GT(count, 50);
    return mask;
  }

  // The caption's pixels in Text over the given copies, over Background.
  void ExpectLayers(const std::vector<std::pair<QPoint, QRgb>>& copies, QRgb text,
                    QRgb background = kBackground) {
    const auto mask = CaptionMask(background);
    const QImage image = Render();
    auto inMask = [&](int x, int y) {
      return x >= 0 && y >= 0 && y < int(mask.size()) && x < int(mask[0].size()) && mask[y][x];
    };
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // Later copies in the list overwrite earlier ones where they overlap, and the caption
        // covers all of them. The list order is therefore the expected drawing order.
        QRgb expected = background;
        for (const auto& [offset, color] : copies)
          if (inMask(x - offset.x(), y - offset.y())) expected = color;
        if (inMask(x, y)) expected = text;
        // Only the first five mismatches are reported, while all of them are counted.
        if (image.pixel(x, y) != expected && ++mismatches <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << image.pixel(x, y)
                        << ", expected " << expected;
      }
    EXPECT_EQ(mismatches, 0);
    // Every copy lies wholly inside the label: none is cut off at its edge.
    for (const auto& [offset, color] : copies)
      for (int y = 0; y < int(mask.size()); ++y)
        for (int x = 0; x < int(mask[0].size()); ++x)
          if (mask[y][x]) {
            ASSERT_TRUE(image.rect().contains(x + offset.x(), y + offset.y()))
                << "the copy at " << offset.x() << "," << offset.y() << " is cut off at " << x << "," << y;
          }
  }

  TEZLabel label_;
};

TEST_F(EZLabelDrawing, NormalDrawsTheCaptionAlone) { ExpectLayers({}, kText); }

TEST_F(EZLabelDrawing, RaisedHasShadeBelowRightAndHighlightAboveLeft) {
  label_.SetAStyle3D(Raised3d);
  label_.SetAShadeLeftTop(clYellow);
  // Gray lies one pixel down-right and yellow one pixel up-left, with red on top where they
  // overlap.
  ExpectLayers({{{1, 1}, qRgb(128, 128, 128)}, {{-1, -1}, qRgb(255, 255, 0)}}, kText);
}

TEST_F(EZLabelDrawing, SunkenHasHighlightBelowRightAndShadeAboveLeft) {
  label_.SetAStyle3D(Resit3d);
  label_.SetAShadeLeftTop(clYellow);
  ExpectLayers({{{1, 1}, qRgb(255, 255, 0)}, {{-1, -1}, qRgb(128, 128, 128)}}, kText);
}

TEST_F(EZLabelDrawing, ShadowFallsByTheOffsets) {
  // The sign-in title's shadow: black, two right and two down; the left-top
  // shade plays no part.
  label_.SetAStyle3D(Shadowed3d);
  label_.SetAShadeRightBottom(clBlack);
  label_.SetAShadeLeftTop(clNavy);
  label_.SetAHShadeOffSet(2);
  label_.SetAVShadeOffSet(2);
  ExpectLayers({{{2, 2}, qRgb(0, 0, 0)}}, kText);
}

// A caption fitted to fill the label still leaves room for its shadow.
TEST_F(EZLabelDrawing, FittedCaptionKeepsItsShadowInside) {
  label_.SetAFitType(BestFitBoth);
  label_.SetAStyle3D(Shadowed3d);
  label_.SetAShadeRightBottom(clBlack);
  label_.SetAHShadeOffSet(2);
  label_.SetAVShadeOffSet(2);
  ExpectLayers({{{2, 2}, qRgb(0, 0, 0)}}, kText);
  // A shadow thrown upward must also stay inside the label, so the fit has to leave room above the
  // caption.
  label_.SetAHShadeOffSet(5);
  label_.SetAVShadeOffSet(-5);
  ExpectLayers({{{5, -5}, qRgb(0, 0, 0)}}, kText);
}

TEST_F(EZLabelDrawing, DefaultShadowFallsRightAndUp) {
  label_.SetAStyle3D(Shadowed3d);
  // With nothing set, the shadow uses the default right-bottom colour at the default offsets, 5
  // and -5.
  ExpectLayers({{{5, -5}, qRgb(128, 128, 128)}}, kText);
}

TEST_F(EZLabelDrawing, DisabledCaptionIsGrayOverItsCopies) {
  label_.SetAStyle3D(Shadowed3d);
  label_.SetAShadeRightBottom(clNavy);
  label_.SetAHShadeOffSet(1);
  label_.SetAVShadeOffSet(1);
  // The mask is taken while enabled, because CaptionMask expects red text. Once disabled, every
  // caption pixel must be gray, even where the navy copy lies under it.
  const auto mask = CaptionMask();  // taken while enabled
  label_.setEnabled(false);
  const QImage image = Render();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (mask[y][x]) {
        ASSERT_EQ(image.pixel(x, y), qRgb(128, 128, 128)) << x << "," << y;
      }
}

TEST_F(EZLabelDrawing, OpaqueLabelFillsWithItsColor) {
  label_.SetTransparent(false);
  label_.SetColor(clWhite);
  // The opaque white fill replaces the image's green, so white is the expected background.
  ExpectLayers({}, kText, qRgb(255, 255, 255));
}

TEST_F(EZLabelDrawing, AmpersandIsAnAcceleratorOnlyWhenShown) {
  // "A&&B" with accelerators shown draws one ampersand, so its pixels must match "A&B" drawn with
  // accelerators off.
  label_.SetCaption("A&&B");
  const auto asAccel = CaptionMask();
  label_.SetCaption("A&B");
  label_.SetShowAccelChar(false);
  const auto asText = CaptionMask();
  EXPECT_EQ(asAccel, asText);  // both draw "A&B"
}

TEST_F(EZLabelDrawing, FittedCaptionIsDrawnInTheFittedSize) {
  // The sign-in title: fitted to the height, shadowed two by two in black.
  label_.SetAFitType(BestFitVert);
  label_.SetAStyle3D(Shadowed3d);
  label_.SetAShadeRightBottom(clBlack);
  label_.SetAHShadeOffSet(2);
  label_.SetAVShadeOffSet(2);
  // At 48 pixels high, the fitted size differs from 16. Drawing unfitted at that size must give an
  // identical image, so fitting changes only the font size.
  label_.resize(200, 48);
  const QImage fitted = Render();
  const int size = label_.DrawnFontSize();
  EXPECT_NE(size, TestFont().pixelSize());

  label_.SetAFitType(NormalFit);
  label_.setFont(TestFont(size));
  EXPECT_EQ(Render(), fitted);
}

TEST_F(EZLabelDrawing, LongCaptionIsDrawnWhole) {
  label_.resize(400, 400);
  QString words;
  while (words.size() < 300) words += QString("w%1 ").arg(words.size() % 10);
  auto lowestInk = [](const std::vector<std::vector<bool>>& mask) {
    int lowest = -1;
    for (int y = 0; y < int(mask.size()); ++y)
      for (bool ink : mask[y])
        if (ink) lowest = y;
    return lowest;
  };
  label_.SetCaption(words.left(254));
  const int lowest254 = lowestInk(CaptionMask());
  label_.SetCaption(words);
  const int lowestAll = lowestInk(CaptionMask());
  EXPECT_GT(lowest254, 0);
  EXPECT_GT(lowestAll, lowest254 + 16);  // at least one more line
}

// ---- Mouse ---------------------------------------------------------------

// A window with the label in it, driven by mouse moves sent to the window as
// the window system would send them.
class EZLabelMouse : public EZLabelQt {
 protected:
  // The label covers x 50 to 129 and y 20 to 49 of the window. Processing events lets the window
  // appear before any move is sent.
  void SetUp() override {
    window_.resize(200, 100);
    label_ = new TEZLabel(&window_);
    label_->setGeometry(50, 20, 80, 30);
    // Counts each exit and checks that the label passes itself as the sender.
    label_->OnMouseOut = [this](TEZLabel* sender) {
      EXPECT_EQ(sender, label_);
      ++outs_;
    };
    window_.show();
    QCoreApplication::processEvents();
  }

  void MoveTo(int x, int y) {
    QWindow* handle = window_.windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPointF local(x, y);
    // A plain move sent to the window handle, so Qt's own hover tracking decides which widget the
    // pointer has entered or left.
    QMouseEvent move(QEvent::MouseMove, local, local, handle->mapToGlobal(local), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QCoreApplication::processEvents();
  }

  QWidget window_;
  TEZLabel* label_ = nullptr;
  int outs_ = 0;
};

// Each exit counts once: moves inside the label, and further moves outside it, add nothing.
TEST_F(EZLabelMouse, LeavingFiresOnceEachTime) {
  MoveTo(10, 10);
  EXPECT_EQ(outs_, 0);
  MoveTo(60, 30);  // onto the label
  MoveTo(129, 49);  // its last pixel
  EXPECT_EQ(outs_, 0);
  MoveTo(130, 30);  // off the right edge
  EXPECT_EQ(outs_, 1);
  MoveTo(150, 30);
  MoveTo(190, 90);
  EXPECT_EQ(outs_, 1);
  MoveTo(100, 40);  // back on, off the bottom
  MoveTo(100, 60);
  EXPECT_EQ(outs_, 2);
}

TEST_F(EZLabelMouse, LeaveWithoutEnterIsNotAnExit) {
  // A Leave sent straight to the label with no enter before it must not count as an exit.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(label_, &leave);
  EXPECT_EQ(outs_, 0);
}

}  // namespace
}  // namespace orisonary
