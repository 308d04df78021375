// Started where no display can be reached, the program says in one line
// what it looked for and ends with a non-zero status instead of Qt's abort.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "app/program/DisplayCheck.h"

namespace orisonary {
namespace {

struct TDisplayCase {
  std::map<std::string, std::string> Env;
  std::string Looked;  // the variable the message names; empty when it passes
};

TEST(DisplayCheck, NamesTheVariableThePlatformNeeds) {
  const TDisplayCase cases[] = {
      {{}, "neither DISPLAY nor WAYLAND_DISPLAY"},
      {{{"DISPLAY", ":0"}}, ""},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, ""},
      {{{"QT_QPA_PLATFORM", "xcb"}}, "DISPLAY is not set"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "DISPLAY is not set"},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, ""},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":1"}}, "WAYLAND_DISPLAY is not set"},
      {{{"QT_QPA_PLATFORM", "wayland-egl;xcb"}}, "WAYLAND_DISPLAY is not set"},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, ""},
      {{{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, ""},
  };
  for (const TDisplayCase& c : cases) {
    const auto env = [&c](const char* name) {
      const auto it = c.Env.find(name);
      return it == c.Env.end() ? std::string() : it->second;
    };
    const std::string message = MissingDisplayMessage(env);
    if (c.Looked.empty()) {
      EXPECT_EQ(message, "") << c.Env.size();
    } else {
      EXPECT_EQ(message.rfind("Orisonary needs a graphical session: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.Looked), std::string::npos) << message;
    }
  }
}

#ifdef ORISONARY_EXE
// Runs the program with Env in place of the display variables; returns its
// wait status and fills Err with what it wrote.
int RunProgram(const std::string& env, std::string& err) {
  const std::string command = "cd /tmp && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + env +
                              " ORISONARY_HOME=/nonexistent-orisonary-home '" ORISONARY_EXE "' 2>&1 >/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) err.append(buf, n);
  return ::pclose(pipe.release());
}

TEST(DisplayCheck, TheProgramEndsWithOneLineAndAnErrorStatus) {
  const struct {
    std::string Env, Said;
  } cases[] = {
      {"", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"QT_QPA_PLATFORM=xcb", "DISPLAY is not set"},
      // Named but not there: Qt's own failure is turned into the same line.
      {"DISPLAY=:1234", "the display DISPLAY=:1234 cannot be reached"},
  };
  for (const auto& c : cases) {
    std::string err;
    const int status = RunProgram(c.Env, err);
    ASSERT_TRUE(WIFEXITED(status)) << c.Env << ": ended by a signal: " << err;
    EXPECT_NE(WEXITSTATUS(status), 0) << c.Env;
    EXPECT_NE(err.find(c.Said), std::string::npos) << c.Env << ": " << err;
    // One line, nothing else.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}
#endif

}  // namespace
}  // namespace orisonary
