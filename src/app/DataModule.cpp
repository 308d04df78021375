// The data module's components, its creation (the tables pointed at their
// files and loaded) and its destruction (the memory tables saved).
#include "app/DataModule.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/Application.h"
#include "app/PrayerItem.h"
#include "platform/ProgramFolder.h"
#include "store/vyrCompress.h"

namespace orisonary {

namespace {

// The verse library: up to three categories, the reference and one text per
// translation.
constexpr TFieldDescription kVerseFields[] = {
    {"CATEGORY", ftString, 45}, {"CATEGORY2", ftString, 45}, {"CATEGORY3", ftString, 45},
    {"BOOK", ftString, 14},     {"REFERENCE", ftString, 20}, {"NIV", ftMemo, 0},
    {"NLT", ftMemo, 0},         {"KJV", ftMemo, 0},          {"USERCHOICE", ftMemo, 0}};

constexpr TFieldDescription kVerseCategoryFields[] = {{"VERSECAT", ftString, 20}};

// One row per prayer category: the category phrased after the Lord's Prayer
// in four Bible versions, a descriptive reminder and the category number.
constexpr TFieldDescription kPrayerCategoryFields[] = {
    {"LORD_TRES", ftString, 70}, {"LORD_KJ", ftString, 70},  {"LORD_NLT", ftString, 70},
    {"LORD_NIV", ftString, 70},  {"PRAY_CAT", ftString, 35}, {"MY_ORDER", ftSmallint, 0}};

template <size_t N>
void AddFieldDefs(TFieldDefs& defs, const TFieldDescription (&fields)[N]) {
  defs.Clear();
  for (const TFieldDescription& f : fields) defs.Add(f.Name, f.Type, f.Size, false);
}

bool FileExists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

// The settings the three memory tables share.
void SetUpMemTable(TvyrMemTable& table, TvyrCustomStreamFormat& format) {
  table.AttachedAutoRefresh = true;
  table.SetAttachMaxCount(1);
  table.AutoReposition = true;
  table.PersistentBackup = false;
  table.ProgressFlags = (1u << mtpcLoad) | (1u << mtpcSave) | (1u << mtpcCopy);
  table.SetFilterOptions(0);
  table.Store().SetLocaleID(1024);  // the user's default: language 0, sub-language 1, sort 0
  table.PersistentFormat = &format;
}

// data/ in the program's folder, found without regard to case; made when
// missing, so that a first start in a new folder can create its files.
std::string DataFolder() {
  std::string dir = FindFileNoCase(ProgramFolder(), "data") + "/";
  ForceFolders(dir, 0700);
  return dir;
}

}  // namespace

// Both formats keep the component's defaults: save in the current index's
// order; data, non-visible fields, blobs, field and index definitions saved
// and loaded; filter, range and master-detail link ignored on save; field
// kinds saved; load from the stream's start; a 16384-byte buffer.
TDataModule1::TDataModule1() {
  SetUpTablePrayers();
  SetUpVerseTables();
  SetUpTablePrayerCategory();
  DataSourcePrayers.SetDataSet(&TablePrayers);
  DataSourceVerseCat.SetDataSet(&TableVerseCategory);
  DataSourcePrayerCat.SetDataSet(&TablePrayerCategory);
  DataSourceCatagoriesForVerses.SetDataSet(&TableCategoriesForVerses);
}

TDataModule1::~TDataModule1() {
  try {
    DataModuleDestroy();
  } catch (...) {
    // The owner that wants the error calls DataModuleDestroy itself; here
    // the files are as the failed save left them, whole.
  }
  // A table left open must not save itself while it is destroyed.
  TablePrayers.Persistent = false;
  TableVerseCategory.Persistent = false;
  TableCategoriesForVerses.Persistent = false;
}

void TDataModule1::SetUpTablePrayers() {
  SetUpMemTable(TablePrayers, vyrBinaryStreamFormat1);
  TablePrayers.SortFields = "PRIORITY";  // kept with the component, never used
  TablePrayers.OnFilterRecord = [this](TDataSet& d, bool& accept) { TablePrayersFilterRecord(d, accept); };
  TablePrayers.AfterScroll = [this](TDataSet& d) { TablePrayersAfterScroll(d); };
  TablePrayers.AfterPost = [this](TDataSet& d) { TablePrayersAfterPost(d); };
  TablePrayers.OnCompressBlobStream = [this](TvyrCustomMemTable& d, TStream& s, TStream& t) {
    TablePrayersCompressBlobStream(d, s, t);
  };
  TablePrayers.OnDecompressBlobStream = [this](TvyrCustomMemTable& d, TStream& s, TStream& t) {
    TablePrayersDecompressBlobStream(d, s, t);
  };
  vyrBinaryStreamFormat1.OnCompress = [this](TvyrCustomMemTable& d, TStream& s, TStream& t) {
    vyrBinaryStreamFormat1Compress(d, s, t);
  };
  vyrBinaryStreamFormat1.OnDeCompress = [this](TvyrCustomMemTable& d, TStream& s, TStream& t) {
    vyrBinaryStreamFormat1DeCompress(d, s, t);
  };
}

void TDataModule1::SetUpVerseTables() {
  SetUpMemTable(TableVerseCategory, vyrBinaryStreamFormat2);
  TableVerseCategory.Persistent = true;
  AddFieldDefs(TableVerseCategory.FieldDefs(), kVerseFields);
  TableVerseCategory.IndexDefs().Add("IndexRef", "Reference", 0);
  TableVerseCategory.OnFilterRecord = [this](TDataSet& d, bool& accept) {
    TableVerseCategoryFilterRecord(d, accept);
  };

  SetUpMemTable(TableCategoriesForVerses, vyrBinaryStreamFormat2);
  TableCategoriesForVerses.Persistent = true;
  AddFieldDefs(TableCategoriesForVerses.FieldDefs(), kVerseCategoryFields);
  // Filtered with neither handler nor text: every record passes.
  TableCategoriesForVerses.SetFiltered(true);
  TableCategoriesForVerses.SortOptions = mtcoCaseInsensitive;
}

void TDataModule1::SetUpTablePrayerCategory() {
  TablePrayerCategory.SetTableName("Prayer Categories.DBF");
  TablePrayerCategory.OpenMode = omAutoCreate;
  TablePrayerCategory.ReadOnly = true;
  // The fields a missing table is created with.
  AddFieldDefs(TablePrayerCategory.FieldDefs(), kPrayerCategoryFields);
}

void TDataModule1::DefinePrayerItemFields() {
  AddFieldDefs(TablePrayers.FieldDefs(), kPrayerItemFields);
  TablePrayers.IndexDefs().Clear();
  TablePrayers.CreateTable();
}

void TDataModule1::OpenPersistent(TvyrMemTable& table, const std::string& file, const std::string& indexName,
                                  bool& loaded) {
  table.PersistentFile = file;
  table.Open();
  loaded = true;
  table.SetIndexName(indexName);
}

void TDataModule1::DataModule1Create() {
  const std::string dir = DataFolder();
  Application().HelpFile = ProgramFolder() + "Orisonary.Hlp";
  OpenPersistent(TableVerseCategory, FindFileNoCase(dir, "BibleVerses.bin"), "IndexRef", verses_loaded_);
  OpenPersistent(TableCategoriesForVerses, FindFileNoCase(dir, "CatForVerses.bin"), "VerseCatNdx",
                 verse_categories_loaded_);

  TablePrayerCategory.SetFilePath(dir);
  TablePrayerCategory.Open();

  TablePrayers.PersistentFile = FindFileNoCase(dir, "journal.bin");
  TablePrayers.Persistent = true;
  DefinePrayerItemFields();
  if (FileExists(TablePrayers.PersistentFile)) {
    // Opens the table as it loads. A load that fails leaves the table closed
    // (nothing can be entered that would not be saved) and journal_loaded_
    // false, so that destruction keeps the file.
    TablePrayers.LoadFromFileWithFormat(TablePrayers.PersistentFile, &vyrBinaryStreamFormat1);
  } else {
    TablePrayers.Open();
  }
  journal_loaded_ = true;
  DefineSortIndexes();
  TablePrayers.Refresh();
}

void TDataModule1::DefineSortIndexes() {
  const std::pair<const char*, const char*> indexes[] = {{"LORDS_ORD_INDEX", "LORDS_ORD"},
                                                         {"DATE_LAST_INDEX", "DATE_LAST"}};
  for (const auto& [name, fields] : indexes)
    if (TablePrayers.IndexDefs().IndexOf(name) < 0) TablePrayers.AddIndex(name, fields, 0);
}

void TDataModule1::SaveAndClose(TvyrMemTable& table, TvyrCustomStreamFormat& format, bool loaded,
                                std::exception_ptr& failure) {
  auto remember = [&failure] {
    if (!failure) failure = std::current_exception();
  };
  if (!table.Active()) return;
  // A pending edit goes into the file; one that cannot be posted costs
  // only itself, not the table.
  try {
    table.CheckBrowseMode();
  } catch (...) {
    remember();
    table.Cancel();
  }
  table.SetFiltered(false);
  table.Persistent = false;  // closing must not save a second time
  if (!loaded) return;       // never write over a file that was not read
  try {
    table.SaveToFileWithFormat(table.PersistentFile, &format);
    Application().ProcessMessages();
    table.Close();
  } catch (...) {
    remember();
  }
}

// Each table is saved even when an earlier one failed, so that one bad save
// costs no other table's changes; the first failure is raised afterwards.
void TDataModule1::DataModuleDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  std::exception_ptr failure;
  SaveAndClose(TablePrayers, vyrBinaryStreamFormat1, journal_loaded_, failure);
  SaveAndClose(TableVerseCategory, vyrBinaryStreamFormat2, verses_loaded_, failure);
  SaveAndClose(TableCategoriesForVerses, vyrBinaryStreamFormat2, verse_categories_loaded_, failure);
  if (failure) std::rethrow_exception(failure);
}

void TDataModule1::TablePrayersAfterScroll(TDataSet&) {
  if (!JournalWindow) return;
  JournalWindow->RepaintLastPrayedDate();
  JournalWindow->setverseBtns(2);
  JournalWindow->DBRichEditSelectionChange();
  JournalWindow->richcontrolsrefresh();
  if (JournalWindow->NavigatorEnabled()) JournalWindow->EnablePrayedNextButton();
}

// A post is not saved to the file: the journal is written at destruction.
void TDataModule1::TablePrayersAfterPost(TDataSet&) {}

// The four memos are held LZH-compressed in memory; the table stream holds
// their text, and journal.bin compresses the whole stream in an "@LHC"
// container.
void TDataModule1::TablePrayersCompressBlobStream(TvyrCustomMemTable&, TStream& source, TStream& dest) {
  LzhCompressBlob(source, dest);
}

void TDataModule1::TablePrayersDecompressBlobStream(TvyrCustomMemTable&, TStream& source, TStream& dest) {
  LzhDecompressBlob(source, dest);
}

void TDataModule1::vyrBinaryStreamFormat1Compress(TvyrCustomMemTable&, TStream& source, TStream& dest) {
  LzhCompressWithHeader(source, dest);
}

void TDataModule1::vyrBinaryStreamFormat1DeCompress(TvyrCustomMemTable&, TStream& source, TStream& dest) {
  LzhDecompressWithHeader(source, dest);
}

}  // namespace orisonary
