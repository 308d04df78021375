// The file-system side of the archive component on Linux: DOS date-and-time
// stamps, listing the files of path masks, opening regular files only, the
// temporary file of the file list, the program's folder, removable drives, and
// creating the folders of a restored file without following symbolic links.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace orisonary {

// DOS date and time, local time: high 16 bits the date (years since 1980 << 9
// | month << 5 | day), low 16 bits the time (hour << 11 | minute << 5 |
// seconds / 2). Times before 1980 or after 2107 are clamped to the range.
int32_t DosDateTimeFromUnix(time_t t);
// False when the stamp names no moment: a field out of range (month 0, hour
// 24, ...) or a day the month does not have (30 February).
bool UnixFromDosDateTime(int32_t stamp, time_t& t);
// The modification stamp of the file at Path (a symbolic link itself, not what
// it points to), or -1 when there is none.
int32_t FileAge(const std::string& path);

// Expands the path masks of a backup into files, in order, each once:
// "folder/pattern" optionally followed by " /s" for subfolders, whose files
// come before the folder's own. Patterns use * and ? and match without regard
// to case ("*.*" matches every name); a folder that does not exist as written
// is also looked up without regard to case. Symbolic links to folders are not
// descended into. The file at ArchiveName ("": none) is never listed. '\' in a mask is a
// folder separator.
// Unreadable, when given, gets the paths that a mask without wildcards (and
// without " /s") names but that are no regular files: a folder, a FIFO, a
// device, a broken link.
std::vector<std::string> CollectBackupFiles(const std::vector<std::string>& masks,
                                            const std::string& archiveName,
                                            std::vector<std::string>* unreadable = nullptr);

// True when something other than a regular file is at Path, directly or
// through a link: a FIFO, a device, a socket or a folder.
bool IsSpecialFile(const std::string& path);
// Opens an existing regular file for reading. Anything else at Path is
// refused (EFOpenError) without being opened, so a FIFO or a device never
// blocks the caller; EFOpenError too when the file cannot be opened.
std::unique_ptr<TFileStream> OpenRegularFile(const std::string& path);
// True when Path is a regular file (not a link) whose first bytes are Prefix.
// Never blocks on a special file.
bool RegularFileStartsWith(const std::string& path, std::string_view prefix);

// Creates an empty file named "FID" + a unique suffix in the system's
// temporary folder ($TMPDIR, else /tmp) and returns its path; "" on failure.
std::string CreateFileIDTempFile();

// The program's folder (Main.ini, data/, backups/): $ORISONARY_HOME when set,
// else the executable's folder when writable, else $XDG_DATA_HOME/Orisonary
// (~/.local/share/Orisonary). With a trailing '/'.
std::string DefaultProgramFolder();

// True when the file system holding Path lies on a removable block device.
bool IsRemovableDrive(const std::string& path);

enum class TFolderResult { Ok, Missing, Unsafe };
// Makes sure Base/Folders[0]/.../Folders[n-1] exists, creating what is
// missing. Base may be reached through links; below it no folder may be a
// symbolic link (Unsafe) and every one is opened with O_NOFOLLOW. Created,
// when given, gets the path of each folder below Base that this call made,
// outermost first.
TFolderResult EnsureFolders(const std::string& base, const std::vector<std::string>& folders,
                            std::vector<std::string>* created = nullptr);

}  // namespace orisonary
