// Error codes and message texts of the archive component, kept in one place.
//
// Codes 1 to 7 are the component's public error codes (ErrorCode, OnError);
// code 8 marks an archive entry whose name would place a file outside the
// restore folder, and is skipped.
#pragma once

#include <string>

#include "platform/Exceptions.h"

namespace orisonary {

enum TBackupErrorCode : int {
  beNone = 0,
  beCannotReadFile = 1,
  beOverwriteFailed = 2,
  beCannotReadArchive = 3,
  beCannotWriteArchive = 4,
  beInvalidArchive = 5,
  beCompression = 6,
  beFileIDTemp = 7,
  beUnsafeName = 8,
};

// The text of an error code; "" for 0 and unknown codes.
const char* BackupErrorText(int code);

// Prompt shown when no OnNeedDisk handler is set; %s is the volume number.
std::string NeedDiskText(int volume);

// Raised inside the component with one of the codes above; Restore raises it
// to the caller only for an unreadable header ("Cannot read archive").
class EBackupError : public Exception {
 public:
  explicit EBackupError(int code) : Exception(BackupErrorText(code)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The silent abort that ends GetArchiveInfo after an archive that cannot be
// opened has been reported; callers catch it and show nothing more.
ORISONARY_EXCEPTION(EBackupAbort, Exception);

}  // namespace orisonary
