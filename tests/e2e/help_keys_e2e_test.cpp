// Help and keys in the dialogs, in real windows: F1 in each window opens
// that window's topic (read back from the help window's title), a link in
// a "What's this?" pop-up opens its topic, and Tab leaves the new-request
// editor for "Prayer Frequency" without typing a tab. The main window's
// status bar follows Caps Lock and Num Lock as the X server has them,
// switched in the program or in another one.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

class HelpKeysE2e : public JournalE2e {
 protected:
  QString HelpTitle() {
    const std::optional<QJsonObject> help = S().Window("FormHelp");
    return help ? (*help)["title"].toString() : QString();
  }

  // Presses F1 in Window and expects the help window to show Topic; then
  // closes the help window and waits until Window is active again.
  void ExpectF1Opens(const QString& window, const QString& topic) {
    ASSERT_TRUE(S().WaitForActive(window)) << window.toStdString() << " is not active";
    S().Key("F1");
    const QString expected = "Orisonary Help - " + topic;
    EXPECT_TRUE(S().WaitFor([&] { return HelpTitle() == expected; }))
        << "F1 in " << window.toStdString() << " opened \"" << HelpTitle().toStdString() << "\"";
    ASSERT_NO_FATAL_FAILURE(CloseHelp(window));
  }

  void CloseHelp(const QString& backTo) {
    if (!S().Window("FormHelp")) return;
    ASSERT_TRUE(S().WaitForActive("FormHelp"));
    S().Key("alt+F4");
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormHelp"); })) << "the help window stays";
    ASSERT_TRUE(S().WaitForActive(backTo)) << backTo.toStdString() << " did not come back";
  }

  void Escape(const QString& window, const QString& backTo) {
    S().Key("Escape");
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window(window) && S().ActiveWindow() == backTo; }))
        << window.toStdString() << " did not close";
  }

  QString Focus() { return S().Windows()["focus"].toObject()["name"].toString(); }
};

TEST_F(HelpKeysE2e, F1OpensEachWindowsTopicTabLeavesTheRequestAndWhatsThisLinksOpen) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));

  // The new-request dialog: Tab moves on, and back with Shift+Tab.
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_TRUE(S().Click("RichAddPrayerRequest", "FormAddRequest"));
  S().Type("Peace at home");
  S().Key("Tab");
  EXPECT_TRUE(S().WaitFor([&] { return Focus() == "RxDBComboFrequency"; }))
      << "Tab left the focus on " << Focus().toStdString();
  S().Key("shift+Tab");
  EXPECT_TRUE(S().WaitFor([&] { return Focus() == "RichAddPrayerRequest"; }));
  EXPECT_EQ(S().Widget("RichAddPrayerRequest", "FormAddRequest")["text"].toString(), "Peace at home");
  ExpectF1Opens("FormAddRequest", "Contents");
  ASSERT_NO_FATAL_FAILURE(CancelRequest());
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Peace at home", "Daily", kCategory1, false));

  // Report set-up and its preview.
  S().Key("ctrl+p");
  ExpectF1Opens("FormSetupReport", "Printing your prayer list");
  ASSERT_TRUE(S().Click("BitBtnPreview", "FormSetupReport"));
  ASSERT_TRUE(S().WaitForActive("FormGridReport")) << "no print preview";
  ExpectF1Opens("FormGridReport", "Printing your prayer list");
  ASSERT_NO_FATAL_FAILURE(Escape("FormGridReport", "FormSetupReport"));
  ASSERT_NO_FATAL_FAILURE(Escape("FormSetupReport", "FormMain"));

  // The to-do list, its grid, its print panel and its preview.
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo"));
  ASSERT_TRUE(S().Click("BitBtnAddItem", "FormToDo"));
  ExpectF1Opens("FormToDo", "The to-do list");
  ASSERT_TRUE(S().Click("BitBtnPrint", "FormToDo"));
  ASSERT_TRUE(S().WaitForWidget("EditTodoPrintHeader", "FormToDo"));
  ASSERT_TRUE(S().Click("EditTodoPrintHeader", "FormToDo"));
  ExpectF1Opens("FormToDo", "The to-do list");
  ASSERT_TRUE(S().Click("BtnPrintTodo", "FormToDo"));
  ASSERT_TRUE(S().WaitForActive("FormGridReport")) << "no to-do print preview";
  ExpectF1Opens("FormGridReport", "The to-do list");
  ASSERT_NO_FATAL_FAILURE(Escape("FormGridReport", "FormToDo"));
  ASSERT_NO_FATAL_FAILURE(Escape("FormToDo", "FormMain"));

  S().Key("ctrl+f");
  ExpectF1Opens("FindDlg", "Finding text");
  ASSERT_NO_FATAL_FAILURE(Escape("FindDlg", "FormMain"));

  // The backup dialog: the topic of the page shown, whichever control has
  // the focus.
  S().Key("F5");
  ASSERT_TRUE(S().WaitForActive("BackupDialog"));
  ExpectF1Opens("BackupDialog", "Backing up your files");
  {  // the Restore page: the second tab, right of "Backup"
    const QJsonObject pages = S().Widget("PageControl1", "BackupDialog");
    S().MouseClick(pages["x"].toInt() + 95, pages["y"].toInt() + 12);
  }
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("FileListBox1", "BackupDialog")["visible"].toBool(); }));
  ExpectF1Opens("BackupDialog", "Restoring files");

  // "What's this?" on "Original path", and the link in its pop-up.
  const QJsonObject control = S().Widget("rbOrigpath", "BackupDialog");
  ASSERT_TRUE(control["visible"].toBool());
  S().MouseClick(control["x"].toInt() + control["w"].toInt() / 2, control["y"].toInt() + control["h"].toInt() / 2, 3);
  QJsonObject item;
  ASSERT_TRUE(S().WaitFor([&] {
    const std::optional<QJsonObject> menu = S().Window("WhatsThisPopupmenu");
    if (!menu) return false;
    item = (*menu)["actions"].toArray()[0].toObject();
    return item["text"].toString() == "What's this?" && item["w"].toInt() > 0;
  })) << "no \"What's this?\" menu";
  S().MouseClick(item["x"].toInt() + item["w"].toInt() / 2, item["y"].toInt() + item["h"].toInt() / 2);
  QString text;
  ASSERT_TRUE(S().WaitFor([&] {
    text = S().Widget("HelpPopup", "HelpPopup")["text"].toString();
    return text.contains("Original path");
  })) << "no pop-up topic";
  const int at = static_cast<int>(text.indexOf("Backing up your files"));
  ASSERT_GE(at, 0) << text.toStdString();
  const QJsonObject link = S().Query({{"q", "textRect"}, {"name", "HelpPopup"}, {"window", "HelpPopup"}, {"pos", at + 2}});
  ASSERT_TRUE(link["found"].toBool());
  S().MouseClick(link["x"].toInt() + 2, link["y"].toInt() + link["h"].toInt() / 2);
  EXPECT_TRUE(S().WaitFor([&] { return HelpTitle() == "Orisonary Help - Backing up your files"; }))
      << "the link at " << link["x"].toInt() << "," << link["y"].toInt() << " opened \""
      << HelpTitle().toStdString() << "\"; pop-up: "
      << QJsonDocument(S().Widget("HelpPopup", "HelpPopup")).toJson(QJsonDocument::Compact).toStdString();
  EXPECT_FALSE(S().Window("HelpPopup")) << "the pop-up stays";
  ASSERT_NO_FATAL_FAILURE(CloseHelp("BackupDialog"));
  ASSERT_NO_FATAL_FAILURE(Escape("BackupDialog", "FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

// The status bar reads the lock keys every 1.5 s of its timer; the bound
// leaves room for the probe's answer on a loaded machine.
constexpr Millis kLockStateShown = 3s;

class LockKeysE2e : public E2eTest {
 protected:
  QString Panel(int index) { return S().Widget(QString("StatusPanel%1").arg(index), "FormMain")["text"].toString(); }

  // Waits until the status bar shows Caps and Num.
  void ExpectLocks(const QString& caps, const QString& num, const char* after) {
    EXPECT_TRUE(S().WaitFor([&] { return Panel(1) == caps && Panel(2) == num; }, kLockStateShown))
        << after << ": the status bar shows \"" << Panel(1).toStdString() << "\", \"" << Panel(2).toStdString()
        << "\" and not \"" << caps.toStdString() << "\", \"" << num.toStdString() << "\"";
  }

  // xlogo, a program of its own on the test's display, active in front;
  // -1 when it could not start.
  pid_t StartOtherProgram() {
    const std::string display = "DISPLAY=" + S().Display();
    char* argv[] = {const_cast<char*>("xlogo"), nullptr};
    char* envp[] = {const_cast<char*>(display.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xlogo", nullptr, nullptr, argv, envp) != 0) return -1;
    const std::string window = S().ToolOutput({"xdotool", "search", "--sync", "--class", "XLogo"});
    S().ToolOutput({"xdotool", "windowactivate", "--sync", window.substr(0, window.find('\n'))});
    return pid;
  }
};

// Caps Lock switched in another program while the main window is not
// active, Num Lock in the main window, and both off again there.
TEST_F(LockKeysE2e, TheStatusBarShowsCapsLockAndNumLockAsTheDisplayHasThem) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ExpectLocks("Caps Off", "Num Off", "at the start");

  const pid_t other = StartOtherProgram();
  ASSERT_GT(other, 0) << "xlogo did not start";
  const bool otherActive = S().WaitFor([&] {
    const QJsonObject windows = S().Windows();
    return !windows.isEmpty() && windows["activeWindow"].isNull();
  });
  if (otherActive) {
    S().Key("Caps_Lock");
    ExpectLocks("Caps On", "Num Off", "Caps Lock in another program");
  }
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
  ASSERT_TRUE(otherActive) << "the other program did not become active";
  const std::optional<QJsonObject> main = S().Window("FormMain");
  ASSERT_TRUE(main);
  S().ToolOutput({"xdotool", "windowactivate", "--sync", (*main)["xid"].toString().toStdString()});
  ASSERT_TRUE(S().WaitForActive("FormMain"));

  S().Key("Num_Lock");
  ExpectLocks("Caps On", "Num ON", "Num Lock in the main window");
  S().Key("Caps_Lock");
  ExpectLocks("Caps Off", "Num ON", "Caps Lock off in the main window");
  S().Key("Num_Lock");
  ExpectLocks("Caps Off", "Num Off", "Num Lock off in the main window");
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
