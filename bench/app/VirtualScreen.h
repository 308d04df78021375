// The real windows of the app benchmarks: an X server of their own (Xvfb)
// with a window manager (openbox), as a desktop has them, and a watch over
// the server's frame buffer, so that an action is timed until the pixels on
// the screen stop changing rather than until the program thinks it painted.
//
// TVirtualScreen starts Xvfb on a display it chooses itself (-displayfd),
// keeping its frame buffer in a file (-fbdir, an X window dump the server
// draws into), then openbox, and waits until the window manager runs. It
// ends both when it goes.
//
// Input goes to the server as a person's would (the XTEST extension, over
// a connection of the screen's own): the pointer moved, a button or a key
// pressed and let go.
//
// TScreenWatch samples that frame buffer on a thread of its own, every
// millisecond while the server has run since the last look, with no
// request to the X server (the server's own drawing is never held up by a
// look): the time of the last change, the number of changes, and the first
// time a rectangle came to show mostly one colour (a window's first
// paint). Where the benchmark was held to some of the machine's processors
// (taskset), the watch runs on the others, so that its looks take nothing
// from the program and the server it measures.
#pragma once

#include <sys/types.h>

#include <QColor>
#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orisonary::benchwindow {

class TVirtualScreen {
 public:
  // Starts the server (Width x Height, 24 bits) and the window manager;
  // raises when either does not start.
  TVirtualScreen(int width, int height);
  ~TVirtualScreen();
  TVirtualScreen(const TVirtualScreen&) = delete;
  TVirtualScreen& operator=(const TVirtualScreen&) = delete;

  // ":<n>", for DISPLAY.
  const std::string& Display() const { return display_; }
  pid_t ServerPid() const { return server_; }

  // Moves the pointer to the screen point At.
  void MovePointer(QPoint at);
  // Presses the pointer's left button where it is and lets it go.
  void Click();
  // Presses the keys Keysyms (X keysyms, modifiers first) in order and
  // lets them go in the reverse order.
  void Keys(std::initializer_list<uint32_t> keysyms);

  // The frame buffer as the server keeps it: Height rows of Stride bytes,
  // 4 bytes a pixel (blue, green, red, unused).
  const uint8_t* Pixels() const { return pixels_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Stride() const { return stride_; }

 private:
  void MapFrameBuffer();
  void FakeInput(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);
  uint8_t Keycode(uint32_t keysym);

  std::string folder_;
  std::string display_;
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  const uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  size_t stride_ = 0;
  xcb_connection_t* input_ = nullptr;
  xcb_window_t root_ = 0;
};

class TScreenWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TScreenWatch(const TVirtualScreen& screen);
  ~TScreenWatch();
  TScreenWatch(const TScreenWatch&) = delete;
  TScreenWatch& operator=(const TScreenWatch&) = delete;

  // The moment the frame buffer last changed (the watch's start before the
  // first change), and how many changes were seen since the watch began.
  Clock::time_point LastChange() const;
  long Changes() const { return changes_.load(); }

  // Looks out for Area (screen pixels) to show Colour on at least half of
  // its pixels; FirstShown gives the first moment it did, once it has.
  void WatchForColour(const QRect& area, QColor colour);
  std::optional<Clock::time_point> FirstShown() const;

 private:
  void Run();
  bool AreaShowsColour() const;

  const TVirtualScreen& screen_;
  std::vector<uint8_t> last_;
  std::atomic<bool> stop_{false};
  std::atomic<long> changes_{0};
  std::atomic<Clock::rep> last_change_;
  mutable std::mutex mutex_;  // guards the fields below
  QRect area_;
  uint32_t colour_ = 0;
  std::optional<Clock::time_point> first_shown_;
  std::thread thread_;
};

}  // namespace orisonary::benchwindow
