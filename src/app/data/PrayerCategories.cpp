/*
 * Builds the prayer categories table from the tab-separated text in the program's resources and
 * writes it into a folder only when no table is there or the one there is empty.
 * ShippedPrayerCategories parses and checks the rows. WriteShippedPrayerCategories writes them
 * through WriteTable into a private temporary folder, syncs the file, renames it onto the target
 * and then syncs the folder. The temporary folder is removed on every path that leaves it behind.
 */
#include "app/data/PrayerCategories.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "controls/ProgramResources.h"
#include "dbf/DbfTable.h"
#include "platform/Exceptions.h"
#include "platform/Fields.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

// Tabs split the line into tab count plus one parts, and empty parts are kept; e.g. "a\t\tb" gives
// "a", "" and "b".
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    parts.push_back(line.substr(start, tab - start));
  parts.push_back(line.substr(start));
  return parts;
}

// A whole-table probe: true when Name is a table the engine opens and finds
// no record in, deleted records counted; false when it holds records or is
// not a table at all.
bool IsEmptyTable(const std::string& name) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(name, ec);
  if (ec) return false;
  // A zero-length file counts as empty without being opened.
  if (size == 0) return true;
  try {
    TDbfTable probe;
    probe.SetTableName(name);
    probe.ReadOnly = true;
    probe.SetShowDeleted(true);
    probe.Open();
    const bool empty = !probe.HasRecords();
    probe.Close();
    return empty;
  } catch (const std::exception&) {
    // Opening fails on a file that is not a table, which lands here.
    return false;
  }
}

void SyncFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EWriteError("Cannot write " + name + ": " + std::strerror(errno));
  const int rc = ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw EWriteError("Cannot write " + name + ": " + std::strerror(err));
}

void WriteTable(const std::string& folder, const std::vector<TPrayerCategoryRow>& rows) {
  TDbfTable table;
  table.SetFilePath(folder);
  table.SetTableName(kPrayerCategoriesFile);
  table.TableLevel = 4;
  // The names FieldByName sets below must be among these field definitions.
  for (const TFieldDescription& f : kPrayerCategoryFields) table.FieldDefs().Add(f.Name, f.Type, f.Size, false);
  table.CreateTable();
  table.Open();
  for (const TPrayerCategoryRow& row : rows) {
    table.Append();
    table.FieldByName("LORD_TRES")->SetAsString(row.Tres);
    table.FieldByName("LORD_KJ")->SetAsString(row.Kj);
    table.FieldByName("LORD_NLT")->SetAsString(row.Nlt);
    table.FieldByName("LORD_NIV")->SetAsString(row.Niv);
    table.FieldByName("PRAY_CAT")->SetAsString(row.Cat);
    table.FieldByName("MY_ORDER")->SetAsInteger(row.Order);
    table.Post();
  }
  table.Close();
}

}  // namespace

// Lines that are blank or start with '#' are skipped. Every other line needs six non-empty parts:
// order, KJ, TRES, NIV, NLT (each at most 70 bytes) and category (at most 35). The file must yield
// exactly eleven rows.
std::vector<TPrayerCategoryRow> ShippedPrayerCategories() {
  const std::optional<std::string> text = ReadProgramResource(":/categories/prayer-categories.txt");
  if (!text) throw Exception("The program's prayer categories are missing from its resources");
  std::vector<TPrayerCategoryRow> rows;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitTabs(line);
    const auto fits = [](const std::string& s, size_t width) { return !s.empty() && s.size() <= width; };
    // f always holds at least one part, so f[0] exists. atoi gives 0 for a non-number, which fails
    // the order check because the first row must be 1, the second 2, and so on.
    TPrayerCategoryRow row{std::atoi(f[0].c_str()), {}, {}, {}, {}, {}};
    if (f.size() != 6 || row.Order != static_cast<int>(rows.size()) + 1 || !fits(f[1], 70) || !fits(f[2], 70) ||
        !fits(f[3], 70) || !fits(f[4], 70) || !fits(f[5], 35))
      throw Exception("The program's prayer categories are damaged at: " + line);
    row.Kj = f[1];
    row.Tres = f[2];
    row.Niv = f[3];
    row.Nlt = f[4];
    row.Cat = f[5];
    rows.push_back(std::move(row));
  }
  if (rows.size() != 11) throw Exception("The program's prayer categories do not hold eleven rows");
  return rows;
}

// Returns false and leaves the target alone when it holds records, is not a table, or was created
// meanwhile; returns true once the shipped table is in place.
bool WriteShippedPrayerCategories(const std::string& folder) {
  const std::string target = FindFileNoCase(folder, kPrayerCategoriesFile);
  std::error_code ec;
  // symlink_status counts a link as existing even when it points nowhere.
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(target, ec));
  if (exists && !IsEmptyTable(target)) return false;

  const std::vector<TPrayerCategoryRow> rows = ShippedPrayerCategories();
  // A private folder beside the target: same file system, so the rename is
  // atomic, and no name another process could be writing.
  std::string tempDir = folder + ".categories-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; e.g. folder "/home/u/db" gives "/home/u/db.categories-"
  // plus six characters.
  if (!::mkdtemp(tempDir.data())) throw EFCreateError("Cannot create a folder in " + folder + ": " + std::strerror(errno));
  tempDir += "/";
  const std::string written = tempDir + kPrayerCategoriesFile;
  try {
    WriteTable(tempDir, rows);
    SyncFile(written);
    // A missing table is never made to replace one that another copy of
    // the program wrote meanwhile; an empty one is replaced.
    const unsigned flags = exists ? 0 : RENAME_NOREPLACE;
    // With RENAME_NOREPLACE, a target made by another process after the check fails with EEXIST,
    // which is reported as false.
    if (::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
      if (errno != EEXIST) throw EWriteError("Cannot write " + target + ": " + std::strerror(errno));
      std::filesystem::remove_all(tempDir, ec);
      return false;
    }
    // Syncing the folder makes the rename itself durable.
    SyncFile(folder);
  } catch (...) {
    std::filesystem::remove_all(tempDir, ec);
    throw;
  }
  std::filesystem::remove_all(tempDir, ec);
  return true;
}

}  // namespace orisonary
