/*
 * Maps each of the component's error codes to its message text, and builds the prompt that asks
 * for a given disk.
 */
#include "backup/BackupErrors.h"

namespace orisonary {

const char* BackupErrorText(int code) {
  switch (code) {
    case beCannotReadFile: return "Cannot read file";
    case beOverwriteFailed: return "Overwriting file failed";
    case beCannotReadArchive: return "Cannot read archive";
    case beCannotWriteArchive: return "Cannot write to archive";
    case beInvalidArchive: return "Invalid archive type";
    case beCompression: return "Compression error";
    case beFileIDTemp: return "Cannot create temporary file to save the file IDs";
    case beUnsafeName: return "Unsafe file name in archive";
    // Code 0 and any unknown code get an empty text, which EBackupError then carries as its
    // message.
    default: return "";
  }
}

// Volume 3 gives "Please insert disk 3 and click OK to continue."
std::string NeedDiskText(int volume) {
  return "Please insert disk " + std::to_string(volume) + " and click OK to continue.";
}

}  // namespace orisonary
