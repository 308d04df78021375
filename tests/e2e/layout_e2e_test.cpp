// Every window at its opening size, on a 1280x1024 and on a 1024x768
// screen: it fits the screen, no visible control overlaps a sibling or is
// cut off by its parent, no caption is squeezed below what its text needs,
// and every text editor shows a few lines. Each window is pictured as the
// screen shows it, must not be mostly black there, and is saved as a PNG
// under the artifacts folder (layout/<screen>/<window>.png) for review.
#include <QImage>
#include <QJsonArray>
#include <QRect>
#include <QStringList>
#include <filesystem>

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
  const QJsonArray widgets = layout["widgets"].toArray();
  const QRect windowRect(0, 0, frame.width(), frame.height());
  // Widgets that are meant to lie over or inside others.
  static const char* const kLayered[] = {"QSplitterHandle", "QScrollBar", "QSizeGrip", "QRubberBand",
                                         "QToolBarExtension", "QTabBar", "QStackedWidget", nullptr};
  static const char* const kEditors[] = {"TextEdit", "RichEdit", "Memo", nullptr};
  // Pairs laid over each other on purpose: the main window's notes on an
  // empty list lie behind the list, which hides them whenever it shows.
  static const QStringList kBehind = {"LabelEmptyCategory1", "LabelEmptyCategory2"};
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
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    session_ = std::make_unique<E2eSession>(std::string("Layout.") + GetParam());
    S().SetScreenSize(GetParam());
    S().WriteCategories();
    S().StartX();
    (void)info;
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
    const QStringList faults = LayoutFaults(layout, screen_);
    EXPECT_TRUE(faults.isEmpty()) << window.toStdString() << " at " << GetParam() << " (" << frame.x() << ","
                                  << frame.y() << " " << frame.width() << "x" << frame.height() << "):\n  "
                                  << faults.join("\n  ").toStdString();
  }

  // Closes Window with Escape, else the window manager's close.
  void Close(const QString& window) {
    S().Key("Escape");
    if (!S().WaitFor([&] { return !S().Window(window); }, 5s)) {
      S().Key("alt+F4");
      ASSERT_TRUE(S().WaitFor([&] { return !S().Window(window); })) << window.toStdString() << " did not close";
    }
    ASSERT_TRUE(S().WaitForActive("FormMain"));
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
  Close("FormMemorize");

  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  Check("FormToDo");
  Close("FormToDo");

  S().Key("ctrl+p");
  Check("FormSetupReport");
  Close("FormSetupReport");

  S().Key("ctrl+f");
  Check("FindDlg");
  Close("FindDlg");

  S().Key("F5");
  Check("BackupDialog");
  {  // the Restore page: the second tab, right of "Backup"
    const QJsonObject pages = S().Widget("PageControl1", "BackupDialog");
    S().MouseClick(pages["x"].toInt() + 95, pages["y"].toInt() + 12);
  }
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("FileListBox1", "BackupDialog")["visible"].toBool(); }));
  Check("BackupDialog", "BackupDialog-Restore");
  Close("BackupDialog");

  ASSERT_TRUE(S().ClickMenu({"&Help", "&About"}));
  Check("FormAbout");
  Close("FormAbout");

  ASSERT_TRUE(S().ClickMenu({"&Help", "&Contents"}));
  Check("FormHelp");
  Close("FormHelp");
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutE2e, ::testing::Values("1280x1024", "1024x768"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orisonary::e2e
