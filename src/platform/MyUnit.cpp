/*
 * Reads and writes typed settings in Main.ini, and string values in the per-user store named after
 * ApplicationTitle. The typed readers share one lookup that treats an empty value as missing, and
 * they return the caller's default when the converter rejects the text. Each writer turns its
 * value into text and hands it to WriteIniString. Every call builds its own TIniFile or
 * TRegistryIniFile, so calls share no state.
 */
#include "platform/MyUnit.h"

#include <optional>

#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingText.h"
#include "platform/SysStrings.h"
#include "platform/UserStore.h"

namespace orisonary {

namespace {

// The stored text, or nothing when the key is missing or its value empty.
std::optional<std::string> ReadIniText(std::string_view section, std::string_view key) {
  std::optional<std::string> value = TIniFile(MainIniFileName()).ReadValue(section, key);
  // An empty value counts as missing, so "Key=" makes ReadIniString give the default rather than
  // an empty string.
  if (value && value->empty()) value.reset();
  return value;
}

}  // namespace

std::string MainIniFileName() { return ProgramFile("Main.ini"); }

std::string ReadIniString(std::string_view section, std::string_view key, std::string_view default_value) {
  return ReadIniText(section, key).value_or(std::string(default_value));
}

void WriteIniString(std::string_view section, std::string_view key, std::string_view value) {
  TIniFile(MainIniFileName()).WriteString(section, key, value);
}

int32_t ReadIniInteger(std::string_view section, std::string_view key, int32_t default_value) {
  std::optional<std::string> text = ReadIniText(section, key);
  int32_t value;
  // value is used only when the conversion succeeded: "42" gives 42, while "0x2A" or an empty
  // value gives default_value.
  return text && TryDecimalToInt(*text, value) ? value : default_value;
}

void WriteIniInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteIniString(section, key, std::to_string(value));
}

bool ReadIniBool(std::string_view section, std::string_view key, bool default_value) {
  // Unlike the other readers, this one reads the value directly, so an empty value counts as
  // present and, not being "TRUE", reads as false rather than as the default.
  std::optional<std::string> text = TIniFile(MainIniFileName()).ReadValue(section, key);
  return text ? SameText(*text, "TRUE") : default_value;
}

void WriteIniBool(std::string_view section, std::string_view key, bool value) {
  WriteIniString(section, key, value ? "TRUE" : "False");
}

TDateTime ReadIniDateTime(std::string_view section, std::string_view key, TDateTime default_value) {
  std::optional<std::string> text = ReadIniText(section, key);
  TDateTime value;
  return text && TrySettingTextToDateTime(*text, value) ? value : default_value;
}

void WriteIniDateTime(std::string_view section, std::string_view key, TDateTime value) {
  WriteIniString(section, key, DateTimeToSettingText(value));
}

TColor ReadIniColor(std::string_view section, std::string_view key, TColor default_value) {
  std::optional<std::string> text = ReadIniText(section, key);
  TColor value;
  return text && TryStringToColor(*text, value) ? value : default_value;
}

void WriteIniColor(std::string_view section, std::string_view key, TColor value) {
  WriteIniString(section, key, ColorToString(value));
}

std::string ReadRegString(std::string_view section, std::string_view key, std::string_view default_value) {
  return TRegistryIniFile(ApplicationTitle).ReadString(section, key, default_value);
}

void WriteRegString(std::string_view section, std::string_view key, std::string_view value) {
  TRegistryIniFile(ApplicationTitle).WriteString(section, key, value);
}

void DeleteRegValue(std::string_view section, std::string_view key) {
  TRegistryIniFile(ApplicationTitle).DeleteKey(section, key);
}

}  // namespace orisonary
