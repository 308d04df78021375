/*
 * Checks before Qt starts that the display variable fits the platform Qt will use, and words
 * one-line messages for a missing or unreachable display. TDisplayFailureGuard installs a handler
 * while the application object is made: a fatal display failure prints UnreachableDisplayMessage
 * and exits with 1, other non-fatal messages are held and replayed to the previous handler when
 * the guard is destroyed.
 */
#include "app/program/DisplayCheck.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <vector>

namespace orisonary {

namespace {

constexpr char kNeeds[] = "Orisonary needs a graphical session: ";

std::string FirstPlatform(const TEnvironment& env) {
  const std::string list = env("QT_QPA_PLATFORM");
  // With no ':' or ';' find_first_of gives npos and substr keeps the whole text; "wayland-egl:xcb"
  // gives "wayland-egl", and an unset variable gives "".
  return list.substr(0, list.find_first_of(":;"));
}

QtMessageHandler g_previous = nullptr;
// Qt's warnings while the application object is made; passed on once it
// stands, dropped when the display fails (they only say the same at length).
struct THeldMessage {
  QtMsgType Type;
  QString Category, Message;
};
// Non-null only while a guard lives; then non-fatal messages are buffered here.
std::vector<THeldMessage>* g_held = nullptr;

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_previous) {
    g_previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

void DisplayFailureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && (message.contains("could not connect to display") ||
                             message.contains("no Qt platform plugin could be initialized") ||
                             message.contains("Failed to create wl_display"))) {
    const std::string line = UnreachableDisplayMessage() + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(1);
  }
  if (type != QtFatalMsg && g_held) {
    g_held->push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
    return;
  }
  Pass(type, context, message);
}

}  // namespace

std::string ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string MissingDisplayMessage(const TEnvironment& env) {
  const std::string platform = FirstPlatform(env);
  const bool x = !env("DISPLAY").empty();
  const bool wayland = !env("WAYLAND_DISPLAY").empty();
  if (platform.empty()) {
    if (x || wayland) return {};
    return std::string(kNeeds) + "neither DISPLAY nor WAYLAND_DISPLAY is set.";
  }
  if (platform == "xcb" && !x) return std::string(kNeeds) + "DISPLAY is not set (QT_QPA_PLATFORM=xcb).";
  // rfind at position 0 is a prefix test, so "wayland-egl" counts as Wayland.
  if (platform.rfind("wayland", 0) == 0 && !wayland)
    return std::string(kNeeds) + "WAYLAND_DISPLAY is not set (QT_QPA_PLATFORM=" + platform + ").";
  return {};
}

std::string UnreachableDisplayMessage(const TEnvironment& env) {
  const std::string platform = FirstPlatform(env);
  const std::string x = env("DISPLAY"), wayland = env("WAYLAND_DISPLAY");
  // With no platform set, Wayland is named only when DISPLAY is empty; every other case names
  // DISPLAY.
  if (platform.rfind("wayland", 0) == 0 || (platform.empty() && x.empty()))
    return std::string(kNeeds) + "the display WAYLAND_DISPLAY=" + wayland + " cannot be reached.";
  return std::string(kNeeds) + "the display DISPLAY=" + x + " cannot be reached.";
}

TDisplayFailureGuard::TDisplayFailureGuard() {
  g_held = new std::vector<THeldMessage>;
  g_previous = qInstallMessageHandler(DisplayFailureHandler);
}

TDisplayFailureGuard::~TDisplayFailureGuard() {
  qInstallMessageHandler(g_previous);
  std::vector<THeldMessage>* held = g_held;
  // Buffering stops before the replay, so nothing is appended to the vector being walked.
  g_held = nullptr;
  for (const THeldMessage& m : *held) {
    const QByteArray category = m.Category.toUtf8();
    // The context keeps only a pointer, so the category bytes must outlive it here.
    const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
    Pass(m.Type, context, m.Message);
  }
  delete held;
  // Cleared only after the replay, since Pass reads it.
  g_previous = nullptr;
}

}  // namespace orisonary
