#pragma once

// What the program asks of an X11 desktop directly, over Qt's own xcb
// connection: whether a compositing manager runs, which title-bar
// functions a window offers, and the keyboard's lock indicators. Off the
// xcb platform (Wayland, offscreen) the answers are those of a desktop that
// composites and asks nothing, and the indicators are unknown.
#include <QWidget>

#include <optional>

namespace orisonary {

// Whether a translucent window shows what lies behind it on the desktop of
// Near (a shown window of the program). On X11 that needs a compositing
// manager, which owns the selection _NET_WM_CM_S<screen> while it runs and
// may start or stop at any time, so the answer is fresh on every call (one
// round trip to the server). Other window systems composite themselves.
bool DesktopComposites(const QWidget& near);

// Asks the window manager to offer moving Window alone: a border and a
// title, no minimise, maximise or close box, no resizing (_MOTIF_WM_HINTS).
// Qt writes its own hints whenever the window's flags change, so this is
// called before every map. REQUIRES: Window is a top-level window.
void OfferMovingOnly(QWidget& window);

// Whether the X server's keyboard indicator named Name ("Caps Lock",
// "Num Lock") is lit, as the server keeps it for the core keyboard: the
// lock state every program on the display shares, whichever of them the
// key was pressed in, also where the machine's own keyboard LEDs are not
// the display's (a remote desktop, a virtual machine, a virtual X server).
// Read fresh on every call (one round trip). Nullopt off the xcb platform,
// without the keyboard extension, or when the keymap names no such
// indicator.
std::optional<bool> KeyboardIndicatorOn(const char* name);

}  // namespace orisonary
