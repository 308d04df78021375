#include "VirtualScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace orisonary::benchwindow {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs Argv with Env added to this process's environment, its output into
// Log; KeepFd stays open in the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
            int keepFd = -1) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keepFd) ::close(fd);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
  }
  return pid;
}

int RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
  const pid_t pid = Spawn(argv, env, log);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The processor time a process's main thread has had, as the kernel counts
// it (the first field of /proc/<pid>/schedstat, nanoseconds, its current
// run included).
class TServerTime {
 public:
  explicit TServerTime(pid_t pid)
      : fd_(::open(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TServerTime() {
    if (fd_ >= 0) ::close(fd_);
  }
  TServerTime(const TServerTime&) = delete;
  TServerTime& operator=(const TServerTime&) = delete;
  // 0 when it cannot be read, so that every look reads the screen.
  uint64_t Nanoseconds() {
    char text[96];
    const ssize_t n = fd_ >= 0 ? ::pread(fd_, text, sizeof text - 1, 0) : -1;
    if (n <= 0) return ++fallback_;
    text[n] = 0;
    return std::strtoull(text, nullptr, 10);
  }

 private:
  int fd_;
  uint64_t fallback_ = 0;
};

uint32_t BigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

// ---- TVirtualScreen ----

TVirtualScreen::TVirtualScreen(int width, int height) {
  // The frame buffer file in memory (tmpfs) where there is one: on a disk's
  // file system every page the server draws into is written back to the
  // disk, and drawing after each write-back faults, which costs the server
  // as much as its drawing (a desktop's server keeps its frame buffer in
  // memory).
  std::string base = "/dev/shm";
  std::error_code ec;
  if (!fs::is_directory(base, ec)) base = fs::temp_directory_path().string();
  std::string pattern = (fs::path(base) / "orisonary_bench_screen_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no folder for the X server");
  folder_ = pattern;
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset",
                   "-fbdir", folder_},
                  {}, folder_ + "/xvfb.log", fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start (is it installed?)");
  display_ = ":";
  display_.append(number, 0, number.find('\n'));

  // The window manager with no settings of the user's (its own folder).
  const std::vector<std::string> env = {"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + folder_};
  window_manager_ = Spawn({"openbox", "--sm-disable"}, env, folder_ + "/openbox.log");
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = RunAndWait({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}, env,
                    folder_ + "/tools.log") == 0;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  if (!up) throw std::runtime_error("openbox did not start (is it installed?)");
  MapFrameBuffer();
  int screen_number = 0;
  input_ = xcb_connect(display_.c_str(), &screen_number);
  if (xcb_connection_has_error(input_)) throw std::runtime_error("no connection to the X server for the input");
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(input_));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
}

TVirtualScreen::~TVirtualScreen() {
  if (input_) xcb_disconnect(input_);
  if (mapping_) ::munmap(mapping_, mapping_size_);
  Stop(window_manager_);
  Stop(server_);
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

// The dump's header (big-endian 32-bit fields): its own size, the format
// version (7), the image format (2, ZPixmap), the depth, the width and the
// height; the image byte order at field 7, the bits per pixel at 11, the
// bytes per line at 12 and the number of colour map entries (12 bytes each,
// between the header and the pixels) at 19.
void TVirtualScreen::MapFrameBuffer() {
  const std::string file = folder_ + "/Xvfb_screen0";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no frame buffer file from Xvfb");
  struct stat st {};
  ::fstat(fd, &st);
  mapping_size_ = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, mapping_size_, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) throw std::runtime_error("the frame buffer could not be mapped");
  mapping_ = mapped;
  const auto* bytes = static_cast<const uint8_t*>(mapped);
  auto field = [bytes](int i) { return BigEndian(bytes + 4 * i); };
  if (mapping_size_ < 100 || field(1) != 7 || field(2) != 2 || field(11) != 32 || field(7) != 0)
    throw std::runtime_error("the frame buffer is not a 32-bit least-significant-byte-first dump");
  width_ = static_cast<int>(field(4));
  height_ = static_cast<int>(field(5));
  stride_ = field(12);
  const size_t start = size_t(field(0)) + size_t(field(19)) * 12;
  if (start + stride_ * size_t(height_) > mapping_size_) throw std::runtime_error("the frame buffer is cut short");
  pixels_ = bytes + start;
}

void TVirtualScreen::FakeInput(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
  xcb_test_fake_input(input_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
}

void TVirtualScreen::MovePointer(QPoint at) {
  FakeInput(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()));
  xcb_flush(input_);
}

void TVirtualScreen::Click() {
  FakeInput(XCB_BUTTON_PRESS, 1);
  FakeInput(XCB_BUTTON_RELEASE, 1);
  xcb_flush(input_);
}

// The first keycode whose first keysym is Keysym.
uint8_t TVirtualScreen::Keycode(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(input_);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      input_, xcb_get_keyboard_mapping(input_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
  if (!map) throw std::runtime_error("no keyboard map from the X server");
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  uint8_t code = 0;
  for (int k = 0; k < count && !code; ++k)
    if (syms[k * map->keysyms_per_keycode] == keysym) code = static_cast<uint8_t>(setup->min_keycode + k);
  std::free(map);
  if (!code) throw std::runtime_error("no key gives keysym " + std::to_string(keysym));
  return code;
}

void TVirtualScreen::Keys(std::initializer_list<uint32_t> keysyms) {
  std::vector<uint8_t> codes;
  for (uint32_t keysym : keysyms) codes.push_back(Keycode(keysym));
  for (uint8_t code : codes) FakeInput(XCB_KEY_PRESS, code);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) FakeInput(XCB_KEY_RELEASE, *code);
  xcb_flush(input_);
}

// ---- TScreenWatch ----

TScreenWatch::TScreenWatch(const TVirtualScreen& screen)
    : screen_(screen),
      last_(screen.Pixels(), screen.Pixels() + screen.Stride() * size_t(screen.Height())),
      last_change_(Clock::now().time_since_epoch().count()) {
  thread_ = std::thread([this] { Run(); });
}

TScreenWatch::~TScreenWatch() {
  stop_ = true;
  thread_.join();
}

TScreenWatch::Clock::time_point TScreenWatch::LastChange() const {
  return Clock::time_point(Clock::duration(last_change_.load()));
}

void TScreenWatch::WatchForColour(const QRect& area, QColor colour) {
  std::lock_guard<std::mutex> lock(mutex_);
  area_ = area & QRect(0, 0, screen_.Width(), screen_.Height());
  colour_ = colour.rgb() & 0xffffffu;
  first_shown_.reset();
}

std::optional<TScreenWatch::Clock::time_point> TScreenWatch::FirstShown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_shown_;
}

bool TScreenWatch::AreaShowsColour() const {
  int same = 0, all = 0;
  for (int y = area_.top(); y <= area_.bottom(); y += 2) {
    const auto* row = reinterpret_cast<const uint32_t*>(screen_.Pixels() + size_t(y) * screen_.Stride());
    for (int x = area_.left(); x <= area_.right(); x += 2, ++all)
      if ((row[x] & 0xffffffu) == colour_) ++same;
  }
  return all > 0 && 2 * same >= all;
}

namespace {

// The watch reads the whole frame buffer each time the server has run:
// on the processors the program and the server were given (taskset) it
// would take from what it measures. It moves to the machine's others when
// there are any.
void KeepOffTheMeasuredProcessors() {
  cpu_set_t given;
  if (sched_getaffinity(0, sizeof given, &given) != 0) return;
  cpu_set_t others;
  CPU_ZERO(&others);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  for (int cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu)
    if (!CPU_ISSET(cpu, &given)) CPU_SET(cpu, &others);
  if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
}

}  // namespace

void TScreenWatch::Run() {
  KeepOffTheMeasuredProcessors();
  const uint8_t* pixels = screen_.Pixels();
  const size_t stride = screen_.Stride();
  const int height = screen_.Height();
  // Only the server draws into its frame buffer, and only while it runs: a
  // look that finds the server's processor time unchanged since the last
  // one skips the reading of the screen, which would otherwise take a good
  // part of a core from the program and the server it measures.
  TServerTime server(screen_.ServerPid());
  uint64_t seen = ~uint64_t{0};
  while (!stop_) {
    const uint64_t ran = server.Nanoseconds();
    if (ran != seen) {
      seen = ran;
      // The server draws while this reads: a change caught halfway is
      // still a change, and the next look sees the rest.
      bool changed = false;
      for (int y = 0; y < height; ++y) {
        const size_t at = size_t(y) * stride;
        if (std::memcmp(pixels + at, last_.data() + at, stride) == 0) continue;
        std::memcpy(last_.data() + at, pixels + at, stride);
        changed = true;
      }
      if (changed) {
        last_change_ = Clock::now().time_since_epoch().count();
        ++changes_;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!area_.isEmpty() && !first_shown_ && AreaShowsColour()) first_shown_ = Clock::now();
    }
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace orisonary::benchwindow
