/*
 * Unpacks a 0x00BBGGRR colour: red is the low byte, then green, then blue.
 */
#include "controls/QtColors.h"

namespace orisonary {

QColor ToQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace orisonary
