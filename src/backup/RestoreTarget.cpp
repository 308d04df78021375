/*
 * Turns a stored entry name into a base folder, checked folder names and a file name. An optional
 * leading root is set aside and every other part must be a plain name. The result is placed below
 * the chosen restore folder, or below the program's folder when the name's leading folders match
 * that folder's parts.
 */
#include "backup/RestoreTarget.h"

#include <filesystem>

namespace orisonary {

namespace {

enum class TRoot { None, Slash, Drive };

struct TStoredName {
  TRoot Root = TRoot::None;
  std::vector<std::string> Parts;
};

bool IsDriveLetter(const std::string& part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
}

bool IsPlainName(const std::string& part) {
  return !part.empty() && part != "." && part != ".." && !IsDriveLetter(part) &&
         part.find('\0') == std::string::npos;
}

// Splits on both separators and keeps empty parts: "/a//b" gives "", "a", "", "b", so a doubled or
// trailing separator leaves an empty part that IsPlainName refuses.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts(1);
  for (char c : path) {
    if (c == '/' || c == '\\')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::optional<TStoredName> ParseStoredName(const std::string& stored) {
  TStoredName name;
  std::vector<std::string> parts = SplitPath(stored);
  size_t first = 0;
  // parts.size() > 1 keeps a bare "C:" from counting as a root, so it is checked as a part, and
  // refused.
  if (parts.size() > 1 && parts[0].empty()) {
    name.Root = TRoot::Slash;
    first = 1;
  } else if (parts.size() > 1 && IsDriveLetter(parts[0])) {
    name.Root = TRoot::Drive;
    first = 1;
  }
  for (size_t i = first; i < parts.size(); ++i) {
    if (!IsPlainName(parts[i])) return std::nullopt;
    name.Parts.push_back(parts[i]);
  }
  if (name.Parts.empty()) return std::nullopt;
  return name;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string TRestoreTarget::Path() const {
  std::string path = Base;
  for (const std::string& folder : Folders) path += folder + '/';
  return path + Name;
}

std::optional<TRestoreTarget> ResolveRestoreTarget(const std::string& storedName, const std::string& restorePath,
                                                   bool fullPath, const std::string& programFolder) {
  std::optional<TStoredName> name = ParseStoredName(storedName);
  if (!name) return std::nullopt;
  TRestoreTarget target;
  target.Name = name->Parts.back();
  std::vector<std::string> folders(name->Parts.begin(), name->Parts.end() - 1);
  if (!restorePath.empty()) {
    target.Base = WithSlash(restorePath);
    if (fullPath) target.Folders = std::move(folders);
    return target;
  }
  // Original path: only a name below the program's folder.
  if (name->Root != TRoot::Slash) return std::nullopt;
  std::filesystem::path base = std::filesystem::absolute(programFolder).lexically_normal();
  std::vector<std::string> baseParts;
  // Iterating the relative part yields the folder names; a trailing separator adds an empty
  // element, skipped here.
  for (const auto& part : base.relative_path())
    if (!part.empty()) baseParts.push_back(part.string());
  // Example: program folder /opt/app and stored /opt/app/data/x.dat give base parts opt, app and
  // folders opt, app, data. They match, so Base is "/opt/app/", Folders is data, and Path() is
  // /opt/app/data/x.dat.
  if (folders.size() < baseParts.size()) return std::nullopt;
  for (size_t i = 0; i < baseParts.size(); ++i)
    if (folders[i] != baseParts[i]) return std::nullopt;
  target.Base = WithSlash(base.string());
  target.Folders.assign(folders.begin() + static_cast<long>(baseParts.size()), folders.end());
  return target;
}

}  // namespace orisonary
