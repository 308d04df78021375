/*
 * Runs end-to-end tests of the program inside a private X session. Each session gets a temporary
 * folder with home, config and runtime subfolders. It starts Xvfb and openbox on a display that
 * Xvfb picks, then runs the program with an environment that points into that folder and at a
 * probe socket. Tests send one-line JSON questions over that Unix socket to learn about windows
 * and widgets, act through xdotool clicks and keys, and poll until the answers show the effect.
 * The gtest fixture E2eTest makes one session per test and saves logs and a screen dump when a
 * test fails; the session's destructor then stops each process and deletes the folder.
 */
#include "E2eSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QPoint>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "app/data/DataModule.h"
#include "dbf/DbfTable.h"
#include "support/test_files.h"

// The process environment, which MergeEnv uses as the base for every child's environment.
extern char** environ;

namespace orisonary::e2e {
namespace {

// Pause between two checks in WaitFor, so a condition is tested about ten times a second plus the
// time the check itself takes.
constexpr Millis kPoll = 100ms;

std::string Slurp(const std::string& path) { return testsupport::ReadFileBytes(path); }

// The environment of this process with the entries of Over replaced or
// added and those named in Drop removed.
std::vector<std::string> MergeEnv(const std::vector<std::string>& over, const std::vector<std::string>& drop = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // The key is the text before the first '='; an entry with no '=' has the whole entry as its
    // key, since find gives npos and substr then takes everything.
    const std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : over)
      if (o.substr(0, o.find('=')) == key) replaced = true;
    for (const std::string& d : drop)
      if (d == key) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  // Overrides go after the kept entries: with PATH=/a and DISPLAY=:1 inherited and over
  // {"DISPLAY=:5"}, the result is PATH=/a then DISPLAY=:5.
  env.insert(env.end(), over.begin(), over.end());
  return env;
}

// Removing every '&' lets "&File" match "File" and "E&xit Program" match "Exit Program".
QString Plain(QString text) { return text.remove('&'); }

// Centre of a rectangle given by the probe's x, y, w and h keys, using integer halving: x 10 with
// w 25 gives 22.
QPoint Centre(const QJsonObject& w) {
  return {w["x"].toInt() + w["w"].toInt() / 2, w["y"].toInt() + w["h"].toInt() / 2};
}

// The part Area (all when empty) of an X window dump (version 7, ZPixmap of
// 24 or 32 bits per pixel, rows of bytes_per_line after the header and the
// colour table) as an image; a null image for anything else or an area off
// the picture.
QImage ReadXwd(const QByteArray& bytes, QRect area) {
  // Reads the i-th 32-bit header word, most significant byte first; a file too short to hold it
  // gives 0, which then fails the version check.
  auto field = [&bytes](int i) -> uint32_t {
    if (bytes.size() < (i + 1) * 4) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + i * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  const uint32_t headerSize = field(0), version = field(1), format = field(2), width = field(4),
                 height = field(5), byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                 colours = field(19);
  // Sizes are capped, so the products of width, height and bytesPerLine below stay in range;
  // bytesPerLine must cover width whole pixels, so width 100 at 32 bits needs at least 400.
  if (version != 7 || format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0 ||
      width > 8192 || height > 8192 || colours > 65536 || bytesPerLine < width * (bitsPerPixel / 8))
    return {};
  // Pixels start after headerSize bytes plus 12 bytes per colour entry: a header of 100 with 256
  // colours gives 100 + 3072 = 3172.
  const qint64 start = qint64(headerSize) + qint64(colours) * 12;
  // The file must hold every row in full, not only the rows of Area, so a truncated dump gives a
  // null image.
  if (bytes.size() < start + qint64(bytesPerLine) * height) return {};
  const QRect all(0, 0, int(width), int(height));
  // Area is clipped to the picture; an area wholly outside it leaves an empty intersection and a
  // null image.
  area = area.isEmpty() ? all : area & all;
  if (area.isEmpty()) return {};
  QImage image(area.size(), QImage::Format_RGB32);
  // With byte order 0 a pixel's bytes read blue, green, red, with a fourth byte ignored at 32
  // bits.
  const bool lsb = byteOrder == 0;
  const int skip = bitsPerPixel == 32 && !lsb ? 1 : 0;  // MSB-first: X R G B
  for (int y = 0; y < area.height(); ++y) {
    const auto* row =
        reinterpret_cast<const uint8_t*>(bytes.constData()) + start + qint64(area.y() + y) * bytesPerLine;
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      const uint8_t* p = row + (area.x() + x) * (bitsPerPixel / 8);
      // Red goes to bits 16 to 23, green to 8 to 15 and blue to 0 to 7: least-significant-first
      // bytes 10 20 30 give 0x302010.
      out[x] = lsb ? (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                   : (uint32_t(p[skip]) << 16 | uint32_t(p[skip + 1]) << 8 | p[skip + 2]);
    }
  }
  return image;
}

}  // namespace

// Only builds the folder tree; no process runs yet, so StartX and then StartProgram must follow
// before any query or click.
E2eSession::E2eSession(std::string name) : name_(std::move(name)) {
  root_ = testsupport::MakeTempFolder("orisonary-e2e");
  home_ = root_ + "/home/";
  config_ = root_ + "/config";
  runtime_ = root_ + "/runtime";
  probe_ = root_ + "/probe.sock";
  std::filesystem::create_directories(Data());
  std::filesystem::create_directories(config_);
  // The runtime folder is made owner-only, mode 0700, as it is passed to the program as
  // XDG_RUNTIME_DIR.
  std::filesystem::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
}

// The program is stopped first, then the window manager, then the X server, so clients go before
// their display; remove_all reports errors into ec instead of throwing out of a destructor.
E2eSession::~E2eSession() {
  KillProgram();
  Stop(wm_, 2s);
  Stop(xvfb_, 2s);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// The server goes first here, and display_ is cleared, so ScreenPicture and Screenshot then do
// nothing and later tools get an empty DISPLAY.
void E2eSession::StopX() {
  Stop(xvfb_, 2s);
  Stop(wm_, 2s);
  display_.clear();
}

// Sends SIGTERM, polls with non-blocking waitpid every 20 ms, and after Grace sends SIGKILL and
// waits for the process; pid ends as -1 in every case, so a second call returns at once.
void E2eSession::Stop(pid_t& pid, Millis grace) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + grace;
  int status = 0;
  // waitpid gives 0 while the child lives; the child's pid, or -1 on error, ends the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  pid = -1;
}

void E2eSession::WriteCategories() const {
  // The eleven categories: the Lord's Prayer's parts in four Bible versions
  // and a descriptive reminder each.
  static const char* const kCategories[11][5] = {
      {"Our Father which art in heaven", "Our Father which art in heaven", "Our Father in heaven",
       "Our Father in heaven", "Praise and Worship"},
      {"Hallowed be thy name", "Hallowed be thy name", "may your name be kept holy", "hallowed be your name",
       "Thanksgiving"},
      {"Thy kingdom come", "Thy kingdom come", "May your Kingdom come soon", "your kingdom come",
       "The Lost and Missions"},
      {"Thy will be done in earth, as it is in heaven", "Thy will be done in earth, as it is in heaven",
       "May your will be done here on earth", "your will be done on earth", "Guidance"},
      {"Give us this day our daily bread", "Give us this day our daily bread", "Give us our food for today",
       "Give us today our daily bread", "Needs and Provision"},
      {"And forgive us our trespasses", "And forgive us our debts", "and forgive us our sins",
       "Forgive us our debts", "Confession"},
      {"as we forgive those who trespass against us", "as we forgive our debtors",
       "just as we have forgiven those who have sinned against us", "as we also have forgiven our debtors",
       "Relationships"},
      {"And lead us not into temptation", "And lead us not into temptation", "And don't let us yield to temptation",
       "And lead us not into temptation", "Spiritual Growth"},
      {"but deliver us from evil", "but deliver us from evil", "but rescue us from the evil one",
       "but deliver us from the evil one", "Protection"},
      {"For thine is the kingdom, and the power, and the glory", "For thine is the kingdom, and the power",
       "For yours is the kingdom and the power", "For yours is the kingdom", "Family"},
      {"for ever. Amen.", "and the glory, for ever. Amen.", "and the glory forever. Amen.",
       "and the glory forever. Amen.", "Other"}};
  // The table is written into Data() before the program starts, so the program finds the
  // categories already there.
  TDbfTable t;
  t.SetFilePath(Data());
  t.SetTableName("Prayer Categories.DBF");
  t.OpenMode = omAutoCreate;
  // Four text fields of width 70 for the four versions, then the 35-wide category name and a small
  // integer order; the field order matches the columns of kCategories.
  for (const char* field : {"LORD_TRES", "LORD_KJ", "LORD_NLT", "LORD_NIV"}) t.FieldDefs().Add(field, ftString, 70, false);
  t.FieldDefs().Add("PRAY_CAT", ftString, 35, false);
  t.FieldDefs().Add("MY_ORDER", ftSmallint, 0, false);
  t.Open();
  for (int i = 0; i < 11; ++i) {
    t.Append();
    const char* fields[] = {"LORD_TRES", "LORD_KJ", "LORD_NLT", "LORD_NIV", "PRAY_CAT"};
    for (int f = 0; f < 5; ++f) t.FieldByName(fields[f])->SetAsString(kCategories[i][f]);
    // MY_ORDER runs from 1 to 11, one more than the row index.
    t.FieldByName("MY_ORDER")->SetAsInteger(i + 1);
    t.Post();
  }
  t.Close();
}

std::vector<E2eSession::Record> E2eSession::ReadJournal() const {
  // ORISONARY_HOME is set to this session's home while home is in scope, so the data module opens
  // the same files the program wrote.
  testsupport::ScopedEnv home("ORISONARY_HOME", home_);
  std::vector<Record> records;
  TDataModule1 module;
  module.DataModule1Create();
  TvyrMemTable& t = module.TablePrayers;
  // Filtering is turned off so that every row of the prayers table is read.
  t.SetFiltered(false);
  t.First();
  while (!t.Eof()) {
    Record r;
    // Each record maps every field name to that field's value as text.
    for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
    records.push_back(std::move(r));
    t.Next();
  }
  // Read only: nothing in memory may be written over the file.
  module.ForgetLoadedTables();
  module.DataModuleDestroy();
  return records;
}

// Forks and execs argv with exactly the given environment: the child's stdout and stderr are
// appended to log, its stdin reads /dev/null, and it runs in its own process group.
pid_t E2eSession::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& log, int keepFd) {
  // The pointer arrays are built before fork so that the child does no allocation; they point into
  // argv and env, which stay alive until exec.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // Inherited descriptors 3 to 1023 are closed, except keepFd, so pipes and sockets of the test
    // process do not pass into the child.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keepFd) ::close(fd);
    ::setpgid(0, 0);
    ::execvpe(args[0], args.data(), envp.data());
    // Reached only when exec failed; the message goes to log because stderr is already redirected,
    // and 127 is the shells' status for a command that cannot run.
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
  }
  return pid;
}

int E2eSession::RunTool(const std::vector<std::string>& argv) {
  // Blocks until the tool ends; the result is its exit status, or -1 if it ended by a signal, and
  // its output goes to tools.log.
  const pid_t pid = Spawn(argv, MergeEnv({"DISPLAY=" + display_}), root_ + "/tools.log");
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string E2eSession::ToolOutput(const std::vector<std::string>& argv) {
  const std::string log = root_ + "/tool-output.txt";
  // Spawn opens the log for appending, so the file is removed first to return only this run's
  // output, stdout and stderr together.
  std::filesystem::remove(log);
  const pid_t pid = Spawn(argv, MergeEnv({"DISPLAY=" + display_}), log);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return Slurp(log);
}

// Returns the text between the first and last double quote, so quotes inside the value are kept;
// an empty or "0" id, output not starting with name(, or no quote pair gives nullopt.
std::optional<QString> E2eSession::TextProperty(const QString& xid, const std::string& name) {
  if (xid.isEmpty() || xid == "0") return std::nullopt;
  // name(TYPE) = "text"; an empty value prints no quotes.
  const QString out = QString::fromStdString(ToolOutput({"xprop", "-id", xid.toStdString(), name}));
  const qsizetype first = out.indexOf('"'), last = out.lastIndexOf('"');
  if (!out.startsWith(QString::fromStdString(name) + "(") || first < 0 || last <= first) return std::nullopt;
  return out.mid(first + 1, last - first - 1);
}

void E2eSession::StartX() {
  // With -displayfd, Xvfb writes the display number it chose, ended by a newline, to this pipe's
  // write end, so the session never picks a number itself.
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // -fbdir: the frame buffer lives in Xvfb_screen0 there, an X window dump
  // the server keeps up to date, which is what ScreenPicture reads.
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen_ + "x24", "-nolisten", "tcp",
                 "-noreset", "-fbdir", root_},
                MergeEnv({}), root_ + "/xvfb.log", fds[1]);
  ::close(fds[1]);
  // The parent has closed its write end, so if Xvfb exits without writing, read returns 0 and the
  // loop stops before the timeout.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    if (::poll(&p, 1, 200) > 0) {
      char buffer[32];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, n);
    }
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos)
    throw std::runtime_error("Xvfb did not start (is it installed?): " + Slurp(root_ + "/xvfb.log"));
  // For example, "5\n" read from the pipe gives display_ ":5".
  display_ = ":" + number.substr(0, number.find('\n'));

  // XDG_CONFIG_HOME points openbox at the session's config folder.
  wm_ = Spawn({"openbox", "--sm-disable"}, MergeEnv({"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + config_}),
              root_ + "/openbox.log");
  // The window manager runs once it announces itself on the root window.
  const bool up = WaitFor(
      [this] {
        // grep -q makes the exit status 0 only when xprop printed a window id.
        return RunTool({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0;
      },
      kDefaultTimeout);
  if (!up) throw std::runtime_error("openbox did not start (is it installed?): " + Slurp(root_ + "/openbox.log"));
}

std::vector<std::string> E2eSession::ProgramEnv(bool probe) const {
  // The program gets the session display, the xcb platform, the session's home, config and runtime
  // folders, accessibility off, and the leak-checker suppressions; extraEnv_ entries are appended
  // after these.
  std::vector<std::string> over = {"DISPLAY=" + display_,        "QT_QPA_PLATFORM=xcb",
                                   "ORISONARY_HOME=" + home_,     "XDG_CONFIG_HOME=" + config_,
                                   "XDG_RUNTIME_DIR=" + runtime_, "QT_ACCESSIBILITY=0",
                                   "NO_AT_BRIDGE=1",
                                   "LSAN_OPTIONS=suppressions=" ORISONARY_E2E_LSAN_SUPPRESSIONS};
  // Only the copy started with probe is given the socket path.
  if (probe) over.push_back("ORISONARY_E2E_PROBE=" + probe_);
  for (const auto& [name, value] : extraEnv_) over.push_back(name + "=" + value);
  // Variables from the outer desktop session are dropped from the inherited environment; a copy
  // without the probe also loses any ORISONARY_E2E_PROBE this test process has.
  std::vector<std::string> drop = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER"};
  if (!probe) drop.push_back("ORISONARY_E2E_PROBE");
  return MergeEnv(over, drop);
}

void E2eSession::StartProgram() {
  // Only one program copy is tracked, so a start is refused while it runs.
  if (ProgramRunning()) throw std::runtime_error("the program still runs");
  ++program_runs_;
  // The last run's exit status is cleared so that WaitProgramExit reports only this run's status.
  exit_status_.reset();
  // All runs share program.log, so each start writes a numbered marker line that splits the log.
  std::ofstream(root_ + "/program.log", std::ios::app) << "==== start " << program_runs_ << " ====\n";
  program_ = Spawn({ORISONARY_EXECUTABLE}, ProgramEnv(true), root_ + "/program.log");
  // A non-empty answer to a windows query shows the program is up; the wait also stops if the
  // program ended, and the next check tells the two cases apart.
  if (!WaitFor([this] { return !Query(QJsonObject{{"q", "windows"}}).isEmpty() || !ProgramRunning(); }))
    throw std::runtime_error(
        "the program's probe never answered (is the program built with -DORISONARY_E2E_PROBE=ON?)");
  if (!ProgramRunning()) throw std::runtime_error("the program ended at start:\n" + ProgramStderr());
}

pid_t E2eSession::StartSecondCopy() {
  // This copy is not tracked in program_; the caller gets its pid to wait on or signal.
  return Spawn({ORISONARY_EXECUTABLE}, ProgramEnv(false), root_ + "/second.log");
}

// Also reaps the program: once waitpid reports its end, exit_status_ holds the exit code, or 128
// plus the signal number, so 137 for SIGKILL (9), and program_ becomes -1. A waitpid error clears
// program_ but leaves exit_status_ unset.
bool E2eSession::ProgramRunning() {
  if (program_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(program_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == program_) exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  program_ = -1;
  return false;
}

std::optional<int> E2eSession::WaitProgramExit(Millis timeout) {
  // nullopt if the program still runs at the timeout; otherwise the status that ProgramRunning
  // recorded.
  if (!WaitFor([this] { return !ProgramRunning(); }, timeout)) return std::nullopt;
  return exit_status_;
}

void E2eSession::KillProgram() {
  // SIGKILL followed by a blocking wait reaps the process; exit_status_ is not set on this path.
  if (!ProgramRunning()) return;
  ::kill(program_, SIGKILL);
  int status = 0;
  ::waitpid(program_, &status, 0);
  program_ = -1;
}

void E2eSession::SignalProgram(int signal) {
  // A program that has ended and been reaped is not signalled.
  if (ProgramRunning()) ::kill(program_, signal);
}

// Holds stdout as well as stderr, for every run, each after its start marker.
std::string E2eSession::ProgramStderr() const { return Slurp(root_ + "/program.log"); }

// Opens a fresh connection for each question, sends one compact JSON line, and reads until the
// first newline, waiting up to 10 s in 200 ms polls. Text after the newline is ignored. A failed
// socket, connect, short send, timeout or unparsable reply gives an empty object, which callers
// treat as no answer.
QJsonObject E2eSession::Query(const QJsonObject& question) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The last byte of sun_path stays zero from the value-initialised address.
  std::strncpy(address.sun_path, probe_.c_str(), sizeof address.sun_path - 1);
  QJsonObject answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const QByteArray line = QJsonDocument(question).toJson(QJsonDocument::Compact) + '\n';
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process; a partial send
    // counts as failure.
    if (::send(fd, line.constData(), line.size(), MSG_NOSIGNAL) == line.size()) {
      std::string reply;
      pollfd p{fd, POLLIN, 0};
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (reply.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, n);
      }
      if (reply.find('\n') != std::string::npos)
        answer = QJsonDocument::fromJson(QByteArray::fromStdString(reply.substr(0, reply.find('\n')))).object();
    }
  }
  ::close(fd);
  return answer;
}

// The answer's windows array and activeWindow object feed Window, ActiveWindow, MessageBoxes and
// ClickMenu.
QJsonObject E2eSession::Windows() { return Query(QJsonObject{{"q", "windows"}}); }

std::optional<QJsonObject> E2eSession::Window(const QString& name) {
  for (const QJsonValue& v : Windows()["windows"].toArray()) {
    const QJsonObject w = v.toObject();
    // A window matches by object name or by title; the first visible match in the probe's order
    // wins.
    if (w["visible"].toBool() && (w["name"].toString() == name || w["title"].toString() == name)) return w;
  }
  return std::nullopt;
}

QString E2eSession::ActiveWindow() {
  const QJsonObject active = Windows()["activeWindow"].toObject();
  // The name is used when the active window has one, else its title, so a dialog with no object
  // name is known by its title.
  return active["name"].toString().isEmpty() ? active["title"].toString() : active["name"].toString();
}

QJsonObject E2eSession::Widget(const QString& name, const QString& window) {
  QJsonObject q{{"q", "widget"}, {"name", name}};
  // A non-empty window limits the search to that window.
  if (!window.isEmpty()) q["window"] = window;
  return Query(q);
}

std::vector<QJsonObject> E2eSession::MessageBoxes() {
  std::vector<QJsonObject> boxes;
  for (const QJsonValue& v : Windows()["windows"].toArray()) {
    const QJsonObject w = v.toObject();
    // Any visible window whose answer has a buttons key counts as a message box.
    if (w["visible"].toBool() && w.contains("buttons")) boxes.push_back(w);
  }
  return boxes;
}

bool E2eSession::WaitFor(const std::function<bool()>& condition, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The condition is tested before every deadline check, so it runs at least once even with a
    // zero timeout, and a result that turns true just after the deadline still counts.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool E2eSession::WaitForWindow(const QString& name, Millis timeout) {
  return WaitFor([&] { return Window(name).has_value(); }, timeout);
}

bool E2eSession::WaitForActive(const QString& name, Millis timeout) {
  return WaitFor([&] { return ActiveWindow() == name; }, timeout);
}

bool E2eSession::WaitForWidget(const QString& name, const QString& window, Millis timeout) {
  return WaitFor(
      [&] {
        const QJsonObject w = Widget(name, window);
        // Ready means found, visible and enabled, the state in which a click can act.
        return w["found"].toBool() && w["visible"].toBool() && w["enabled"].toBool();
      },
      timeout);
}

// A box counts as found once two looks in a row give it the same place: the
// window manager may still move a box it has just mapped, and a click at
// the first place would miss it.
std::optional<QJsonObject> E2eSession::WaitForMessageBox(const QString& text, Millis timeout) {
  // seen holds the matching box from the last look; found is set only once a box is accepted.
  std::optional<QJsonObject> found;
  std::optional<QJsonObject> seen;
  WaitFor(
      [&] {
        // Each pass uses only the first box whose text contains text; an empty text takes the
        // first box of any kind.
        for (const QJsonObject& box : MessageBoxes())
          if (text.isEmpty() || box["text"].toString().contains(text)) {
            const bool settled = seen && (*seen)["text"] == box["text"] && (*seen)["x"] == box["x"] &&
                                 (*seen)["y"] == box["y"] && (*seen)["buttons"] == box["buttons"];
            seen = box;
            if (settled) found = box;
            return settled;
          }
        // With no matching box the last look is forgotten, so a box that comes back must again be
        // seen twice in a row.
        seen.reset();
        return false;
      },
      timeout);
  return found;
}

void E2eSession::MouseClick(int x, int y, int button, int repeat) {
  // One xdotool run, so the move and the click go through one connection in
  // order: the press lands where the pointer was moved to. (Waiting for the
  // move with --sync waits many seconds when the pointer is already there.)
  RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
           std::to_string(repeat), "--delay", "80", std::to_string(button)});
}

bool E2eSession::Click(const QString& name, const QString& window) {
  // The widget's place is asked for again after it is ready, and its centre is clicked with button
  // 1; false only if the widget never became ready.
  if (!WaitForWidget(name, window)) return false;
  const QPoint c = Centre(Widget(name, window));
  MouseClick(c.x(), c.y());
  return true;
}

bool E2eSession::DoubleClick(const QString& name, const QString& window) {
  if (!WaitForWidget(name, window)) return false;
  const QPoint c = Centre(Widget(name, window));
  MouseClick(c.x(), c.y(), 1, 2);
  return true;
}

bool E2eSession::ClickMenu(const QStringList& path) {
  // The first entry is on the active window's menu bar; each later one in
  // the menu the previous click opened.
  const QString window = ActiveWindow();
  QJsonObject menuBar;
  // The menu bar is looked up by class in the active window; the wait's result is not checked, so
  // a bar never found leaves actions empty and the first step returns false.
  WaitFor([&] {
    menuBar = Query(QJsonObject{{"q", "widget"}, {"class", "QMenuBar"}, {"window", window}});
    return menuBar["found"].toBool();
  });
  QJsonArray actions = menuBar["actions"].toArray();
  for (int step = 0; step < path.size(); ++step) {
    std::optional<QJsonObject> hit;
    for (const QJsonValue& v : actions) {
      const QJsonObject a = v.toObject();
      // The last visible action whose text matches wins, with '&' ignored on both sides.
      if (Plain(a["text"].toString()) == Plain(path[step]) && a["visible"].toBool()) hit = a;
    }
    // A missing or disabled entry ends the walk with false.
    if (!hit || !(*hit)["enabled"].toBool()) return false;
    const QPoint c = Centre(*hit);
    MouseClick(c.x(), c.y());
    if (step + 1 == path.size()) return true;
    // The opened menu is the visible popup that lists the next entry.
    const QString next = Plain(path[step + 1]);
    if (!WaitFor([&] {
          for (const QJsonValue& v : Windows()["windows"].toArray()) {
            const QJsonObject w = v.toObject();
            if (!w["visible"].toBool() || !w.contains("actions")) continue;
            for (const QJsonValue& a : w["actions"].toArray())
              if (Plain(a.toObject()["text"].toString()) == next && a.toObject()["w"].toInt() > 0) {
                actions = w["actions"].toArray();
                return true;
              }
          }
          return false;
        }))
      return false;
  }
  return true;
}

bool E2eSession::ClickCell(const QString& view, const QString& window, int row, int column, int repeat, int dx) {
  if (!WaitForWidget(view, window)) return false;
  const QJsonObject w = Widget(view, window);
  const QJsonArray rows = w["rowRects"].toArray();
  const QJsonArray columns = w["columnRects"].toArray();
  if (row >= rows.size() || column >= columns.size()) return false;
  const QJsonArray r = rows[row].toArray();
  const QJsonArray c = columns[column].toArray();
  // rowRects entries are [top, height] and columnRects [left, width]: the click lands at the row's
  // middle and dx pixels into the column, or, for negative dx, half the width capped at 40, so a
  // column at 100 that is 120 wide gives x 140.
  MouseClick(c[0].toInt() + (dx >= 0 ? dx : std::min(c[1].toInt() / 2, 40)), r[0].toInt() + r[1].toInt() / 2, 1,
             repeat);
  return true;
}

bool E2eSession::ChooseComboItem(const QString& combo, const QString& window, const QString& item) {
  if (!Click(combo, window)) return false;
  // The drop-down is a top-level container holding a list view.
  QJsonObject list;
  if (!WaitFor([&] {
        // The list is looked up by class inside the combo's popup container.
        list = Query(QJsonObject{{"q", "widget"}, {"class", "QListView"}, {"window", "QComboBoxPrivateContainer"}});
        return list["found"].toBool() && list["visible"].toBool();
      }))
    return false;
  const QJsonArray rows = list["rows"].toArray();
  const QJsonArray rects = list["rowRects"].toArray();
  const QJsonArray columns = list["columnRects"].toArray();
  for (int r = 0; r < rows.size() && r < rects.size(); ++r) {
    // The first row whose first column equals item is clicked 20 pixels into the first column, and
    // success then waits for the combo to show item.
    if (rows[r].toArray()[0].toString() != item) continue;
    const QJsonArray rect = rects[r].toArray();
    MouseClick(columns[0].toArray()[0].toInt() + 20, rect[0].toInt() + rect[1].toInt() / 2);
    return WaitFor([&] { return Widget(combo, window)["text"].toString() == item; });
  }
  // With no such row, the popup is closed with Escape before returning false.
  Key("Escape");
  return false;
}

// keys is one xdotool key argument such as "alt+F4", with 60 ms between the keys.
void E2eSession::Key(const std::string& keys) { RunTool({"xdotool", "key", "--delay", "60", keys}); }

// The "--" ends the options, so text beginning with '-' is typed rather than read as an option.
void E2eSession::Type(const std::string& text) { RunTool({"xdotool", "type", "--delay", "40", "--", text}); }

std::optional<QString> E2eSession::AnswerMessageBox(const QString& buttonText, const QString& text, Millis timeout) {
  std::optional<QJsonObject> box = WaitForMessageBox(text, timeout);
  if (!box) return std::nullopt;
  for (const QJsonValue& v : (*box)["buttons"].toArray()) {
    const QJsonObject b = v.toObject();
    // Buttons match by text with '&' removed on both sides.
    if (Plain(b["text"].toString()) == Plain(buttonText)) {
      const QString boxText = (*box)["text"].toString();
      const QPoint c = Centre(b);
      MouseClick(c.x(), c.y());
      // Answered once the box is gone.
      const bool gone = WaitFor([&] {
        for (const QJsonObject& other : MessageBoxes())
          if (other["text"].toString() == boxText && other["x"] == (*box)["x"] && other["y"] == (*box)["y"]) return false;
        return true;
      });
      if (!gone) return std::nullopt;
      return boxText;
    }
  }
  // Also reached when no button matched, leaving the box open.
  return std::nullopt;
}

QImage E2eSession::ScreenPicture(const QRect& area) const {
  // Reads the dump that Xvfb keeps in the session folder; with no display, or a file that cannot
  // be opened, the result is a null image.
  if (display_.empty()) return {};
  QFile file(QString::fromStdString(root_ + "/Xvfb_screen0"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ReadXwd(file.readAll(), area);
}

void E2eSession::Screenshot(const std::string& path) {
  if (display_.empty()) return;
  std::error_code ec;
  // The raw dump is copied as is; errors such as a missing file are swallowed through ec.
  std::filesystem::copy_file(root_ + "/Xvfb_screen0", path, std::filesystem::copy_options::overwrite_existing, ec);
}

std::string E2eSession::SaveArtifacts() {
  // Everything goes to a subfolder named after the session.
  std::string folder = std::string(ORISONARY_E2E_ARTIFACTS) + "/" + name_ + "/";
  std::filesystem::create_directories(folder);
  Screenshot(folder + "screen.xwd");
  // If the probe does not answer, the empty object is written, so windows.json still exists.
  testsupport::WriteFileBytes(folder + "windows.json",
                              QJsonDocument(Windows()).toJson(QJsonDocument::Indented).toStdString());
  // Logs that were never written are skipped, since copy errors go to ec.
  for (const char* log : {"program.log", "second.log", "xvfb.log", "openbox.log", "tools.log"}) {
    std::error_code ec;
    std::filesystem::copy_file(root_ + "/" + log, folder + log, std::filesystem::copy_options::overwrite_existing,
                               ec);
  }
  return folder;
}

// ---- the fixture ----

void E2eTest::SetUp() { StartSession(TestName()); }

std::string E2eTest::TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite and test joined by a dot, for example "Journal.AddPrayer", which names the session and
  // its artifacts folder.
  return std::string(info->test_suite_name()) + "." + info->name();
}

// The screen size is set and the categories written before StartX starts Xvfb; the program itself
// is started later by each test.
void E2eTest::StartSession(const std::string& name, const std::string& screen) {
  session_ = std::make_unique<E2eSession>(name);
  S().SetScreenSize(screen);
  S().WriteCategories();
  S().StartX();
}

void E2eTest::TearDown() {
  // Artifacts are saved only for failed tests, and before the reset, because the session's
  // destructor deletes the folder holding the logs and the screen dump.
  if (HasFailure() && session_) {
    const std::string folder = S().SaveArtifacts();
    std::cerr << "e2e artifacts (screenshot screen.xwd, program.log with stderr): " << folder << "\n";
  }
  session_.reset();
}

void E2eTest::SignIn(const std::string& user) {
  // Signs in as a user already listed. The ASSERT_ macros only return from this method, so the
  // calling test goes on unless it checks for a fatal failure.
  ASSERT_TRUE(S().WaitForWindow("Formlogin"));
  const QJsonObject list = S().Widget("ListBoxUserName", "Formlogin");
  const QJsonArray rows = list["rows"].toArray();
  int row = -1;
  for (int r = 0; r < rows.size(); ++r)
    if (rows[r].toArray()[0].toString() == QString::fromStdString(user)) row = r;
  ASSERT_GE(row, 0) << "user " << user << " not listed";
  ASSERT_TRUE(S().ClickCell("ListBoxUserName", "Formlogin", row, 0));
  // The start button becomes enabled only after a user is chosen.
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnStart", "Formlogin")["enabled"].toBool(); }));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("Formlogin") && S().ActiveWindow() == "FormMain"; }))
      << "the main window did not become active after sign-in";
}

void E2eTest::StartAndSignIn(const std::string& user) {
  // Unlike SignIn, a new user is typed into the new-user field and added, not chosen from the
  // list.
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin")) << "the sign-in form is not active";
  ASSERT_TRUE(S().Click("EditNewUser", "Formlogin"));
  S().Type(user);
  ASSERT_TRUE(S().Click("BitBtnAddUser", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnStart", "Formlogin")["enabled"].toBool(); }));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("Formlogin") && S().ActiveWindow() == "FormMain"; }))
      << "the main window did not become active after sign-in";
}

void E2eTest::ExitProgram() {
  ASSERT_TRUE(S().ClickMenu({"&File", "E&xit Program"})) << "File > Exit Program not found";
  // "Close application?" then, when no backup was made for two weeks, the
  // backup offer.
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Close application?")) << "no close question";
  // While waiting for the end, any box mentioning backup is answered No; a run without such a box
  // simply ends.
  ASSERT_TRUE(S().WaitFor([&] {
    if (!S().ProgramRunning()) return true;
    for (const QJsonObject& box : S().MessageBoxes())
      if (box["text"].toString().contains("backup")) S().AnswerMessageBox("&No", box["text"].toString(), 5s);
    return false;
  })) << "the program did not end";
}

void E2eTest::CloseWindow(const QString& window, const QString& backTo) {
  // Escape comes first; if the window is still there after 5 s, alt+F4 is tried with the default
  // timeout, and then backTo must become active.
  S().Key("Escape");
  if (!S().WaitFor([&] { return !S().Window(window); }, 5s)) {
    S().Key("alt+F4");
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window(window); })) << window.toStdString() << " did not close";
  }
  ASSERT_TRUE(S().WaitForActive(backTo)) << backTo.toStdString() << " did not come back";
}

}  // namespace orisonary::e2e
