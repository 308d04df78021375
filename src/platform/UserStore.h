// The per-user store that stands in for the registry of the current user.
//
// All keys live in one ini file, $XDG_CONFIG_HOME/Orisonary/registry.ini
// ($HOME/.config when XDG_CONFIG_HOME is unset, empty or relative), private
// to the user: the file has mode 0600 and a folder created for it 0700. A
// registry key path below the user's root becomes a section name, so the
// value Key of HKEY_CURRENT_USER\Orisonary\USERS is the key Key of section
// [Orisonary\USERS]. Values are strings; the ini rules of platform/IniFile.h
// apply (a value that the format cannot hold is refused).
#pragma once

#include <string>
#include <string_view>

#include "platform/IniFile.h"

namespace orisonary {

// The path of the store's file, worked out from the environment at each call.
std::string UserStoreFileName();

// A registry key opened as an ini file: sections are its subkeys.
class TRegistryIniFile {
 public:
  // Key: the key path below the user's root, e.g. "Orisonary".
  explicit TRegistryIniFile(std::string key);
  TRegistryIniFile(const TRegistryIniFile&) = delete;
  TRegistryIniFile& operator=(const TRegistryIniFile&) = delete;

  std::string ReadString(std::string_view section, std::string_view name,
                         std::string_view default_value) const;
  // Raise EIniFileException when the store cannot be written; the store is
  // then as it was.
  void WriteString(std::string_view section, std::string_view name, std::string_view value);
  // A missing value is no error.
  void DeleteKey(std::string_view section, std::string_view name);

 private:
  class TStoreFile;
  std::string SectionOf(std::string_view section) const;
  // The file, with its folder created when Create is set.
  static std::string StoreFile(bool create);

  std::string key_;
};

}  // namespace orisonary
