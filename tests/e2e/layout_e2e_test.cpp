// Every window at its opening size, on a 1280x1024, a 1280x900 and a
// 1024x768 screen: it fits the screen, no visible control overlaps a
// sibling or is cut off by its parent or the screen, no caption is squeezed
// below what its text needs (buttons, labels, shaded labels, column titles,
// the text of line edits and combo boxes, the window's own caption in the
// title bar), and every text editor shows a few lines. Some windows are
// checked again in a second state: the to-do print panel open, the report
// set-up at its largest font. Each window is pictured as the
// screen shows it, must not be mostly black there, and is saved as a PNG
// under the artifacts folder (layout/<screen>/<window>.png) for review.
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QRect>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "E2eSession.h"
#include "support/test_files.h"

namespace orisonary::e2e {
namespace {

// The share of an image's pixels (one in 49, on a grid) that are nearly
// black; 1 for a null image.
double DarkShare(const QImage& image) {
  int dark = 0, all = 0;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7, ++all)
      if (qGray(image.pixel(x, y)) <= 16) ++dark;
  return all == 0 ? 1.0 : double(dark) / all;
}

// What a title bar gives beside the caption: the window manager's icon and
// buttons and its margins.
constexpr int kTitleBarButtons = 110;

QRect RectOf(const QJsonObject& o) { return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt()); }

QString Name(const QJsonObject& o) { return o["name"].toString() + " (" + o["class"].toString() + ")"; }

bool Inherits(const QJsonObject& o, const char* const* classes) {
  for (; *classes; ++classes)
    if (o["class"].toString().contains(QLatin1String(*classes))) return true;
  return false;
}

// The faults the layout of one window shows, one line each.
QStringList LayoutFaults(const QJsonObject& layout, const QRect& screen) {
  QStringList faults;
  const QJsonObject window = layout["window"].toObject();
  const QRect frame = RectOf(window);
  if (!screen.contains(frame)) faults << QString("window %1x%2+%3+%4 is not on the %5x%6 screen")
                                             .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
                                             .arg(screen.width()).arg(screen.height());
  // The caption in the title bar: the window's own, whole, with room for
  // the frame's icon and buttons.
  const QString title = window["title"].toString();
  if (window.contains("wmTitle") && window["wmTitle"].toString() != title)
    faults << QString("the title bar reads \"%1\", not \"%2\"").arg(window["wmTitle"].toString(), title);
  if (window["titleW"].toInt() + kTitleBarButtons > frame.width())
    faults << QString("the caption \"%1\" needs %2 px of a %3 px title bar")
                  .arg(title).arg(window["titleW"].toInt() + kTitleBarButtons).arg(frame.width());
  const QJsonArray widgets = layout["widgets"].toArray();
  const QRect windowRect(0, 0, frame.width(), frame.height());
  // Widgets that are meant to lie over or inside others.
  static const char* const kLayered[] = {"QSplitterHandle", "QScrollBar", "QSizeGrip", "QRubberBand",
                                         "QToolBarExtension", "QTabBar", "QStackedWidget", nullptr};
  static const char* const kEditors[] = {"TextEdit", "RichEdit", "Memo", nullptr};
  // Pairs laid over each other on purpose: the main window's notes on an
  // empty list lie behind the list, which hides them whenever it shows.
  // The to-do list's panels float over its grid.
  static const QStringList kBehind = {"LabelEmptyCategory1", "LabelEmptyCategory2", "PanelPrintTodo",
                                      "PanelToDoCat", "Panel1"};
  // Boxes whose text is a path that scrolls in them.
  static const QStringList kScrolling = {"EdPath"};
  for (int i = 0; i < widgets.size(); ++i) {
    const QJsonObject w = widgets[i].toObject();
    const QRect r = RectOf(w);
    if (r.isEmpty()) continue;
    const int parent = w["parent"].toInt();
    const QRect room = parent < 0 ? windowRect : RectOf(widgets[parent].toObject());
    if (!room.adjusted(-1, -1, 1, 1).contains(r))
      faults << Name(w) + QString(" is cut off by its parent (%1,%2 %3x%4 in %5,%6 %7x%8)")
                             .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                             .arg(room.x()).arg(room.y()).arg(room.width()).arg(room.height());
    if (!screen.contains(r.translated(frame.topLeft())))
      faults << Name(w) + QString(" is cut off by the screen (%1,%2 %3x%4 on the screen)")
                             .arg(r.x() + frame.x()).arg(r.y() + frame.y()).arg(r.width()).arg(r.height());
    if (w.contains("roomW") && w["textW"].toInt() > w["roomW"].toInt() && !kScrolling.contains(w["name"].toString()))
      faults << Name(w) + QString(" shows \"%1\" cut: %2 px of text in %3 px")
                             .arg(w["shown"].toString()).arg(w["textW"].toInt()).arg(w["roomW"].toInt());
    if (w.contains("textH") && (r.width() < w["textW"].toInt() || r.height() < w["textH"].toInt()))
      faults << Name(w) + QString(" \"%1\" is cut: %2x%3, its text and shadow need %4x%5")
                             .arg(w["text"].toString()).arg(r.width()).arg(r.height())
                             .arg(w["textW"].toInt()).arg(w["textH"].toInt());
    for (const QJsonValue& t : w["titles"].toArray()) {
      const QJsonObject o = t.toObject();
      if (o["w"].toInt() < o["needW"].toInt() || o["h"].toInt() < o["needH"].toInt())
        faults << Name(w) + QString(" title \"%1\" is cut: %2x%3, needs %4x%5")
                               .arg(o["text"].toString()).arg(o["w"].toInt()).arg(o["h"].toInt())
                               .arg(o["needW"].toInt()).arg(o["needH"].toInt());
    }
    const QString text = w["text"].toString();
    const bool caption = w.contains("text") && !text.trimmed().isEmpty() && !w["wrap"].toBool();
    if (caption && (r.width() + 1 < w["minHintW"].toInt() || r.height() + 1 < w["minHintH"].toInt()))
      faults << Name(w) + QString(" \"%1\" is squeezed: %2x%3, needs %4x%5")
                             .arg(text).arg(r.width()).arg(r.height())
                             .arg(w["minHintW"].toInt()).arg(w["minHintH"].toInt());
    if (Inherits(w, kEditors) && w.contains("lineH") && w["viewportH"].toInt() < 3 * w["lineH"].toInt())
      faults << Name(w) + QString(" shows fewer than three lines (%1 px)").arg(w["viewportH"].toInt());
    if (Inherits(w, kLayered)) continue;
    for (int j = i + 1; j < widgets.size(); ++j) {
      const QJsonObject v = widgets[j].toObject();
      if (v["parent"].toInt() != parent || Inherits(v, kLayered)) continue;
      if (kBehind.contains(w["name"].toString()) || kBehind.contains(v["name"].toString())) continue;
      const QRect both = r & RectOf(v);
      if (both.width() > 2 && both.height() > 2) faults << Name(w) + " overlaps " + Name(v);
    }
  }
  return faults;
}

class LayoutE2e : public E2eTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    StartSession(std::string("Layout.") + GetParam(), GetParam());
    const QStringList size = QString(GetParam()).split('x');
    screen_ = QRect(0, 0, size[0].toInt(), size[1].toInt());
    folder_ = std::string(ORISONARY_E2E_ARTIFACTS) + "/layout/" + GetParam() + "/";
    std::filesystem::create_directories(folder_);
  }

  // Checks Window's layout and saves its picture; the faults are reported
  // together, after the picture.
  void Check(const QString& window, const QString& picture_label = {}) {
    auto picture_name = [](const QString& w, const QString& label) { return label.isEmpty() ? w : label; };
    ASSERT_TRUE(S().WaitForWindow(window)) << window.toStdString() << " did not open";
    // Let the window manager place it and the layouts settle.
    QJsonObject layout;
    ASSERT_TRUE(S().WaitFor([&] {
      const QJsonObject before = S().Query({{"q", "layout"}, {"window", window}});
      layout = S().Query({{"q", "layout"}, {"window", window}});
      return layout["found"].toBool() && before == layout;
    }));
    // The picture of the window as the screen shows it, once it has painted
    // itself: not dark in two pictures a poll apart, so that what showed
    // through a window just mapped does not pass for it.
    const QRect frame = RectOf(layout["window"].toObject()) & screen_;
    ASSERT_FALSE(frame.isEmpty()) << window.toStdString() << " is off the screen";
    QImage picture;
    double dark = 1;
    bool wasLight = false;
    S().WaitFor([&] {
      picture = S().ScreenPicture(frame);
      dark = DarkShare(picture);
      const bool light = dark < 0.5;
      const bool settled = light && wasLight;
      wasLight = light;
      return settled;
    }, 10s);
    ASSERT_FALSE(picture.isNull()) << "no picture of " << window.toStdString();
    EXPECT_LT(dark, 0.5) << window.toStdString() << " is mostly black on the screen (" << dark * 100 << "% dark)";
    picture.save(QString::fromStdString(folder_) + (picture_name(window, picture_label)) + ".png");
    QJsonObject windowInfo = layout["window"].toObject();
    if (const std::optional<QString> shown = S().TextProperty(windowInfo["xid"].toString(), "_NET_WM_NAME"))
      windowInfo["wmTitle"] = *shown;
    layout["window"] = windowInfo;
    const QStringList faults = LayoutFaults(layout, screen_);
    EXPECT_TRUE(faults.isEmpty()) << window.toStdString() << " at " << GetParam() << " (" << frame.x() << ","
                                  << frame.y() << " " << frame.width() << "x" << frame.height() << "):\n  "
                                  << faults.join("\n  ").toStdString();
  }

  // Whether the caption of the control Name (a disabled one, over a
  // picture) reads on the screen: it lies on a plain background (one colour
  // covers most of the control) and its darkest pixels stand out from that
  // colour.
  void ExpectReadableCaption(const QString& name, const QString& window) {
    const QJsonObject w = S().Widget(name, window);
    ASSERT_TRUE(w["visible"].toBool()) << name.toStdString();
    const QImage picture = S().ScreenPicture(RectOf(w));
    ASSERT_FALSE(picture.isNull());
    QHash<QRgb, int> counts;
    int darkest = 255;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb p = picture.pixel(x, y);
        ++counts[p];
        darkest = std::min(darkest, qGray(p));
      }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      if (it.value() > most) most = it.value(), background = it.key();
    const double share = double(most) / (picture.width() * picture.height());
    EXPECT_GE(share, 0.5) << name.toStdString() << " lies on no plain background (" << share * 100 << "% one colour)";
    EXPECT_GE(qGray(background) - darkest, 80) << name.toStdString() << "'s caption hardly stands out";
  }

  QRect screen_;
  std::string folder_;
};

TEST_P(LayoutE2e, EveryWindowAtItsOpeningSize) {
  // Black reads as black: before the program starts the screen is the bare
  // root window.
  EXPECT_GE(DarkShare(S().ScreenPicture()), 0.9) << "the bare screen does not picture as black";
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  Check("Formlogin");
  ASSERT_TRUE(S().Click("EditNewUser", "Formlogin"));
  S().Type("Anna");
  ASSERT_TRUE(S().Click("BitBtnAddUser", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnPassword", "Formlogin")["enabled"].toBool(); }));
  ASSERT_TRUE(S().Click("BitBtnPassword", "Formlogin"));
  Check("FormPassword");
  ASSERT_TRUE(S().Click("ButtonCancel", "FormPassword"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormPassword"); }));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("Formlogin") && S().ActiveWindow() == "FormMain"; }));
  Check("FormMain");

  // A request, so that the commands on the current item open their windows.
  ASSERT_TRUE(S().Click("ButtonNewRequest", "FormMain"));
  Check("FormAddRequest");
  ASSERT_TRUE(S().Click("RichAddPrayerRequest", "FormAddRequest"));
  S().Type("Healing for Mum");
  for (const char* box : {"RxDBComboFrequency", "RxDbComboLordsPrayer"}) {
    ASSERT_TRUE(S().Click(box, "FormAddRequest"));
    S().Key("Down");
    S().Key("Return");
  }
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("ButtonPostNewRequest", "FormAddRequest")["enabled"].toBool(); }));
  ASSERT_TRUE(S().Click("ButtonPostNewRequest", "FormAddRequest"));
  ASSERT_TRUE(S().AnswerMessageBox("&No"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormAddRequest") && S().ActiveWindow() == "FormMain"; }));
  Check("FormMain", "FormMain-item");

  ASSERT_TRUE(S().Click("Button2", "FormMain"));
  Check("FormAddVerse");
  ExpectReadableCaption("CheckBoxFilterOnCategory", "FormAddVerse");
  // A verse typed in the library and attached to the item, for the drill.
  ASSERT_TRUE(S().Click("DBRichVerse", "FormAddVerse"));
  S().Type("Pray without ceasing");
  ASSERT_TRUE(S().WaitFor([&] {
    return S().Widget("DBRichVerse", "FormAddVerse")["text"].toString() == "Pray without ceasing";
  }));
  ASSERT_TRUE(S().Click("ButtonAttachVerse", "FormAddVerse"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormAddVerse") && S().ActiveWindow() == "FormMain"; }))
      << "the verse was not attached";
  ASSERT_TRUE(S().WaitForWidget("PracticeVerseBtn", "FormMain")) << "Practice stays disabled";
  ASSERT_TRUE(S().Click("PracticeVerseBtn", "FormMain"));
  Check("FormMemorize");
  CloseWindow("FormMemorize");

  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  Check("FormToDo");
  ASSERT_TRUE(S().Click("BitBtnPrint", "FormToDo"));
  ASSERT_TRUE(S().WaitForWidget("EditTodoPrintHeader", "FormToDo"));
  Check("FormToDo", "FormToDo-print");
  ASSERT_TRUE(S().Click("BtnClosePrintTodo", "FormToDo"));
  CloseWindow("FormToDo");

  S().Key("ctrl+p");
  Check("FormSetupReport");
  // The largest font: the title row grows with it.
  ASSERT_TRUE(S().Click("FontSizeSpinEdit", "FormSetupReport"));
  S().Key("ctrl+a");
  S().Type("24");
  S().Key("Tab");
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("qt_spinbox_lineedit", "FormSetupReport")["text"].toString() == "24"; }));
  Check("FormSetupReport", "FormSetupReport-24");
  CloseWindow("FormSetupReport");

  S().Key("ctrl+f");
  Check("FindDlg");
  CloseWindow("FindDlg");

  S().Key("F5");
  Check("BackupDialog");
  {  // the Restore page: the second tab, right of "Backup"
    const QJsonObject pages = S().Widget("PageControl1", "BackupDialog");
    S().MouseClick(pages["x"].toInt() + 95, pages["y"].toInt() + 12);
  }
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("FileListBox1", "BackupDialog")["visible"].toBool(); }));
  Check("BackupDialog", "BackupDialog-Restore");
  CloseWindow("BackupDialog");

  ASSERT_TRUE(S().ClickMenu({"&Help", "&About"}));
  Check("FormAbout");
  CloseWindow("FormAbout");

  ASSERT_TRUE(S().ClickMenu({"&Help", "&Contents"}));
  Check("FormHelp");
  CloseWindow("FormHelp");
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutE2e, ::testing::Values("1280x1024", "1280x900", "1024x768"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orisonary::e2e
