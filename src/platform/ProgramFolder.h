// The program's folder, which holds Main.ini, data/ and backups/, and the
// lookup of the files the program knows by name.
//
// The folder is, in this order: $ORISONARY_HOME when set and not empty; the
// executable's folder when it is writable (a portable install); otherwise
// $XDG_DATA_HOME/Orisonary ($HOME/.local/share/Orisonary when XDG_DATA_HOME
// is unset, empty or relative). It is worked out anew at every call, so a
// change of the environment takes effect at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orisonary {

// The folder with a trailing "/".
std::string ProgramFolder();

// $XDG_DATA_HOME/Orisonary/, made (mode 0700, missing parents too) when
// missing: the program's folder when the executable's is read-only.
std::string DataHomeProgramFolder();

// The XDG base folder named by Variable when it holds an absolute path,
// otherwise $HOME/UnderHome; with a trailing "/".
std::string XdgBaseFolder(const char* variable, std::string_view under_home);

// The folder of the running executable with a trailing "/".
std::string ExecutableFolder();

// $HOME, or the home folder of the password database when HOME is unset.
std::string HomeFolder();

// Creates the folder Path and its missing parents with Mode; folders that
// exist keep their mode. Returns whether Path is a folder afterwards.
bool ForceFolders(const std::string& path, mode_t mode);

// Folder/Relative, where each name of the relative path ("data/Prayer
// Categories.DBF") is matched without regard to ASCII letter case against
// the entries that exist: an exact match first, otherwise the first
// case-insensitive match in byte order. Names with no match are kept as
// given, so the result also serves to create the file.
// REQUIRES: Folder ends in "/" or is empty.
std::string FindFileNoCase(const std::string& folder, std::string_view relative);

// FindFileNoCase(ProgramFolder(), Relative).
std::string ProgramFile(std::string_view relative);

}  // namespace orisonary
