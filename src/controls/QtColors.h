// Colours as the settings store them (TColor, 0x00BBGGRR) for Qt painting.
#pragma once

#include <QColor>

#include "platform/Colors.h"

namespace orisonary {

// The one place a Windows-layout colour becomes a QColor.
QColor ToQColor(TColor color);

}  // namespace orisonary
