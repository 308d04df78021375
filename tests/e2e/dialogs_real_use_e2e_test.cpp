// Dialogs as a user meets them on a 1280x900 screen. The new-request dialog
// opens in the middle of the screen every time, wherever it was moved; its
// title bar asks for moving alone (no minimise, maximise, close or resize);
// and every way out of it without "Create Request" (its Cancel button,
// Escape, the window manager's close) adds nothing to the journal. The
// to-do list's editors stand on their cells as wide as the column: the memo
// over ITEM, NOTES and PROGRESS keeps the column's width, so a long text
// wraps as the column is wide, and the priority, date and category editors
// cover their cells.
#include <QJsonArray>
#include <QRegularExpression>

#include <optional>
#include <string>

#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

constexpr int kScreenW = 1280, kScreenH = 900;
constexpr int kItemColumn = 2, kPriorityColumn = 3, kDueColumn = 4, kCategoryColumn = 5, kNotesColumn = 6,
              kProgressColumn = 7;

// _MOTIF_WM_HINTS: flags, then functions; the bits a title bar offers.
constexpr unsigned kMwmFlagFunctions = 0x1;
constexpr unsigned kMwmFuncAll = 0x1, kMwmFuncResize = 0x2, kMwmFuncMinimize = 0x8, kMwmFuncMaximize = 0x10,
                   kMwmFuncClose = 0x20;

class DialogsRealUseE2e : public JournalE2e {
 protected:
  void SetUp() override { StartSession(TestName(), std::to_string(kScreenW) + "x" + std::to_string(kScreenH)); }

  QString Xid(const QString& window) {
    const std::optional<QJsonObject> w = S().Window(window);
    return w ? (*w)["xid"].toString() : QString();
  }

  // Where the X server has the window's client area (xwininfo), once it is
  // viewable and stays put between two readings; empty when it never does.
  QRect SettledPlace(const QString& xid) {
    QRect last, place;
    S().WaitFor([&] {
      const QString out = QString::fromStdString(S().ToolOutput({"xwininfo", "-id", xid.toStdString()}));
      auto value = [&](const char* label) {
        const QRegularExpressionMatch m = QRegularExpression(QString(label) + R"(:\s*(-?\d+))").match(out);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
      };
      const QRect now(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                      value("Height"));
      const bool settled = out.contains("IsViewable") && now.isValid() && now == last;
      last = now;
      if (settled) place = now;
      return settled;
    });
    return place;
  }

  // The values of a property of 32-bit numbers (xprop), or of atoms as names.
  QStringList Property(const QString& xid, const char* name) {
    const QString out = QString::fromStdString(S().ToolOutput({"xprop", "-id", xid.toStdString(), name}));
    const int at = out.indexOf(" = ");
    if (at < 0) return {};
    return out.mid(at + 3).trimmed().split(QRegularExpression(R"(\s*,\s*)"), Qt::SkipEmptyParts);
  }

  // The dialog asks for moving alone, and the window manager offers no
  // maximise or resize on its title bar. (openbox keeps minimise and close
  // on every title bar whatever a window asks; its close acts as Cancel.)
  void ExpectTitleBarOffersMovingOnly(const QString& xid) {
    const QStringList motif = Property(xid, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 2) << "no _MOTIF_WM_HINTS on the dialog";
    const unsigned flags = motif[0].toUInt(nullptr, 0), functions = motif[1].toUInt(nullptr, 0);
    EXPECT_TRUE(flags & kMwmFlagFunctions) << "the hints leave the functions to the window manager";
    EXPECT_EQ(functions & (kMwmFuncAll | kMwmFuncResize | kMwmFuncMinimize | kMwmFuncMaximize | kMwmFuncClose), 0u)
        << "functions asked for: " << motif.join(", ").toStdString();
    QStringList allowed;
    ASSERT_TRUE(S().WaitFor([&] { return !(allowed = Property(xid, "_NET_WM_ALLOWED_ACTIONS")).isEmpty(); }))
        << "the window manager lists no allowed actions";
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
      EXPECT_FALSE(allowed.contains(action)) << "the title bar offers " << action << ": "
                                             << allowed.join(", ").toStdString();
  }

  QJsonObject Grid() { return S().Widget("DBGrid1", "FormToDo"); }

  // The column's left edge on screen and its width.
  std::pair<int, int> ColumnSpan(int column) {
    const QJsonArray span = Grid()["columnRects"].toArray()[column].toArray();
    return {span[0].toInt(), span[1].toInt()};
  }

  // The rightmost pixel of text drawn in the memo: light on its navy
  // background; -1 when none.
  int RightmostText(const QJsonObject& memo) {
    const QRect area(memo["x"].toInt(), memo["y"].toInt(), memo["w"].toInt(), memo["h"].toInt());
    const QImage picture = S().ScreenPicture(area);
    int right = -1;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if (qGray(picture.pixel(x, y)) > 160) right = std::max(right, x);
    return right;
  }
};

TEST_F(DialogsRealUseE2e, RequestDialogOpensCentredEveryTimeAndNoWayOutAddsARecord) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  std::optional<QRect> first;
  const char* ways[] = {"its Cancel button", "Escape", "the window manager's close (Alt+F4)"};
  for (int open = 0; open < 3; ++open) {
    SCOPED_TRACE(std::string("left through ") + ways[open]);
    ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
    const QString xid = Xid("FormAddRequest");
    ASSERT_FALSE(xid.isEmpty());
    const QRect place = SettledPlace(xid);
    ASSERT_TRUE(place.isValid()) << "the dialog did not settle on the screen";
    EXPECT_NEAR(place.x(), (kScreenW - place.width()) / 2, 1) << "not centred across the screen";
    EXPECT_NEAR(place.y(), (kScreenH - place.height()) / 2, 1) << "not centred down the screen";
    if (!first) {
      first = place;
      ASSERT_NO_FATAL_FAILURE(ExpectTitleBarOffersMovingOnly(xid));
    } else {
      EXPECT_EQ(place, *first) << "the dialog opened elsewhere than the first time";
    }

    S().Type("never stored");
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget("RichAddPrayerRequest", "FormAddRequest")["text"].toString() == "never stored";
    }));
    if (open == 1) {
      // The user drags it aside; the next opening is centred again.
      S().ToolOutput({"xdotool", "windowmove", xid.toStdString(), "40", "60"});
      ASSERT_TRUE(S().WaitFor([&] { return SettledPlace(xid).x() < 100; })) << "the dialog could not be moved";
      S().Key("Escape");
    } else if (open == 0) {
      ASSERT_TRUE(S().Click("ButtonCancelRequest", "FormAddRequest"));
    } else {
      S().Key("alt+F4");
    }
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormAddRequest") && S().ActiveWindow() == "FormMain"; }))
        << "the main window did not come back";
    ExpectNoMessageBox();
  }
  // The journal goes on: a request made after all that is the only one.
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  EXPECT_EQ(SettledPlace(Xid("FormAddRequest")), *first);
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Rain for the fields", "Daily", kCategory1, false));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_NO_FATAL_FAILURE(ExpectNoBlankRecords());
  EXPECT_EQ(StoredTexts(), std::vector<std::string>{"Rain for the fields"});
}

TEST_F(DialogsRealUseE2e, TodoEditorsAreAsWideAsTheirColumns) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo")) << "the to-do list did not open";
  ASSERT_TRUE(S().WaitForWidget("BitBtnAddItem", "FormToDo"));
  ASSERT_TRUE(S().Click("BitBtnAddItem", "FormToDo"));
  ASSERT_TRUE(S().WaitFor([&] { return Grid()["rowCount"].toInt() == 1; })) << "no new row";

  const std::string note = "Ask the elders about the harvest supper and the hall keys before Sunday";
  for (int column : {kItemColumn, kNotesColumn, kProgressColumn}) {
    SCOPED_TRACE("column " + std::to_string(column));
    ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, column));
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("Panel1", "FormToDo")["visible"].toBool(); }))
        << "no edit box over the cell";
    S().Type(note);
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget("DBTodoMemo", "FormToDo")["text"].toString() == QString::fromStdString(note);
    })) << "the edit box shows \"" << S().Widget("DBTodoMemo", "FormToDo")["text"].toString().toStdString() << "\"";
    // Lines counted and buttons placed once the typing settled.
    QJsonObject memo, panel;
    ASSERT_TRUE(S().WaitFor([&] {
      memo = S().Widget("DBTodoMemo", "FormToDo");
      panel = S().Widget("Panel1", "FormToDo");
      return S().Widget("Button1", "FormToDo")["visible"].toBool();
    })) << "a long text shows no Close button under it";

    const auto [left, width] = ColumnSpan(column);
    EXPECT_GE(memo["w"].toInt(), width) << "the edit box is narrower than its column (" << width << " px)";
    EXPECT_LE(memo["w"].toInt(), width + 2) << "the edit box is wider than its column (" << width << " px)";
    EXPECT_EQ(memo["x"].toInt(), left) << "the edit box does not start at the cell";
    for (const char* button : {"Button1", "Button2"}) {
      const QJsonObject b = S().Widget(button, "FormToDo");
      EXPECT_GE(b["y"].toInt(), memo["y"].toInt() + memo["h"].toInt() - 1) << button << " stands on the text";
    }
    // The text fills its lines: it reaches well into the right half of the
    // box, as words wrap at the column's width, not every few words.
    EXPECT_GE(RightmostText(memo), memo["w"].toInt() * 6 / 10) << "the text wraps short of the box's width";
    // The panel is as high as the lines the box shows.
    const int lines = (panel["h"].toInt() - 24) / 13;
    EXPECT_GE(lines, 2);
  }

  // The priority, date and category editors cover their cells.
  const std::pair<int, const char*> editors[] = {{kPriorityColumn, "RxDBComboPRIORITY"},
                                                 {kDueColumn, "DBDateEditDue"},
                                                 {kCategoryColumn, "RxDBLookupTODOCATEGORY"}};
  for (const auto& [column, name] : editors) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, column));
    ASSERT_TRUE(S().WaitFor([&] { return Grid()["currentColumn"].toInt() == column; }));
    // A click on the current row's cell opens the editor; F2 does otherwise.
    QJsonObject editor = S().Widget(name, "FormToDo");
    if (!editor["visible"].toBool()) S().Key("F2");
    ASSERT_TRUE(S().WaitFor([&] { return (editor = S().Widget(name, "FormToDo"))["visible"].toBool(); }))
        << "no editor on the cell";
    const auto [left, width] = ColumnSpan(column);
    EXPECT_EQ(editor["x"].toInt(), left);
    EXPECT_GE(editor["w"].toInt(), width + 2) << "the editor is narrower than its column (" << width << " px)";
  }
}

}  // namespace
}  // namespace orisonary::e2e
