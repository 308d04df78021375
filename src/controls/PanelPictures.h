// The program's pictures, drawn by the program itself (the same picture
// every time):
// - the backgrounds the decorated panels can wear, by name: "CLOUDS",
//   "MARBLE", "MARBLE2", "PANEL" and "SILVER"; seeded noise, 128 x 128
//   pixels, to be tiled;
// - the praying hands of the sign-in form's side panels, "HANDS1" and its
//   mirror image "HANDSLEFT", 160 x 240 pixels on a transparent ground, to
//   be stretched;
// - the pictures of buttons: "CLOSE" and the to-do list's tool pictures.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace orisonary {

ORISONARY_EXCEPTION(EResNotFound, Exception);

// The names of the backgrounds.
std::vector<std::string> PanelPictureNames();

// A background or the praying hands. Raises EResNotFound "Resource <name>
// not found" for another name (the comparison is exact).
QPixmap PanelPicture(std::string_view name);

// The pictures of buttons, 16 x 16 pixels on a transparent ground:
// "CLOSE" (a red cross) and the to-do tools "ADD", "DELETE", "POST",
// "CANCEL", "PRAYER", "DELETEDONE", "CATEGORIES" and "PRINT". Raises
// EResNotFound for another name.
QPixmap ButtonPicture(std::string_view name);

// A button's icon: the desktop's icon theme's icon of ThemeName when the
// theme has one, else ButtonPicture(Name).
QIcon ButtonIcon(std::string_view name, const char* themeName);

}  // namespace orisonary
