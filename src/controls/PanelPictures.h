// The pictures the decorated panels can wear, by name: "CLOUDS", "MARBLE",
// "MARBLE2", "PANEL" and "SILVER". They are drawn by the program itself
// (seeded noise, the same tile every time), 128 x 128 pixels, to be tiled.
#pragma once

#include <QPixmap>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace orisonary {

ORISONARY_EXCEPTION(EResNotFound, Exception);

std::vector<std::string> PanelPictureNames();

// Raises EResNotFound "Resource <name> not found" for another name (the
// comparison is exact).
QPixmap PanelPicture(std::string_view name);

}  // namespace orisonary
