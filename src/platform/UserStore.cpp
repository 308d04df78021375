#include "platform/UserStore.h"

#include "platform/ProgramFolder.h"

namespace orisonary {

// The store's file: every write leaves it readable by its owner only.
class TRegistryIniFile::TStoreFile : public TIniFile {
 public:
  explicit TStoreFile(std::string file_name) : TIniFile(std::move(file_name)) { SetFileMode(0600); }
};

std::string UserStoreFileName() {
  return XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "Orisonary/registry.ini";
}

TRegistryIniFile::TRegistryIniFile(std::string key) : key_(std::move(key)) {}

std::string TRegistryIniFile::SectionOf(std::string_view section) const {
  return key_ + "\\" + std::string(section);
}

std::string TRegistryIniFile::StoreFile(bool create) {
  std::string file = UserStoreFileName();
  // When the folder cannot be made, the write that follows fails and says so.
  if (create) ForceFolders(file.substr(0, file.rfind('/')), 0700);
  return file;
}

std::string TRegistryIniFile::ReadString(std::string_view section, std::string_view name,
                                         std::string_view default_value) const {
  return TStoreFile(StoreFile(false)).ReadString(SectionOf(section), name, default_value);
}

void TRegistryIniFile::WriteString(std::string_view section, std::string_view name, std::string_view value) {
  TStoreFile(StoreFile(true)).WriteString(SectionOf(section), name, value);
}

void TRegistryIniFile::DeleteKey(std::string_view section, std::string_view name) {
  TStoreFile(StoreFile(false)).DeleteKey(SectionOf(section), name);
}

}  // namespace orisonary
