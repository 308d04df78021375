// Where a restored archive entry is written. An archive is outside input, so
// every stored name is taken apart and checked before it becomes a path: it
// never leaves the folder the restore writes into.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orisonary {

// A target path as a trusted base folder, the folders below it taken from the
// stored name (each a plain name, checked), and the file name.
struct TRestoreTarget {
  std::string Base;  // with a trailing '/'
  std::vector<std::string> Folders;
  std::string Name;

  std::string Path() const;
};

// Resolves a stored entry name. The name is split on '/' and '\'; it may
// start with one root ('/' or a drive letter and colon, then a separator);
// every other part must be a plain name: not empty, not "." or "..", without a
// drive letter, without a NUL byte.
// - RestorePath not empty: the file is written into RestorePath, by its file
//   part alone, or with FullPath by its stored folders below the root.
// - RestorePath empty ("Original path"): the stored name must be an absolute
//   Linux path inside ProgramFolder; it is written there.
// Returns nothing when the name is refused.
std::optional<TRestoreTarget> ResolveRestoreTarget(const std::string& storedName, const std::string& restorePath,
                                                   bool fullPath, const std::string& programFolder);

}  // namespace orisonary
