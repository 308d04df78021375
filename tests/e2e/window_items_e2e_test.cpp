// Keys, calendars, spelling and pictures in real windows: Ctrl+A adds a
// prayer item from every editor of the main window; the date edits'
// calendars pick dates that are stored; the request editor and the search
// box underline a misspelt word in red on the screen; the headings, the
// sign-in form's hands, the to-do window's pictures and the report set-up's
// panel show on both screens.
#include <QDate>
#include <QImage>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cstdlib>

#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

QRect RectOf(const QJsonObject& o) { return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt()); }

// The pixels of Image for which Test holds.
template <typename Test>
int Count(const QImage& image, Test test) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += test(QColor(image.pixel(x, y))) ? 1 : 0;
  return n;
}

// Red, or red blended into a light ground by smoothing.
bool Red(const QColor& c) { return c.red() > 150 && c.red() - c.green() > 60 && c.red() - c.blue() > 60; }

// On the sign-in form that shows: adds User and starts with it.
void AddUserAndStart(E2eSession& s, const std::string& user) {
  ASSERT_TRUE(s.Click("EditNewUser", "Formlogin"));
  s.Type(user);
  ASSERT_TRUE(s.Click("BitBtnAddUser", "Formlogin"));
  ASSERT_TRUE(s.WaitFor([&] { return s.Widget("BitBtnStart", "Formlogin")["enabled"].toBool(); }));
  ASSERT_TRUE(s.Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(s.WaitFor([&] { return !s.Window("Formlogin") && s.ActiveWindow() == "FormMain"; }));
}

// The date as the date edits show it.
QString Shown(const QDate& d) { return QString("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year()); }

class WindowItemsE2e : public JournalE2e {
 protected:

  // The red pixels under the text of positions [From, To) of Editor, down
  // to a few pixels under its line, where the spelling underline runs.
  int RedUnder(const QString& editor, const QString& window, int from, int to) {
    const QJsonObject a = S().Query({{"q", "textRect"}, {"name", editor}, {"window", window}, {"pos", from}});
    const QJsonObject b = S().Query({{"q", "textRect"}, {"name", editor}, {"window", window}, {"pos", to}});
    if (!a["found"].toBool() || !b["found"].toBool()) {
      ADD_FAILURE() << "no place for the text of " << editor.toStdString();
      return 0;
    }
    const QRect area(a["x"].toInt(), a["y"].toInt(), b["x"].toInt() - a["x"].toInt(), a["h"].toInt() + 4);
    return Count(S().ScreenPicture(area), Red);
  }

  // Types Text into Editor of Window (clicked first) and waits for it.
  void TypeInto(const QString& editor, const QString& window, const std::string& text) {
    ASSERT_TRUE(S().Click(editor, window));
    ASSERT_TRUE(S().WaitFor([&] { return FocusName() == editor; })) << editor.toStdString() << " has no focus";
    S().Type(text);
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget(editor, window)["text"].toString() == QString::fromStdString(text);
    })) << editor.toStdString() << " shows " << S().Widget(editor, window)["text"].toString().toStdString();
  }

  // Misspelt "prayr" at 15 is marked and drawn with a red underline; the
  // right words before it are not.
  void ExpectPrayrUnderlined(const QString& editor, const QString& window) {
    ASSERT_TRUE(S().WaitFor([&] {
      const QJsonArray marks = S().Widget(editor, window)["spellMarks"].toArray();
      return marks.size() == 1 && marks[0].toArray()[0].toInt() == 15 && marks[0].toArray()[1].toInt() == 5;
    })) << "\"prayr\" is not marked in " << editor.toStdString();
    int red = 0;
    S().WaitFor([&] { return (red = RedUnder(editor, window, 15, 20)) >= 5; }, 10s);
    EXPECT_GE(red, 5) << "no red underline under \"prayr\" in " << editor.toStdString();
    EXPECT_EQ(RedUnder(editor, window, 0, 14), 0) << "red under the right words of " << editor.toStdString();
  }

  // Opens the calendar of the date edit that has the focus with its button
  // in Window, moves Days (negative: back) with the arrow keys and picks
  // the day with Return.
  void PickWithCalendar(const QString& window, int days) {
    ASSERT_TRUE(S().Click("CalendarButton", window));
    ASSERT_TRUE(S().WaitForWindow("CalendarPopup")) << "no calendar";
    ASSERT_TRUE(S().WaitFor([&] { return FocusName() == "qt_calendar_calendarview"; }))
        << "the calendar has no focus: " << FocusName().toStdString();
    for (int i = 0; i < std::abs(days); ++i) S().Key(days < 0 ? "Left" : "Right");
    S().Key("Return");
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window("CalendarPopup"); })) << "the calendar stays open";
  }
};

TEST_F(WindowItemsE2e, CtrlAFromEveryEditorAddsAPrayerItem) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("First of all", "Daily", kCategory1, false));
  const QStringList editors = {"DBRichPrayerItem", "DBRichGodsAnswer", "DBRichMyThoughts", "DBMemo1",
                               "dbDateEditLastPrayed"};
  for (const QString& editor : editors) {
    SCOPED_TRACE(editor.toStdString());
    ASSERT_TRUE(S().Click(editor, "FormMain"));
    ASSERT_TRUE(S().WaitFor([&] { return FocusName() == editor; })) << "no focus";
    S().Key("ctrl+a");
    ASSERT_TRUE(S().WaitForActive("FormAddRequest")) << "Ctrl+A did not open the request dialog";
    ASSERT_NO_FATAL_FAILURE(CreateRequest("From " + editor.toStdString(), "Daily", kCategory1, false));
  }
  ExpectNoMessageBox();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  std::vector<std::string> expected = {"First of all"};
  for (const QString& editor : editors) expected.push_back("From " + editor.toStdString());
  std::vector<std::string> stored = StoredTexts();
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
}

TEST_F(WindowItemsE2e, CalendarsPickDatesThatAreStored) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Lord bless the harvest", "Daily", kCategory1, false));
  // Never prayed: the calendar opens on today; two days back is picked.
  ASSERT_TRUE(S().Click("dbDateEditLastPrayed", "FormMain"));
  ASSERT_NO_FATAL_FAILURE(PickWithCalendar("FormMain", -2));
  const QString twoDaysAgo = Shown(QDate::currentDate().addDays(-2));
  EXPECT_TRUE(S().WaitFor([&] { return S().Widget("dbDateEditLastPrayed", "FormMain")["text"].toString() == twoDaysAgo; }))
      << S().Widget("dbDateEditLastPrayed", "FormMain")["text"].toString().toStdString();
  ExpectNoMessageBox();

  // The to-do grid's date edit, opened by typing in the due date's cell:
  // three days on is picked in its calendar.
  auto dueDate = [&] { return FirstTodoDueDate(); };
  ASSERT_NO_FATAL_FAILURE(OpenTodoWithNewItem("Buy seed"));
  ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, 4));
  S().Type("1");  // opens the cell's date edit
  ASSERT_TRUE(S().WaitForWidget("CalendarButton", "FormToDo")) << "no date edit in the cell";
  ASSERT_NO_FATAL_FAILURE(PickWithCalendar("FormToDo", 3));
  const QString inThreeDays = Shown(QDate::currentDate().addDays(3));
  EXPECT_TRUE(S().WaitFor([&] { return dueDate() == inThreeDays; })) << "the due date reads " << dueDate().toStdString();
  ASSERT_TRUE(S().WaitForWidget("BitBtnPost", "FormToDo"));
  ASSERT_TRUE(S().Click("BitBtnPost", "FormToDo"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Widget("BitBtnPost", "FormToDo")["enabled"].toBool(); }));
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo") && S().ActiveWindow() == "FormMain"; }));
  // Opened anew, the window reads its file again.
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo"));
  EXPECT_TRUE(S().WaitFor([&] { return dueDate() == inThreeDays; })) << "stored due date " << dueDate().toStdString();
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo") && S().ActiveWindow() == "FormMain"; }));

  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  const E2eSession::Record r = StoredRecord("Lord bless");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(QString::fromStdString(r.at("DATE_LAST")), QDate::currentDate().addDays(-2).toString(Qt::ISODate));
}

TEST_F(WindowItemsE2e, RequestEditorAndSearchBoxUnderlineAMisspeltWord) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(TypeInto("RichAddPrayerRequest", "FormAddRequest", "Thanks for the prayr group"));
  ASSERT_NO_FATAL_FAILURE(ExpectPrayrUnderlined("RichAddPrayerRequest", "FormAddRequest"));
  ASSERT_NO_FATAL_FAILURE(CancelRequest());
  // The same measure finds the underline in the main window's editor.
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Thanks for the prayr group", "Daily", kCategory1, false));
  ASSERT_NO_FATAL_FAILURE(ExpectPrayrUnderlined("DBRichPrayerItem", "FormMain"));

  S().Key("ctrl+f");
  ASSERT_TRUE(S().WaitForActive("FindDlg"));
  ASSERT_NO_FATAL_FAILURE(TypeInto("Editfindtext", "FindDlg", "Thanks for the prayr group"));
  ASSERT_NO_FATAL_FAILURE(ExpectPrayrUnderlined("Editfindtext", "FindDlg"));
  // Not corrected, and Return still presses Find.
  S().Key("Return");
  ASSERT_TRUE(S().AnswerMessageBox("OK", "Thanks for the prayr group not found"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FindDlg") && S().ActiveWindow() == "FormMain"; }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

// The hints of every window are balloons under the mouse that go by
// themselves: the sign-in form's and the main window's.
TEST_F(WindowItemsE2e, HintsAreBalloonsThatGoByThemselves) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  auto hover = [&](const QString& name, const QString& window) {
    const QRect r = RectOf(S().Widget(name, window));
    S().ToolOutput({"xdotool", "mousemove", std::to_string(r.center().x()), std::to_string(r.center().y())});
    return r.center();
  };
  for (auto [name, window] : {std::pair<QString, QString>{"BtnExitProgram", "Formlogin"},
                              std::pair<QString, QString>{"DBRichPrayerItem", "FormMain"}}) {
    SCOPED_TRACE(name.toStdString());
    if (window == "FormMain") {
      ASSERT_NO_FATAL_FAILURE(AddUserAndStart(S(), "Anna"));
    }
    const QPoint mouse = hover(name, window);
    ASSERT_TRUE(S().WaitForWindow("BalloonHint", 15s)) << "no balloon";
    const QRect balloon = RectOf(*S().Window("BalloonHint"));
    EXPECT_GT(balloon.top(), mouse.y()) << "the balloon is not under the mouse";
    EXPECT_LE(balloon.left(), mouse.x());
    EXPECT_TRUE(S().WaitFor([&] { return !S().Window("BalloonHint"); }, 15s)) << "the balloon stays";
  }
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

class WindowPicturesE2e : public JournalE2e, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    StartSession(std::string("WindowPictures.") + GetParam(), GetParam());
  }
  // The screen's picture of a widget.
  QImage PictureOf(const QString& name, const QString& window) {
    return S().ScreenPicture(RectOf(S().Widget(name, window)));
  }
  // Waits until Test holds for at least Share of the pixels of Name.
  template <typename Test>
  void ExpectShare(const QString& name, const QString& window, double share, Test test, const char* what) {
    double got = 0;
    S().WaitFor([&] {
      const QImage image = PictureOf(name, window);
      got = image.isNull() ? 0 : double(Count(image, test)) / (image.width() * image.height());
      return got >= share;
    }, 10s);
    EXPECT_GE(got, share) << name.toStdString() << " shows " << what << " on " << got * 100 << "% of its pixels";
  }
};

bool Skin(const QColor& c) { return c.red() > 200 && c.green() > 150 && c.blue() > 110 && c.red() > c.blue() + 25; }
bool Sky(const QColor& c) { return c.blue() > c.red() + 20; }

TEST_P(WindowPicturesE2e, HeadingsAndPicturesShow) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  // The praying hands on both sides, the clouds behind everything.
  ExpectShare("MegaPanel3", "Formlogin", 0.10, Skin, "hands");
  ExpectShare("MegaPanel4", "Formlogin", 0.10, Skin, "hands");
  ExpectShare("SecretPanel1", "Formlogin", 0.05, Sky, "sky");
  ASSERT_NO_FATAL_FAILURE(AddUserAndStart(S(), "Anna"));

  // The headings in red, with their shade.
  for (const char* heading : {"EZLabel3", "EZLabel2", "RxLabel4", "RxLabel5"}) {
    SCOPED_TRACE(heading);
    const QJsonObject w = S().Widget(heading, "FormMain");
    EXPECT_TRUE(w["visible"].toBool());
    ExpectShare(heading, "FormMain", 0.05, Red, "red letters");
  }

  // The to-do window's tools and close buttons have pictures; the close
  // button's is a red cross.
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo"));
  for (const char* tool : {"BitBtnAddItem", "BitBtnDelete", "BitBtnPost", "BitBtnCancelChanges", "BitBtnMakePrayerItem",
                           "BitBtnDeleteDone", "BitBtnTODOCATEGORIES", "BitBtnPrint"})
    EXPECT_TRUE(S().Widget(tool, "FormToDo")["icon"].toBool()) << tool << " has no picture";
  ASSERT_TRUE(S().Click("BitBtnTODOCATEGORIES", "FormToDo"));
  ASSERT_TRUE(S().WaitForWidget("BitBtn3", "FormToDo"));
  EXPECT_EQ(S().Widget("BitBtn3", "FormToDo")["text"].toString(), "");
  ExpectShare("BitBtn3", "FormToDo", 0.02, Red, "a red cross");
  ASSERT_TRUE(S().Click("BitBtn3", "FormToDo"));
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo") && S().ActiveWindow() == "FormMain"; }));

  // The report set-up's panel wears the background (marble at first): many
  // shades, no flat colour.
  S().Key("ctrl+p");
  ASSERT_TRUE(S().WaitForActive("FormSetupReport"));
  int shades = 0;
  S().WaitFor([&] {
    const QImage image = PictureOf("MegaPanel1", "FormSetupReport");
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    shades = seen.size();
    return shades > 100;
  }, 10s);
  EXPECT_GT(shades, 100) << "the report set-up's panel shows no picture";
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormSetupReport") && S().ActiveWindow() == "FormMain"; }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPicturesE2e, ::testing::Values("1280x1024", "1024x768"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orisonary::e2e
