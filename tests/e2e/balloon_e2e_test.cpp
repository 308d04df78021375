// Balloon hints on a desktop without a compositing manager (the test's X
// server runs openbox alone): a translucent window would show its clear
// pixels black there, so the balloon is shaped by a window mask. On the
// screen its rounded corners and the room beside its tail show what lies
// behind them, its tail is drawn, and its text is centred in its body.
// A compositing manager that starts while the program runs gets translucent
// balloons with their shadow; when it stops, masked balloons again.
#include <QImage>
#include <QJsonObject>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

#include "E2eSession.h"

namespace orisonary::e2e {
namespace {

// The balloon's tail, between the point it shows at and its body (a tail on
// top while the screen leaves room under the mouse).
constexpr int kTailHeight = 10;
// The translucent balloon's shadow, right of and under its body.
constexpr int kShadowSize = 6;

QRect RectOf(const QJsonObject& o) { return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt()); }

bool Dark(QRgb c) { return qGray(c) <= 16; }
// The balloon's text (and outline) against its light ground.
bool Ink(QRgb c) { return qGray(c) < 110; }

class BalloonE2e : public E2eTest {
 protected:
  void MoveMouse(QPoint at) {
    S().ToolOutput({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())});
  }

  // The screen while a balloon shows, the balloon's window, and where the
  // mouse rests.
  struct Shot {
    QImage screen;
    QRect balloon;
    QPoint mouse;
  };

  // Rests the mouse on At (or the pixel right of it: a pointer that comes
  // back from outside the program's windows to the very point it left them
  // at is no move to the program, and would bring no balloon) until a
  // balloon shows and is painted, and pictures the screen; Behind is the
  // screen before, without a balloon. The picture counts only when the
  // balloon shows before and after it (it goes by itself after its pause):
  // a few tries.
  std::optional<Shot> BalloonAt(QPoint at, const QImage& behind) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const QPoint mouse = at + QPoint(rests_++ % 2, 0);
      MoveMouse(mouse);
      std::optional<Shot> shot;
      S().WaitFor([&] {
        const std::optional<QJsonObject> w = S().Window("BalloonHint");
        if (!w) return false;
        const QRect balloon = RectOf(*w);
        const QImage screen = S().ScreenPicture();
        // Painted: its body's middle no longer shows what lay there.
        const QPoint middle(balloon.center().x(), (balloon.top() + kTailHeight + balloon.bottom()) / 2);
        if (screen.pixel(middle) == behind.pixel(middle) && !Ink(screen.pixel(middle))) return false;
        const std::optional<QJsonObject> still = S().Window("BalloonHint");
        if (still && RectOf(*still) == balloon) shot = Shot{screen, balloon, mouse};
        return true;
      }, 20s);
      if (shot) return shot;
      MoveMouse(QPoint(1, 1));  // away, so that the next rest shows it again
      S().WaitFor([&] { return !S().Window("BalloonHint"); }, 10s);
    }
    return std::nullopt;
  }

  // The mouse off every control (on the window manager's title bar), and
  // the screen as it is without a balloon.
  QImage ScreenWithoutBalloon() {
    MoveMouse(QPoint(1, 1));
    EXPECT_TRUE(S().WaitFor([&] { return !S().Window("BalloonHint"); }));
    return S().ScreenPicture();
  }

  // Rests the mouse on At until a balloon of the width Test accepts shows
  // (a balloon's kind is settled as it shows); then pictures it. Widths
  // gets the widths seen.
  template <typename Test>
  std::optional<Shot> BalloonWhoseWidth(QPoint at, Test test, std::string* widths = nullptr) {
    std::optional<Shot> shot;
    S().WaitFor([&] {
      const QImage behind = ScreenWithoutBalloon();
      shot = BalloonAt(at, behind);
      if (widths) *widths += (shot ? std::to_string(shot->balloon.width()) : std::string("none")) + " ";
      return shot && test(shot->balloon.width());
    }, 60s);
    return shot && test(shot->balloon.width()) ? shot : std::nullopt;
  }

  // xcompmgr on the test's display; -1 when it could not start.
  pid_t StartCompositor() {
    const std::string display = "DISPLAY=" + S().Display();
    char* argv[] = {const_cast<char*>("xcompmgr"), nullptr};
    char* envp[] = {const_cast<char*>(display.c_str()), nullptr};
    pid_t pid = -1;
    return posix_spawnp(&pid, "xcompmgr", nullptr, nullptr, argv, envp) == 0 ? pid : -1;
  }
  static void StopCompositor(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

 private:
  int rests_ = 0;
};

TEST_F(BalloonE2e, WithoutACompositorTheBalloonShowsWhatLiesBehindItsCornersAndCentresItsText) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  const QRect editor = RectOf(S().Widget("DBRichPrayerItem", "FormMain"));
  ASSERT_FALSE(editor.isEmpty());
  const QImage behind = ScreenWithoutBalloon();
  ASSERT_FALSE(behind.isNull());

  const std::optional<Shot> shot = BalloonAt(editor.center(), behind);
  ASSERT_TRUE(shot) << "no balloon over the request editor";
  const QPoint mouse = shot->mouse;
  const QImage& screen = shot->screen;
  const QRect b = shot->balloon;
  ASSERT_GT(b.top(), mouse.y()) << "the balloon is not under the mouse";
  ASSERT_TRUE(QRect(QPoint(0, 0), screen.size()).contains(b));
  const QRect body = b.adjusted(0, kTailHeight, 0, 0);

  // The corners of the window and of the rounded body show what lay there
  // (a translucent window without a compositor shows them black).
  for (const QPoint corner : {b.topLeft(), b.topRight(), body.topLeft(), body.topRight(), body.bottomLeft(),
                              body.bottomRight()}) {
    SCOPED_TRACE(testing::Message() << "corner " << corner.x() << "," << corner.y());
    ASSERT_FALSE(Dark(behind.pixel(corner))) << "black behind the balloon: the test cannot tell";
    EXPECT_EQ(screen.pixel(corner), behind.pixel(corner));
  }

  // The tail's rows are shaped: beside the tail (left of it, and right of
  // it past the mouse pointer) they show what lay there; the tail itself,
  // rising from the body towards the mouse, is drawn.
  int shown = 0, unchanged = 0, besides = 0;
  for (int y = b.top(); y < body.top(); ++y)
    for (int x = b.left(); x <= b.right(); ++x) {
      if (x > mouse.x() - 8 && x < mouse.x() + 32) continue;
      ++besides;
      unchanged += screen.pixel(x, y) == behind.pixel(x, y) ? 1 : 0;
    }
  EXPECT_GT(besides, 0);
  EXPECT_EQ(unchanged, besides) << "the tail's rows are painted beside the tail";
  for (int y = body.top() - 3; y < body.top(); ++y)
    for (int x = mouse.x() - 3; x <= mouse.x() - 1; ++x) shown += screen.pixel(x, y) != behind.pixel(x, y) ? 1 : 0;
  EXPECT_GT(shown, 0) << "no tail drawn over the body towards the mouse";

  // The text is centred in the body: its ink, inside the outline, lies as
  // far from the left as from the right, from the top as from the bottom.
  QRect ink;
  const QRect inside = body.adjusted(4, 4, -4, -4);
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (Ink(screen.pixel(x, y))) ink |= QRect(x, y, 1, 1);
  ASSERT_FALSE(ink.isEmpty()) << "no text in the balloon";
  EXPECT_LE(std::abs((ink.left() - body.left()) - (body.right() - ink.right())), 3)
      << "text " << ink.left() << ".." << ink.right() << " in the body " << body.left() << ".." << body.right();
  EXPECT_LE(std::abs((ink.top() - body.top()) - (body.bottom() - ink.bottom())), 5)
      << "text " << ink.top() << ".." << ink.bottom() << " in the body " << body.top() << ".." << body.bottom();

  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

TEST_F(BalloonE2e, ACompositorStartedOrStoppedWhileTheProgramRunsChangesTheBalloonsKind) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  const QPoint mouse = RectOf(S().Widget("DBRichPrayerItem", "FormMain")).center();
  const std::optional<Shot> masked = BalloonWhoseWidth(mouse, [](int) { return true; });
  ASSERT_TRUE(masked) << "no balloon over the request editor";
  const int width = masked->balloon.width();

  // With a compositor the next balloon is translucent: its window has room
  // for the shadow, its corners show what lies behind, and the shadow
  // darkens what lies right of its body without hiding it.
  const pid_t compositor = StartCompositor();
  ASSERT_GT(compositor, 0) << "xcompmgr did not start";
  std::string widths;
  const std::optional<Shot> translucent =
      BalloonWhoseWidth(mouse, [&](int w) { return w == width + kShadowSize; }, &widths);
  const QImage behind = ScreenWithoutBalloon();
  const bool compositorRan = kill(compositor, 0) == 0;
  StopCompositor(compositor);
  ASSERT_TRUE(compositorRan) << "xcompmgr ended by itself";
  ASSERT_TRUE(translucent) << "no translucent balloon while the compositor runs; widths seen: " << widths
                           << "(masked " << width << ")";
  const QRect b = translucent->balloon;
  const QRect body(b.left(), b.top() + kTailHeight, b.width() - kShadowSize, b.height() - kTailHeight - kShadowSize);
  for (const QPoint corner : {b.topLeft(), body.topLeft(), body.bottomLeft(), b.topRight(), b.bottomRight()}) {
    SCOPED_TRACE(testing::Message() << "corner " << corner.x() << "," << corner.y());
    ASSERT_FALSE(Dark(behind.pixel(corner))) << "black behind the balloon: the test cannot tell";
    EXPECT_EQ(translucent->screen.pixel(corner), behind.pixel(corner));
  }
  const QPoint shade(body.right() + kShadowSize / 2, body.center().y());
  EXPECT_LT(qGray(translucent->screen.pixel(shade)), qGray(behind.pixel(shade))) << "no shadow";
  EXPECT_FALSE(Dark(translucent->screen.pixel(shade))) << "the shadow hides what lies behind it";

  // Without it, masked again.
  EXPECT_TRUE(BalloonWhoseWidth(mouse, [&](int w) { return w == width; }))
      << "the balloon stays translucent after the compositor stopped";
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
