// Fuzzes the archive reader: GetArchiveInfo and Restore (into a folder by
// stored path, flat, and to the original paths inside a program folder) over
// arbitrary archive bytes. Whatever the bytes, nothing is written outside the
// scratch folder, and the component ends idle.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/BackupErrors.h"
#include "backup/BackupFile.h"

namespace {

namespace fs = std::filesystem;
using namespace orisonary;

// <base>/scratch receives restored files; <base>/sentinel must stay empty and
// <base> must hold nothing else.
struct TFolders {
  TFolders() {
    // Each restored file is synced to its device; memory-backed /dev/shm
    // keeps that cheap.
    fs::path temp = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (temp / "orisonary-backup-fuzz-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    fs::create_directories(base / "scratch");
    fs::create_directories(base / "sentinel");
  }
  ~TFolders() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckNothingOutside(const TFolders& folders) {
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folders.base)) {
    Check(entry.path().filename() == "scratch" || entry.path().filename() == "sentinel");
    ++entries;
  }
  Check(entries == 2);
  Check(fs::is_empty(folders.base / "sentinel"));
}

void RunRestore(TBackupFile& backup, TMemoryStream& archive, const std::string& path) {
  archive.SetPosition(0);
  try {
    backup.Restore(TBackupFile::kStreamName, path);
  } catch (const EBackupError&) {
    // An unreadable header is raised to the caller.
  }
  Check(!backup.Busy());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFolders folders;
  const std::string scratch = (folders.base / "scratch").string();
  TMemoryStream archive(std::string(reinterpret_cast<const char*>(data), size));
  TBackupFile backup;
  backup.SetRestoreStream(&archive);
  backup.SetProgramFolder(scratch);
  backup.OnError = [](TBackupFile&, int code, const std::string&) { Check(code >= 1 && code <= 8); };
  // Bounds the bytes one input may write: a block expands to 16 KiB at most.
  int blocks = 0;
  backup.ProcessMessages = [&] {
    if (++blocks % 256 == 0) backup.Abort();
  };

  std::string title;
  std::vector<std::string> ids;
  backup.GetArchiveInfo(TBackupFile::kStreamName, &ids, title);

  backup.SetRestoreFullPath(true);
  RunRestore(backup, archive, scratch + "/full");
  backup.SetRestoreFullPath(false);
  backup.SetRestoreMode(rmNewer);
  RunRestore(backup, archive, scratch + "/flat");
  backup.SetRestoreMode(rmAll);
  RunRestore(backup, archive, "");

  CheckNothingOutside(folders);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch, ec)) fs::remove_all(entry.path(), ec);
  return 0;
}
