/*
 * Converts between Unix times and packed DOS stamps, expands backup masks into an ordered,
 * de-duplicated file list, and wraps POSIX calls so that special files and symbolic links are
 * refused or never waited on. CollectBackupFiles drives one TFileCollector per call. For each
 * mask, the collector resolves the folder without regard to case through ResolveFolder. It then
 * matches the pattern with MatchesPattern against the names SortedEntries returns. The collector's
 * set of listed paths and the archive's identity are shared by every mask of that call, so no
 * later mask repeats a file or lists the archive.
 */
#include "backup/BackupFileSystem.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace orisonary {

namespace fs = std::filesystem;

namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// ---- DOS stamps ----

constexpr int kDosFirstYear = 1980;
// The DOS year field has seven bits, so offsets 0 to 127 from 1980 fit.
constexpr int kDosLastYear = 1980 + 127;

}  // namespace

int32_t DosDateTimeFromUnix(time_t t) {
  struct tm local {};
  // A time that localtime_r cannot convert gets the earliest stamp instead of an error.
  if (localtime_r(&t, &local) == nullptr) return 0x00210000;  // 1 January 1980
  int year = local.tm_year + 1900;
  if (year < kDosFirstYear) return 0x00210000;
  if (year > kDosLastYear) return static_cast<int32_t>(0xFF9FBF7Du);  // 31.12.2107 23:59:58
  // Example: 15 March 2024 gives (44 << 9) | (3 << 5) | 15 = 22528 + 96 + 15 = 22639 in the high
  // half.
  uint32_t date = static_cast<uint32_t>(((year - kDosFirstYear) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Continuing the example, 10:30:45 gives 20480 + 960 + 22 = 21462, losing the odd second.
  // Clamping a leap second of 60 keeps the field at 29, so UnixFromDosDateTime, which doubles it,
  // sees at most 58.
  uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
  return static_cast<int32_t>((date << 16) | time);
}

bool UnixFromDosDateTime(int32_t stamp, time_t& t) {
  uint32_t bits = static_cast<uint32_t>(stamp);
  // Seven year bits always give 1980 to 2107, but day and month may be 0 or too large, which the
  // checks below reject.
  int day = (bits >> 16) & 0x1F, month = (bits >> 21) & 0x0F, year = static_cast<int>(bits >> 25) + kDosFirstYear;
  int seconds = (bits & 0x1F) * 2, minute = (bits >> 5) & 0x3F, hour = (bits >> 11) & 0x1F;
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || seconds > 59) return false;
  // February is listed with 29 days, and the leap test below then rejects 29 February in years
  // such as 2023.
  static constexpr int kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day < 1 || day > kDaysInMonth[month - 1] || (month == 2 && day == 29 && !leap)) return false;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = seconds;
  local.tm_isdst = -1;
  t = mktime(&local);
  return t != static_cast<time_t>(-1);
}

int32_t FileAge(const std::string& path) {
  struct stat st {};
  // lstat rather than stat, so a symbolic link reports its own modification time.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return DosDateTimeFromUnix(st.st_mtime);
}

// ---- Listing the files of masks ----

namespace {

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // '[' is an ordinary character in these masks.
  std::string glob;
  // Each '[' becomes the class "[[]" so fnmatch reads it literally; FNM_NOESCAPE makes a backslash
  // literal as well.
  for (char c : pattern) glob += c == '[' ? std::string("[[]") : std::string(1, c);
  return ::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

// Names in a folder, ordered as a Windows folder listing shows them:
// without regard to case.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  // An error while opening or advancing ends the listing quietly, so a missing or unreadable
  // folder yields what was read so far, often nothing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    std::string la = LowerAscii(a.path().filename().string()), lb = LowerAscii(b.path().filename().string());
    // Names equal after lowering are ordered by their bytes, e.g. "A.txt" before "a.txt", so the
    // order is strict and repeatable.
    return la != lb ? la < lb : a.path().filename() < b.path().filename();
  });
  return entries;
}

// The folder as written when it exists, else each missing part looked up
// without regard to case.
fs::path ResolveFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return folder;
  fs::path resolved = folder.root_path();
  for (const fs::path& part : folder.relative_path()) {
    fs::path exact = resolved / part;
    if (fs::is_directory(exact, ec)) {
      resolved = exact;
      continue;
    }
    std::string wanted = LowerAscii(part.string());
    bool found = false;
    // When several folders differ only in case, the first in sorted order wins.
    for (const auto& entry : SortedEntries(resolved)) {
      if (LowerAscii(entry.path().filename().string()) == wanted && entry.is_directory(ec)) {
        resolved = entry.path();
        found = true;
        break;
      }
    }
    // With any part unresolved, the path comes back unchanged and listing it finds nothing.
    if (!found) return folder;
  }
  return resolved;
}

class TFileCollector {
 public:
  explicit TFileCollector(const std::string& archiveName)
      : archive_(archiveName.empty() ? "" : fs::absolute(archiveName).lexically_normal().string()) {
    struct stat st {};
    // stat follows links, so the identity kept is that of the file the archive name finally
    // reaches; archiveId_ is consulted only when this succeeded.
    archiveExists_ = !archive_.empty() && ::stat(archive_.c_str(), &st) == 0;
    archiveId_ = st;
  }

  void AddMask(std::string mask) {
    // Done before the flag check, so a trailing space, backslash and s also counts as the
    // subfolder flag.
    std::replace(mask.begin(), mask.end(), '\\', '/');
    bool subfolders = TakeSubfolderFlag(mask);
    if (mask.empty()) return;
    fs::path full = fs::absolute(mask).lexically_normal();
    Collect(ResolveFolder(full.parent_path()), full.filename().string(), subfolders);
  }

  std::vector<std::string> TakeFiles() { return std::move(files_); }
  std::vector<std::string> TakeUnreadable() { return std::move(unreadable_); }

 private:
  // Removes a trailing " /s" (any case); true when there was one.
  static bool TakeSubfolderFlag(std::string& mask) {
    auto trimRight = [](std::string& s) {
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    };
    trimRight(mask);
    if (mask.size() < 3 || LowerAscii(mask.substr(mask.size() - 3)) != " /s") return false;
    mask.resize(mask.size() - 3);
    trimRight(mask);
    return true;
  }

  void Collect(const fs::path& folder, const std::string& pattern, bool subfolders) {
    std::vector<fs::directory_entry> entries = SortedEntries(folder);
    std::error_code ec;
    // Subfolders are walked first, depth-first in sorted order, which puts their files ahead of
    // the folder's own; linked folders are skipped.
    if (subfolders) {
      for (const auto& entry : entries)
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) Collect(entry.path(), pattern, true);
    }
    // A plain name is one file asked for by name: when it is there but
    // cannot be read as a file, that is a failure, not a file to leave out.
    bool plainName = !subfolders && pattern.find_first_of("*?") == std::string::npos;
    for (const auto& entry : entries) {
      if (!MatchesPattern(pattern, entry.path().filename().string())) continue;
      // This test follows links, so a link to a regular file is listed under the link's own path.
      if (!entry.is_regular_file(ec)) {
        if (plainName) unreadable_.push_back(entry.path().lexically_normal().string());
        continue;
      }
      std::string path = entry.path().lexically_normal().string();
      // The archive test comes first, and seen_ spans every mask, so a file named by two masks
      // stays at its first place only.
      if (IsArchive(path) || !seen_.insert(path).second) continue;
      files_.push_back(path);
    }
  }

  // A path equal to the archive's or reaching the same device and inode counts as the archive,
  // which also covers another spelling or a hard link.
  bool IsArchive(const std::string& path) const {
    if (path == archive_) return true;
    struct stat st {};
    return archiveExists_ && ::stat(path.c_str(), &st) == 0 && st.st_dev == archiveId_.st_dev &&
           st.st_ino == archiveId_.st_ino;
  }

  std::string archive_;
  bool archiveExists_ = false;
  struct stat archiveId_ {};
  std::set<std::string> seen_;
  std::vector<std::string> files_;
  std::vector<std::string> unreadable_;
};

}  // namespace

std::vector<std::string> CollectBackupFiles(const std::vector<std::string>& masks,
                                            const std::string& archiveName, std::vector<std::string>* unreadable) {
  TFileCollector collector(archiveName);
  for (const std::string& mask : masks) collector.AddMask(mask);
  if (unreadable != nullptr) *unreadable = collector.TakeUnreadable();
  return collector.TakeFiles();
}

// ---- Regular files only ----

bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  // stat follows links; a missing path or broken link gives false.
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::unique_ptr<TFileStream> OpenRegularFile(const std::string& path) {
  // Checked before opening: opening a FIFO for reading waits for a writer.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0)
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  if (!S_ISREG(before.st_mode)) throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
  auto file = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyNone);
  struct stat after {};
  // The open handle is checked again: if something else was put at the path between the stat and
  // the open, device or inode differ and the stream is refused.
  if (::fstat(file->Handle(), &after) != 0 || !S_ISREG(after.st_mode) || after.st_ino != before.st_ino ||
      after.st_dev != before.st_dev)
    throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
  return file;
}

bool RegularFileStartsWith(const std::string& path, std::string_view prefix) {
  // O_NONBLOCK keeps opening a FIFO from waiting; O_NOFOLLOW makes a symbolic link fail to open,
  // giving false.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string head(prefix.size(), '\0');
  // A file shorter than Prefix gives a short read and false; an empty Prefix is true for any
  // regular file.
  bool matches = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) && head == prefix;
  ::close(fd);
  return matches;
}

// ---- Temporary file, program folder, drives ----

std::string CreateFileIDTempFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = WithSlash(tmp && *tmp ? tmp : "/tmp") + "FIDXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp replaces the six X's in place and creates the file exclusively; only the path is
  // kept.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "";
  ::close(fd);
  return name.data();
}

std::string DefaultProgramFolder() {
  if (const char* home = std::getenv("ORISONARY_HOME"); home && *home) return WithSlash(home);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && ::access(exe.parent_path().c_str(), W_OK) == 0) return WithSlash(exe.parent_path().string());
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  // With neither XDG_DATA_HOME nor HOME set, data becomes "/.local/share".
  std::string data = xdg && *xdg ? xdg : std::string(user ? user : "") + "/.local/share";
  return WithSlash(data) + "Orisonary/";
}

bool IsRemovableDrive(const std::string& path) {
  struct stat st {};
  fs::path at = fs::absolute(path);
  // Walks up to the nearest existing ancestor, so a path not yet created is judged by the file
  // system it would be on; the root, being its own parent, ends the walk.
  while (::stat(at.c_str(), &st) != 0) {
    if (at == at.parent_path()) return false;
    at = at.parent_path();
  }
  std::error_code ec;
  // This sysfs entry is a link to the block device's folder; canonical resolves it so the parent
  // disk can be checked below.
  fs::path device = fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                      std::to_string(minor(st.st_dev)),
                                  ec);
  if (ec) return false;
  // A partition has no "removable" of its own; its disk (the parent) has.
  for (const fs::path& candidate : {device / "removable", device.parent_path() / "removable"}) {
    std::ifstream in(candidate);
    char flag = 0;
    // Only the first non-blank character counts: '1' means removable, and any other readable value
    // ends the search with false.
    if (in >> flag) return flag == '1';
  }
  return false;
}

// ---- Folders of a restored file ----

TFolderResult EnsureFolders(const std::string& base, const std::vector<std::string>& folders,
                            std::vector<std::string>* created) {
  std::error_code ec;
  if (!base.empty()) fs::create_directories(base, ec);
  // Errors from create_directories are ignored; this open decides. An empty base means the current
  // folder, and Created paths then start at the first folder.
  int fd = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return TFolderResult::Missing;
  std::string path = base.empty() ? "" : WithSlash(base);
  for (const std::string& folder : folders) {
    path += folder;
    // Each step opens relative to its parent's descriptor, so renaming folders above cannot
    // redirect it.
    int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing entry is created; if mkdirat fails, next stays negative and the step fails
    // below.
    if (next < 0 && errno == ENOENT && ::mkdirat(fd, folder.c_str(), 0755) == 0) {
      // Example: base "/r" and folders {"a","b"} with only a existing records "/r/a/b".
      if (created != nullptr) created->push_back(path);
      next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    path += '/';
    if (next < 0) {
      struct stat st {};
      // Checking without following tells a link apart from a missing entry or a non-folder.
      bool link = ::fstatat(fd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      ::close(fd);
      return link ? TFolderResult::Unsafe : TFolderResult::Missing;
    }
    ::close(fd);
    // Only one descriptor is held at a time; the parent is closed once the child is open.
    fd = next;
  }
  ::close(fd);
  return TFolderResult::Ok;
}

}  // namespace orisonary
