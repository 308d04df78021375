#include "controls/X11Desktop.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
// The keyboard extension's header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace orisonary {

namespace {

// A reply of the X server, freed with free() as xcb asks.
template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
XReply<Reply> Take(Reply* reply) {
  return XReply<Reply>(reply, &std::free);
}

// Qt's connection to the X server, or null off the xcb platform or when the
// connection has failed. (The offscreen platform may talk to an X server
// too, for its own purposes: only windows of the xcb platform are the X
// server's.)
xcb_connection_t* Connection() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  xcb_connection_t* c = x11->connection();
  return c && !xcb_connection_has_error(c) ? c : nullptr;
#else
  return nullptr;
#endif
}

// The atom named Name; XCB_ATOM_NONE when OnlyIfExists and nobody made it.
xcb_atom_t Atom(xcb_connection_t* c, const std::string& name, bool onlyIfExists) {
  const auto reply = Take(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, onlyIfExists ? 1 : 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Whether a compositing manager runs for the X screen of Window: it owns
// the selection _NET_WM_CM_S<number of that screen> while it runs.
bool CompositorRuns(xcb_connection_t* c, xcb_window_t window) {
  int screen = 0;
  if (window != XCB_WINDOW_NONE) {
    const auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return false;
    int i = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++i)
      if (it.data->root == tree->root) screen = i;
  }
  // An atom nobody made is a selection nobody owns.
  const xcb_atom_t atom = Atom(c, "_NET_WM_CM_S" + std::to_string(screen), /*onlyIfExists=*/true);
  if (atom == XCB_ATOM_NONE) return false;
  const auto owner = Take(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

// _MOTIF_WM_HINTS, the window manager hints every X window manager reads:
// five 32-bit values, flags (which of the next fields count), functions,
// decorations, input mode and status.
constexpr uint32_t kMwmHintsFunctions = 1u << 0, kMwmHintsDecorations = 1u << 1;
constexpr uint32_t kMwmFuncMove = 1u << 2;
constexpr uint32_t kMwmDecorBorder = 1u << 1, kMwmDecorTitle = 1u << 3;

// Whether the keyboard extension answers on C. The server takes its
// requests only from a client that announced the version it speaks first;
// Qt does so on its connection, and doing it again changes nothing.
bool KeyboardExtensionReady(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!extension || !extension->present) return false;
  const auto reply = Take(xcb_xkb_use_extension_reply(
      c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
  return reply && reply->supported;
}

}  // namespace

bool DesktopComposites(const QWidget& near) {
  // Without an answer from the X server the caller's safe choice is no
  // translucency: it shows right on every desktop.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    xcb_connection_t* c = Connection();
    return c && CompositorRuns(c, static_cast<xcb_window_t>(near.window()->internalWinId()));
  }
  // Wayland, Windows and macOS always composite; the offscreen platform and
  // Qt's own frame buffer screens blend the windows themselves.
  return true;
}

void OfferMovingOnly(QWidget& window) {
  xcb_connection_t* c = Connection();
  if (!c) return;
  const xcb_atom_t atom = Atom(c, "_MOTIF_WM_HINTS", /*onlyIfExists=*/false);
  if (atom == XCB_ATOM_NONE) return;
  const uint32_t hints[5] = {kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove,
                             kMwmDecorBorder | kMwmDecorTitle, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), atom, atom, 32, 5, hints);
  xcb_flush(c);
}

std::optional<bool> KeyboardIndicatorOn(const char* name) {
  xcb_connection_t* c = Connection();
  static xcb_connection_t* announced = nullptr;
  if (c && c != announced && KeyboardExtensionReady(c)) announced = c;
  if (!c || c != announced) return std::nullopt;
  // An atom nobody made names no indicator of any keymap.
  const xcb_atom_t atom = Atom(c, name, /*onlyIfExists=*/true);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  const auto reply = Take(xcb_xkb_get_named_indicator_reply(
      c,
      xcb_xkb_get_named_indicator(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                  XCB_XKB_ID_DFLT_XI_ID, atom),
      nullptr));
  if (!reply || !reply->found) return std::nullopt;
  return reply->on != 0;
}

}  // namespace orisonary
