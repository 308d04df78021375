// Saving and loading a memory table through a stream format, to and from
// streams and files, and persistent tables.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/Fields.h"
#include "platform/Finally.h"
#include "platform/SafeFile.h"
#include "platform/Streams.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

bool FileExists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

// Two names of one file, as far as the names tell.
bool SameFileName(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  auto ca = std::filesystem::weakly_canonical(a, ec1);
  auto cb = std::filesystem::weakly_canonical(b, ec2);
  return (ec1 || ec2) ? a == b : ca == cb;
}

// The name with its extension (from the last dot of the last component)
// replaced by Ext, which carries its own dot.
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

// Keeps the file's present contents under BackupName, replacing an older
// backup. A failure here costs no data: the file itself is only replaced
// afterwards, by a rename.
void KeepBackup(const std::string& fileName, const std::string& backupName) {
  if (!FileExists(fileName)) return;
  ::unlink(backupName.c_str());
  if (::link(fileName.c_str(), backupName.c_str()) == 0) return;
  try {
    TMemoryStream old;
    old.LoadFromFile(fileName);
    SafeWriteFile(backupName, old.Bytes());
  } catch (const Exception&) {
    // As a failed rename of the backup: ignored.
  }
}

}  // namespace

// ---- streams ----

void TvyrCustomMemTable::SaveToStreamWithFormat(TStream& stream, TvyrCustomStreamFormat* format) {
  if (!format) throw EMemTableError(vyrtext::NoFormat);
  format->SetStream(&stream);
  format->ClearWorkStream();
  Finally(
      [&] {
        format->BeforeSave(*this);
        Finally([&] { format->Save(*this); }, [&] { format->AfterSave(*this); });
      },
      [&] {
        format->SetStream(nullptr);
        format->ClearWorkStream();
      });
}

void TvyrCustomMemTable::LoadFromStreamWithFormat(TStream& stream, TvyrCustomStreamFormat* format) {
  if (!format) throw EMemTableError(vyrtext::NoFormat);
  format->SetStream(&stream);
  format->ClearWorkStream();
  Finally(
      [&] {
        Finally(
            [&] {
              try {
                format->BeforeLoad(*this);
                format->Load(*this);
              } catch (...) {
                // A table stream expanded alongside the load may have been
                // read before its expansion failed: that failure is the
                // cause of whatever the reading met.
                format->FinishWorkStream();
                throw;
              }
            },
            [&] { format->AfterLoad(*this); });
      },
      [&] {
        format->SetStream(nullptr);
        format->ClearWorkStream();
      });
}

void TvyrCustomMemTable::SaveToStream(TStream& stream) {
  TvyrBinaryStreamFormat format;
  SaveToStreamWithFormat(stream, &format);
}

void TvyrCustomMemTable::LoadFromStream(TStream& stream) {
  TvyrBinaryStreamFormat format;
  LoadFromStreamWithFormat(stream, &format);
}

// ---- files ----

namespace {

// Writes the table into a temporary file beside FileName and renames it over
// FileName; with a backup name, the old contents are kept under it first.
void SaveThroughTemporaryFile(TvyrCustomMemTable& table, const std::string& fileName,
                              TvyrCustomStreamFormat& format, const std::string& backupName) {
  TSafeFileWriter writer(fileName, ".$$$");
  if ((format.sfAppend & sfSaveAppend) && FileExists(fileName)) {
    TFileStream old(fileName, fmOpenRead | fmShareDenyWrite);
    writer.Stream().CopyFrom(old, 0);
  }
  if (table.OnSave) table.OnSave(table, mtstFile, &writer.Stream());
  table.SaveToStreamWithFormat(writer.Stream(), &format);
  if (!backupName.empty()) KeepBackup(fileName, backupName);
  writer.Commit();
}

}  // namespace

void TvyrCustomMemTable::SaveToFileWithFormat(const std::string& fileName, TvyrCustomStreamFormat* format) {
  CheckActive();
  if (!format) throw EMemTableError(vyrtext::NoFormat);
  if (!load_failed_file_.empty() && SameFileName(load_failed_file_, fileName))
    throw EMemTableError(FormatText(vyrtext::LoadFailedNoSave, {fileName}));
  SaveThroughTemporaryFile(*this, fileName, *format, "");
}

void TvyrCustomMemTable::LoadFromFileWithFormat(const std::string& fileName, TvyrCustomStreamFormat* format) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  if (!format) throw EMemTableError(vyrtext::NoFormat);
  if (OnLoad) OnLoad(*this, mtstFile, &file);
  try {
    LoadFromStreamWithFormat(file, format);
  } catch (...) {
    // What was read may be a part of the file: never write it back over it.
    load_failed_file_ = fileName;
    throw;
  }
  if (!load_failed_file_.empty() && SameFileName(load_failed_file_, fileName)) load_failed_file_.clear();
}

void TvyrCustomMemTable::SaveToFile(const std::string& fileName) {
  TvyrBinaryStreamFormat format;
  SaveToFileWithFormat(fileName, &format);
}

void TvyrCustomMemTable::LoadFromFile(const std::string& fileName) {
  TvyrBinaryStreamFormat format;
  LoadFromFileWithFormat(fileName, &format);
}

// ---- persistent tables ----

void TvyrCustomMemTable::SetActive(bool value) {
  if (value && activation_held_back_) return;
  if (!value && Active()) SavePersistent();
  TDataSet::SetActive(value);
}

// The file is replaced only by a rename of the finished temporary file, so
// a save that fails leaves it as it was (and the table open).
void TvyrCustomMemTable::SavePersistent() {
  if (!Active() || persistent_saved_ || (ComponentState() & csDesigning) || !Persistent || PersistentFile.empty() ||
      !PersistentFormat)
    return;
  if (!load_failed_file_.empty() && SameFileName(load_failed_file_, PersistentFile))
    throw EMemTableError(FormatText(vyrtext::LoadFailedNoSave, {PersistentFile}));
  std::string backup = PersistentBackup ? ChangeFileExt(PersistentFile, PersistentBackupExt) : std::string();
  if (backup == PersistentFile) backup.clear();
  SaveThroughTemporaryFile(*this, PersistentFile, *PersistentFormat, backup);
  persistent_saved_ = true;
}

void TvyrCustomMemTable::LoadPersistent() {
  persistent_saved_ = false;
  if (!Persistent || PersistentFile.empty() || !FileExists(PersistentFile)) return;
  Persistent = false;
  Finally(
      [&] {
        LoadFromFileWithFormat(PersistentFile, PersistentFormat);
        First();
      },
      [&] { Persistent = true; });
  persistent_saved_ = false;
}

// ---- what the formats use ----

void TvyrCustomMemTable::CalculateFields(TvyrRecord* record) {
  ClearCalcFields(reinterpret_cast<TRecordBuffer>(record));
  GetCalcFields(reinterpret_cast<TRecordBuffer>(record));
}

TField& TvyrCustomMemTable::AddStoredField(std::unique_ptr<TField> field) { return *Fields().Add(std::move(field)); }

}  // namespace orisonary
