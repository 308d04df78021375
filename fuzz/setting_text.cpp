// Setting values of any bytes: dates and colours either fail to read or read
// to a value whose written form reads back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Colors.h"
#include "platform/SettingText.h"

using namespace orisonary;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (TDateOrder order : {TDateOrder::doMDY, TDateOrder::doDMY, TDateOrder::doYMD}) {
    TDateTime value;
    if (!TrySettingTextToDateTime(text, order, value)) continue;
    if (!IsValidDateTime(value)) std::abort();
    TDateTime again;
    if (!TrySettingTextToDateTime(DateTimeToSettingText(value), order, again)) std::abort();
    if (DateTimeToSettingText(again) != DateTimeToSettingText(value)) std::abort();
  }
  TColor colour;
  if (TryStringToColor(text, colour) && StringToColor(ColorToString(colour)) != colour) std::abort();
  return 0;
}
