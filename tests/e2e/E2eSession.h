// E2eSession: one end-to-end test's world. It starts its own X server
// (Xvfb, display chosen by the server through -displayfd) and window
// manager (openbox), gives the program its own program folder
// (ORISONARY_HOME) and config folder (XDG_CONFIG_HOME), starts and restarts
// the real orisonary executable on that display, and drives it as a user
// does: xdotool key presses, typing and mouse clicks at the global
// positions the program's read-only probe reports.
//
// Synchronisation is always a condition polled until a timeout (WaitFor);
// the program runs under the sanitizers, so the default timeout is long.
// On failure the fixture saves a screenshot and the program's stderr in the
// build folder (artifacts/) and prints where.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orisonary::e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

constexpr Millis kDefaultTimeout = 30s;

class E2eSession {
 public:
  // Name: the test's name, used for the artifacts.
  explicit E2eSession(std::string name);
  ~E2eSession();
  E2eSession(const E2eSession&) = delete;
  E2eSession& operator=(const E2eSession&) = delete;

  // ---- folders ----
  const std::string& Home() const { return home_; }      // ORISONARY_HOME, with "/"
  std::string Data() const { return home_ + "data/"; }   // the data folder
  const std::string& Config() const { return config_; }  // XDG_CONFIG_HOME
  std::string Journal() const { return Data() + "journal.bin"; }
  // Writes the eleven prayer categories into data/ with the project's dBase
  // engine, as a fresh install holds them.
  void WriteCategories() const;

  // The journal as stored in journal.bin, read with the program's own data
  // module (nothing is written back): each record's fields as text
  // (booleans "True"/"False", memos as stored), in stored order.
  using Record = std::map<std::string, std::string>;
  std::vector<Record> ReadJournal() const;

  // ---- X ----
  // The screen StartX makes, "1280x1024" unless set before it.
  void SetScreenSize(const std::string& size) { screen_ = size; }
  // Starts Xvfb and openbox and waits until the window manager runs.
  // Raises on failure (missing tools fail the test, never skip it).
  void StartX();
  const std::string& Display() const { return display_; }
  // Ends this test's X server (the display "goes away" for the program)
  // and its window manager; the display is forgotten, so the teardown and
  // the artifacts skip it. The program is left to end on its own.
  void StopX();

  // ---- the program ----
  // Starts orisonary with the probe on and waits until it answers and the
  // sign-in form is visible and active.
  void StartProgram();
  // Starts a second copy on the same folders (no probe); it ends on its own.
  pid_t StartSecondCopy();
  // Sets Name=Value in the environment of the program's later starts.
  void SetProgramEnv(const std::string& name, const std::string& value) { extraEnv_[name] = value; }
  bool ProgramRunning();
  // Waits until the program ended; its exit status, or nullopt on timeout.
  std::optional<int> WaitProgramExit(Millis timeout = kDefaultTimeout);
  // Ends the program by force (SIGKILL) if it still runs.
  void KillProgram();
  // Sends Signal to the program if it still runs.
  void SignalProgram(int signal);
  // The program's stderr so far.
  std::string ProgramStderr() const;

  // ---- the probe ----
  // Sends one question; an empty object when the program does not answer.
  QJsonObject Query(const QJsonObject& question);
  QJsonObject Windows();
  // The visible top-level window whose objectName or title is Name.
  std::optional<QJsonObject> Window(const QString& name);
  // The active window's objectName (or title when unnamed); empty when none.
  QString ActiveWindow();
  // A widget by objectName, optionally within a top-level window.
  QJsonObject Widget(const QString& name, const QString& window = {});
  // The visible message boxes.
  std::vector<QJsonObject> MessageBoxes();

  // ---- waiting ----
  // Polls Condition until it holds; false on timeout (the caller asserts).
  bool WaitFor(const std::function<bool()>& condition, Millis timeout = kDefaultTimeout);
  bool WaitForWindow(const QString& name, Millis timeout = kDefaultTimeout);
  bool WaitForActive(const QString& name, Millis timeout = kDefaultTimeout);
  // Waits for a visible, enabled widget.
  bool WaitForWidget(const QString& name, const QString& window = {}, Millis timeout = kDefaultTimeout);
  // Waits for a message box whose text contains Text (any box when empty);
  // returns it.
  std::optional<QJsonObject> WaitForMessageBox(const QString& text = {}, Millis timeout = kDefaultTimeout);

  // ---- input ----
  void MouseClick(int x, int y, int button = 1, int repeat = 1);
  // Clicks the centre of a visible widget; false when it is not there.
  bool Click(const QString& name, const QString& window = {});
  bool DoubleClick(const QString& name, const QString& window = {});
  // Clicks a cell of an item view (row, column) where the probe reports
  // it, Dx pixels from its left edge (a check box sits there) or, when
  // negative, towards its middle; Repeat 2 double-clicks. False when there
  // is no such cell.
  bool ClickCell(const QString& view, const QString& window, int row, int column, int repeat = 1, int dx = -1);
  // Opens a combo box and clicks its item whose text is Item in the list
  // that drops down. False when the box or the item is not there.
  bool ChooseComboItem(const QString& combo, const QString& window, const QString& item);
  // Clicks through the active window's menu bar: {"&File", "E&xit Program"};
  // "&" marks are ignored. False when an entry is missing or disabled.
  bool ClickMenu(const QStringList& path);
  // xdotool key names: "ctrl+s", "Return", "Tab".
  void Key(const std::string& keys);
  void Type(const std::string& text);
  // Waits for a message box (whose text contains Text when given) and
  // clicks its button whose text, without "&", is ButtonText. Returns the
  // box's text, or nullopt when no such box or button came.
  std::optional<QString> AnswerMessageBox(const QString& buttonText, const QString& text = {},
                                          Millis timeout = kDefaultTimeout);

  // ---- X tools ----
  // Runs an X tool (xprop, xdotool, ...) on the test's display and returns
  // what it printed (stdout and stderr).
  std::string ToolOutput(const std::vector<std::string>& argv);
  // The text of the X window Xid's text property Name (WM_NAME,
  // _NET_WM_NAME), read with xprop; nullopt when the window has none or it
  // holds no text.
  std::optional<QString> TextProperty(const QString& xid, const std::string& name);

  // ---- pictures ----
  // What the screen shows in Area (the whole screen when empty), read from
  // the frame buffer Xvfb keeps in a file (-fbdir): the pixels as they are
  // on the screen, mouse pointer included. A null image without a display.
  // xwd is no witness: the program's windows have their own colormap and
  // the window manager's frames the default one, so xwd puts its picture
  // together window by window, and for some areas it reads the windows
  // underneath (obscured there, so black) instead of the one on top: a
  // dialog in a modal loop in a dump of the root window, any window over
  // the sign-in form even in a dump of that window itself.
  QImage ScreenPicture(const QRect& area = {}) const;

  // ---- diagnosis ----
  // Saves the screen as an X window dump (a copy of the frame buffer).
  void Screenshot(const std::string& path);
  // Saves screenshot, windows, and stderr under the artifacts folder and
  // returns the folder.
  std::string SaveArtifacts();

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
              int keepFd = -1);
  std::vector<std::string> ProgramEnv(bool probe) const;
  int RunTool(const std::vector<std::string>& argv);
  static void Stop(pid_t& pid, Millis grace);

  std::string name_;
  std::string root_;
  std::string home_;
  std::string config_;
  std::string runtime_;
  std::string probe_;
  std::string display_;
  std::string screen_ = "1280x1024";
  std::map<std::string, std::string> extraEnv_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  pid_t program_ = -1;
  int program_runs_ = 0;
  std::optional<int> exit_status_;
};

// The fixture every journey uses: a session with X running and the
// categories in place; artifacts saved when the test failed.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  E2eSession& S() { return *session_; }
  // What SetUp does, with the session's name and the screen's size given:
  // a session named Name, X started on a Screen ("1024x768") with the
  // categories in place.
  void StartSession(const std::string& name, const std::string& screen = "1280x1024");
  // "Suite.Test", the running test's name.
  static std::string TestName();

  // First start, a user added and signed in; the main window is active.
  void StartAndSignIn(const std::string& user);
  // Signs the listed user in on the visible sign-in form.
  void SignIn(const std::string& user);
  // Leaves through the program's own File > Exit and waits for the end,
  // answering the backup offer "No".
  void ExitProgram();
  // Closes the active window Window with Escape, else with the window
  // manager's close (Alt+F4), and waits until BackTo is active again.
  void CloseWindow(const QString& window, const QString& backTo = "FormMain");

  std::unique_ptr<E2eSession> session_;
};

}  // namespace orisonary::e2e
