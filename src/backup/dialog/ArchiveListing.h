// The texts the backup dialog shows about archives: the proposed archive name
// (which is also its title), the summary line of an archive, and one line per
// file of an archive's file list. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace orisonary {

// "OrisonaryBU mm-dd-yy.bck" for the day of Today.
std::string BackupArchiveName(TDateTime today);

// "Content: <files> files, <size / 1024, halves to even> KB total".
std::string ArchiveContentText(int32_t fileCount, int64_t totalSize);

// A line of an archive's file list (path, tab, DOS date-and-time stamp, "=",
// size in bytes) as "<path> from <date M/d/yyyy>, <size> bytes". A line that
// does not have that form, or whose stamp is not a date, comes back as it is:
// the list is outside input and is shown, never trusted.
std::string FileIDDisplayLine(const std::string& line);

// The lines shown for an archive's file list, sorted without regard to case;
// the single line "No extended file information in this archive" for an
// archive without one.
std::vector<std::string> FileIDDisplayLines(const std::vector<std::string>& fileIDs);

}  // namespace orisonary
