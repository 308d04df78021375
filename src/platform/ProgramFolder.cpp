/*
 * Works out the program's folder from the environment and the executable's location, creating an
 * XDG data folder when needed. It resolves names under that folder one path component at a time,
 * matching each component against the entries on disk without regard to case. Nothing is cached,
 * so each ProgramFile call rereads the environment and the file system.
 */
#include "platform/ProgramFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/SettingText.h"
#include "platform/SysStrings.h"

namespace orisonary {

namespace {

namespace fs = std::filesystem;

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The entry of Folder named Name without regard to case; Name itself when it
// exists or nothing matches.
std::string MatchEntry(const std::string& folder, std::string_view name) {
  std::error_code ec;
  std::string exact = folder + std::string(name);
  // An entry with exactly this name wins even when others differ only in case, and "." and ".."
  // are kept as given.
  if (name == "." || name == ".." || fs::symlink_status(exact, ec).type() != fs::file_type::not_found)
    return std::string(name);
  std::string best;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // Among several case variants the byte-wise smallest wins, so "DATA" beats "Data" and "data".
    // An unreadable folder ends the loop and the name is kept as given.
    if (SameText(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best.empty() ? std::string(name) : best;
}

}  // namespace

std::string HomeFolder() {
  // A HOME that is set but empty is treated as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  struct passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
}

std::string XdgBaseFolder(const char* variable, std::string_view under_home) {
  const char* value = std::getenv(variable);
  // A relative or empty value is ignored, as the XDG base directory rules require.
  if (value != nullptr && value[0] == '/') return WithSlash(value);
  return WithSlash(WithSlash(HomeFolder()) + std::string(under_home));
}

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("./") : WithSlash(exe.parent_path().string());
}

std::string DataHomeProgramFolder() {
  std::string folder = XdgBaseFolder("XDG_DATA_HOME", ".local/share") + "Orisonary";
  ForceFolders(folder, 0700);
  return WithSlash(folder);
}

std::string ProgramFolder() {
  if (const char* home = std::getenv("ORISONARY_HOME"); home != nullptr && home[0] != '\0')
    return WithSlash(home);
  std::string exe = ExecutableFolder();
  return ::access(exe.c_str(), W_OK) == 0 ? exe : DataHomeProgramFolder();
}

bool ForceFolders(const std::string& path, mode_t mode) {
  std::string prefix;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts one past the previous slash, so for "/a/b" the prefixes are "/a" and then
    // the whole path, which substr returns once pos is npos.
    pos = path.find('/', pos + 1);
    prefix = path.substr(0, pos);
    // EEXIST also covers an existing file that is not a folder; for the final path, the stat check
    // after the loop rejects it.
    if (prefix.empty() || ::mkdir(prefix.c_str(), mode) == 0 || errno == EEXIST) continue;
    return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FindFileNoCase(const std::string& folder, std::string_view relative) {
  std::string path = folder;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    std::string_view name = relative.substr(0, slash);
    // An empty name, such as one from "//", adds nothing, but its slash is still appended.
    if (!name.empty()) path += MatchEntry(path, name);
    if (slash == relative.npos) break;
    path += '/';
    relative.remove_prefix(slash + 1);
  }
  return path;
}

std::string ProgramFile(std::string_view relative) { return FindFileNoCase(ProgramFolder(), relative); }

}  // namespace orisonary
