// The data module's components, its creation (the tables pointed at their
// files and loaded) and its destruction (the memory tables saved).
#include "app/data/DataModule.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/data/Application.h"
#include "app/data/PrayerCategories.h"
#include "app/data/PrayerItem.h"
#include "platform/Exceptions.h"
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
  saved_[mtJournal].Table = &TablePrayers;
  saved_[mtJournal].Format = &vyrBinaryStreamFormat1;
  saved_[mtJournal].Loaded = &journal_loaded_;
  saved_[mtJournal].Container = true;
  saved_[mtVerses].Table = &TableVerseCategory;
  saved_[mtVerses].Format = &vyrBinaryStreamFormat2;
  saved_[mtVerses].Loaded = &verses_loaded_;
  saved_[mtVerseCategories].Table = &TableCategoriesForVerses;
  saved_[mtVerseCategories].Format = &vyrBinaryStreamFormat2;
  saved_[mtVerseCategories].Loaded = &verse_categories_loaded_;
  SetUpTablePrayers();
  SetUpVerseTables();
  SetUpTablePrayerCategory();
  DataSourcePrayers.SetDataSet(&TablePrayers);
  // After every link, so that the window reads the controls as reloaded.
  DataSourcePrayers.OnDataChange = [this](TDataSource&, TField* field) {
    if (!field && scroll_pending_ && !TablePrayers.ControlsDisabled()) FollowScroll();
  };
  DataSourceVerseCat.SetDataSet(&TableVerseCategory);
  DataSourcePrayerCat.SetDataSet(&TablePrayerCategory);
  DataSourceCatagoriesForVerses.SetDataSet(&TableCategoriesForVerses);
}

TDataModule1::~TDataModule1() {
  AbandonJournalLoad();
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
  TablePrayers.AfterDelete = [this](TDataSet&) { TableChanged(mtJournal); };
  TablePrayers.AfterCancel = [this](TDataSet&) { EditCancelled(mtJournal); };
  // The four memos are held as journal.bin holds them, as their text: not
  // compressed value by value in memory. Compressing every memo took nearly
  // all of a load's processor time (at 100,000 items about nine tenths of
  // it, seconds on eight cores before the window could show the journal),
  // and each value was expanded again for every read (the editors at each
  // move, Find, every save), to spare about a fifth of the table's memory.
  // An empty memo stays apart from a null one, as it did while compressed.
  TablePrayers.KeepEmptyBlobs = true;
  vyrBinaryStreamFormat1.OnCompress = [this](TvyrCustomMemTable& d, TStream& s, TStream& t) {
    vyrBinaryStreamFormat1Compress(d, s, t);
  };
  vyrBinaryStreamFormat1.OnDeCompress = [this](TvyrCustomMemTable& d, TStream& s, TStream& t) {
    vyrBinaryStreamFormat1DeCompress(d, s, t);
  };
  // LzhDecompressWithHeader and LzhCompressWithHeader touch only their two
  // streams and take them in one pass: journal.bin is expanded while the
  // load reads it, and compressed while the save writes it.
  vyrBinaryStreamFormat1.DeCompressAlongside = true;
  vyrBinaryStreamFormat1.CompressAlongside = true;
}

void TDataModule1::SetUpVerseTables() {
  SetUpMemTable(TableVerseCategory, vyrBinaryStreamFormat2);
  TableVerseCategory.Persistent = true;
  AddFieldDefs(TableVerseCategory.FieldDefs(), kVerseFields);
  TableVerseCategory.IndexDefs().Add("IndexRef", "Reference", 0);
  TableVerseCategory.OnFilterRecord = [this](TDataSet& d, bool& accept) {
    TableVerseCategoryFilterRecord(d, accept);
  };
  TableVerseCategory.AfterPost = TableVerseCategory.AfterDelete = [this](TDataSet&) { TableChanged(mtVerses); };
  TableVerseCategory.AfterCancel = [this](TDataSet&) { EditCancelled(mtVerses); };

  SetUpMemTable(TableCategoriesForVerses, vyrBinaryStreamFormat2);
  TableCategoriesForVerses.Persistent = true;
  AddFieldDefs(TableCategoriesForVerses.FieldDefs(), kVerseCategoryFields);
  // Filtered with neither handler nor text: every record passes.
  TableCategoriesForVerses.SetFiltered(true);
  TableCategoriesForVerses.SortOptions = mtcoCaseInsensitive;
  TableCategoriesForVerses.AfterPost = TableCategoriesForVerses.AfterDelete = [this](TDataSet&) {
    TableChanged(mtVerseCategories);
  };
  TableCategoriesForVerses.AfterCancel = [this](TDataSet&) { EditCancelled(mtVerseCategories); };
}

void TDataModule1::SetUpTablePrayerCategory() {
  TablePrayerCategory.SetTableName(kPrayerCategoriesFile);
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

namespace {

// The text of a load failure: the file, the reason, and what became of it.
std::string LoadFailureText(const std::string& file, const std::exception& e) {
  std::string folder = std::filesystem::path(file).parent_path().string();
  return "The file \"" + file + "\" could not be read: " + e.what() +
         "\nIt has been left untouched, as it is, in the folder \"" + folder +
         "\". Orisonary goes on without it and will not write over it; a backup can be restored "
         "through Backup and Restore.";
}

// A table whose load failed part-way holds some of its records: it is closed
// so that nothing is shown or entered that could not be saved.
void CloseUnsaved(TvyrMemTable& table) {
  table.Persistent = false;
  try {
    table.Close();
  } catch (...) {
  }
}

}  // namespace

void TDataModule1::OpenPersistent(TvyrMemTable& table, const std::string& file, const std::string& indexName,
                                  bool& loaded) {
  table.PersistentFile = file;
  table.Persistent = true;
  try {
    table.Open();
  } catch (const std::exception& e) {
    CloseUnsaved(table);
    table.Persistent = true;
    throw ETableLoadError(LoadFailureText(file, e));
  }
  loaded = true;
  table.SetIndexName(indexName);
}

void TDataModule1::OpenVerseTables(const std::string& dir) {
  OpenPersistent(TableVerseCategory, FindFileNoCase(dir, "BibleVerses.bin"), "IndexRef", verses_loaded_);
  RememberLoaded(mtVerses);
  OpenPersistent(TableCategoriesForVerses, FindFileNoCase(dir, "CatForVerses.bin"), "VerseCatNdx",
                 verse_categories_loaded_);
  RememberLoaded(mtVerseCategories);
}

void TDataModule1::ReadJournalFile() {
  if (FileExists(TablePrayers.PersistentFile)) {
    // Opens the table as it loads. A load that fails closes the table
    // (nothing can be entered that would not be saved) and leaves
    // journal_loaded_ false, so that the file is kept.
    try {
      TablePrayers.LoadFromFileWithFormat(TablePrayers.PersistentFile, &vyrBinaryStreamFormat1);
    } catch (const std::exception& e) {
      const bool persistent = TablePrayers.Persistent;
      CloseUnsaved(TablePrayers);
      TablePrayers.Persistent = persistent;
      throw ETableLoadError(LoadFailureText(TablePrayers.PersistentFile, e));
    }
  } else {
    TablePrayers.Open();
  }
  RememberLoaded(mtJournal);
}

void TDataModule1::TakeUpJournal() {
  journal_loaded_ = true;
  DefineSortIndexes();
  TablePrayers.Refresh();
}

void TDataModule1::LoadJournal() {
  DefinePrayerItemFields();
  ReadJournalFile();
  TakeUpJournal();
}

bool TDataModule1::JournalReady() const {
  if (std::this_thread::get_id() != thread_.load())
    throw EAssertionFailed("The journal was asked for on a thread that does not own it");
  return !journal_loading_;
}

void TDataModule1::JoinJournalWorker() {
  if (journal_loader_.joinable()) journal_loader_.join();
}

std::exception_ptr TDataModule1::JoinJournalLoader() {
  JoinJournalWorker();
  journal_loading_ = false;
  // Attached in the order they were detached from.
  TablePrayers.EnableControls();
  DataSourcePrayers.SetDataSet(&TablePrayers);
  return std::exchange(journal_failure_, nullptr);
}

void TDataModule1::FinishJournalLoad() {
  if (JournalReady()) return;
  if (std::exception_ptr failure = JoinJournalLoader()) std::rethrow_exception(failure);
  TakeUpJournal();
}

void TDataModule1::AbandonJournalLoad() {
  if (journal_loading_) JoinJournalLoader();
}

void TDataModule1::WaitForJournalWorker() {
  JoinJournalWorker();
  thread_ = std::this_thread::get_id();
}

// An index added here is a change of the journal, so that its file takes it
// (and the order the user sorts by) at the next save.
void TDataModule1::DefineSortIndexes() {
  const std::pair<const char*, const char*> indexes[] = {{"LORDS_ORD_INDEX", "LORDS_ORD"},
                                                         {"DATE_LAST_INDEX", "DATE_LAST"}};
  for (const auto& [name, fields] : indexes) {
    if (TablePrayers.IndexDefs().IndexOf(name) >= 0) continue;
    TablePrayers.AddIndex(name, fields, 0);
    TableChanged(mtJournal);
  }
}

void TDataModule1::DataModule1Create(std::function<void()> journalRead) {
  const std::string dir = DataFolder();
  Application().HelpFile = ProgramFolder() + "Orisonary.Hlp";
  OpenVerseTables(dir);

  // A missing or empty category table gets the program's eleven categories
  // first. When they cannot be written the table opens as it is: an empty
  // table the engine creates, or the damage its opening reports.
  try {
    WriteShippedPrayerCategories(dir);
  } catch (const std::exception&) {
  }
  TablePrayerCategory.SetFilePath(dir);
  try {
    TablePrayerCategory.Open();
  } catch (const EAbort&) {
    // The engine stops silently on a header that describes no table; here
    // that must not look like a start with nothing wrong.
    throw ETableLoadError(LoadFailureText(FindFileNoCase(dir, kPrayerCategoriesFile),
                                          Exception("it does not describe a dBase table")));
  }

  TablePrayers.PersistentFile = FindFileNoCase(dir, "journal.bin");
  TablePrayers.Persistent = true;
  if (!journalRead) {
    LoadJournal();
    return;
  }
  DefinePrayerItemFields();
  // Detached here, attached again only after the worker was joined: no
  // control, no window step after a move, follows the table meanwhile.
  DataSourcePrayers.SetDataSet(nullptr);
  TablePrayers.DisableControls();
  journal_loading_ = true;
  journal_loader_ = std::thread([this, journalRead = std::move(journalRead)] {
    try {
      ReadJournalFile();
    } catch (...) {
      journal_failure_ = std::current_exception();
    }
    journalRead();
  });
}

void TDataModule1::ReloadTables() {
  AbandonJournalLoad();
  for (TSavedTable& saved : saved_) {
    *saved.Loaded = false;
    CloseUnsaved(*saved.Table);
    ++saved.Load;
  }
  const std::string dir = DataFolder();
  TablePrayers.PersistentFile = FindFileNoCase(dir, "journal.bin");
  std::exception_ptr failure;
  try {
    OpenVerseTables(dir);
  } catch (...) {
    failure = std::current_exception();
  }
  // The journal is taken up even when a verse file is damaged.
  try {
    TablePrayers.Persistent = true;
    LoadJournal();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- saving ----

// No table holds its memo values compressed: they are written as held.
TTableSnapshot TDataModule1::Snapshot(TSavedTable& saved) {
  return TakeTableSnapshot(*saved.Table, *saved.Format, saved.Table->PersistentFile, saved.Container);
}

std::optional<TTableSnapshot> TDataModule1::EditingSnapshot(TSavedTable& saved, bool withPending) {
  return TakeEditingTableSnapshot(*saved.Table, *saved.Format, saved.Table->PersistentFile, saved.Container,
                                  withPending);
}

void TDataModule1::RememberLoaded(int table) {
  TSavedTable& saved = saved_[static_cast<size_t>(table)];
  ++saved.Load;
  saved.Changes = saved.SavedChanges = 0;
  saved.SavedDigest.reset();
  saved.SavedPending.reset();
  saved.PendingTaken = false;
  // A missing file is written at the first save, changed or not.
  if (FileExists(saved.Table->PersistentFile) && saved.Table->Active()) {
    TTableSnapshot snapshot = Snapshot(saved);
    saved.SavedDigest = SnapshotDigest(snapshot);
  }
}

void TDataModule1::TableChanged(int table) {
  ++saved_[static_cast<size_t>(table)].Changes;
  if (OnTablesChanged) OnTablesChanged();
}

// The file may hold the edit just cancelled, or be about to: it is written
// again without.
void TDataModule1::EditCancelled(int table) {
  if (saved_[static_cast<size_t>(table)].PendingTaken) TableChanged(table);
}

std::string TDataModule1::JournalNotOpenText() const {
  return "The journal is not open: its file \"" + TablePrayers.PersistentFile +
         "\" could not be read when Orisonary started, and has been left as it was. "
         "This command needs the journal and does nothing.";
}

bool TDataModule1::TableHasUnsavedChanges(int table) const {
  const TSavedTable& saved = saved_.at(static_cast<size_t>(table));
  return *saved.Loaded && saved.Table->Active() && (saved.Changes != saved.SavedChanges || !saved.SavedDigest);
}

bool TDataModule1::HasUnsavedChanges() const {
  for (size_t i = 0; i < saved_.size(); ++i)
    if (TableHasUnsavedChanges(static_cast<int>(i))) return true;
  return false;
}

bool TDataModule1::EditPending() const {
  for (const TSavedTable& saved : saved_)
    if (*saved.Loaded && saved.Table->Active() && saved.Table->State() != dsBrowse) return true;
  return false;
}

void TDataModule1::PostPendingEdits() {
  std::exception_ptr failure;
  for (TSavedTable& saved : saved_) {
    TvyrMemTable& table = *saved.Table;
    if (!*saved.Loaded || !table.Active() || table.State() == dsBrowse) continue;
    // An edit that cannot be posted costs only itself, not the table.
    try {
      table.CheckBrowseMode();
    } catch (...) {
      if (!failure) failure = std::current_exception();
      table.Cancel();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::vector<TTableSave> TDataModule1::TakeChangedSnapshots(TPendingEdit pending) {
  std::vector<TTableSave> saves;
  for (size_t i = 0; i < saved_.size(); ++i) {
    TSavedTable& saved = saved_[i];
    TvyrMemTable& table = *saved.Table;
    if (!*saved.Loaded || !table.Active()) continue;
    const bool changed = saved.Changes != saved.SavedChanges || !saved.SavedDigest;
    TTableSave save{static_cast<int>(i), saved.Load, saved.Changes, {}, saved.SavedDigest, 0, {}};
    if (table.State() == dsBrowse) {
      if (!changed) continue;
      save.Snapshot = Snapshot(saved);
    } else {
      if (!changed && pending == peLeftOut) continue;
      std::optional<TTableSnapshot> snapshot;
      if (pending == peTakenIn) {
        // A window's edit that cannot be written as it stands (a date half
        // typed) leaves the record being edited out.
        try {
          snapshot = EditingSnapshot(saved, true);
        } catch (const std::exception&) {
          if (!changed) continue;
        }
      }
      if (!snapshot) snapshot = EditingSnapshot(saved, false);
      if (!snapshot) continue;
      if (!changed && snapshot->PendingDigest == saved.SavedPending) continue;
      save.Pending = snapshot->PendingDigest;
      saved.PendingTaken = saved.PendingTaken || save.Pending;
      save.Snapshot = std::move(*snapshot);
    }
    saves.push_back(std::move(save));
  }
  return saves;
}

bool TDataModule1::SavesHoldEveryChange(const std::vector<TTableSave>& saves) const {
  for (size_t i = 0; i < saved_.size(); ++i) {
    if (!TableHasUnsavedChanges(static_cast<int>(i))) continue;
    const TSavedTable& saved = saved_[i];
    const bool held = std::any_of(saves.begin(), saves.end(), [&](const TTableSave& save) {
      return save.Table == static_cast<int>(i) && save.Load == saved.Load && save.Changes == saved.Changes &&
             !save.Pending;
    });
    if (!held) return false;
  }
  return true;
}

void TDataModule1::TableSaved(const TTableSave& save) {
  TSavedTable& saved = saved_[static_cast<size_t>(save.Table)];
  // A reload since the snapshot was taken makes it stale.
  if (save.Load != saved.Load) return;
  if (save.Changes >= saved.SavedChanges) {
    saved.SavedChanges = save.Changes;
    saved.SavedDigest = save.Digest;
    saved.SavedPending = save.Pending;
    if (!save.Pending) saved.PendingTaken = false;
  }
}

void WriteTableSave(TTableSave& save, TSaveProgress* progress) {
  save.Digest = SnapshotDigest(save.Snapshot);
  if (save.Digest != save.FileDigest)
    WriteTableSnapshot(save.Snapshot, {}, progress);
  else if (progress)
    progress->Written += save.Snapshot.RecordCount;
}

std::vector<TSaveFailure> TDataModule1::SaveChangedTables(const TSaveRunner& run) {
  std::vector<TSaveFailure> failures;
  std::exception_ptr postFailure;
  try {
    PostPendingEdits();
  } catch (...) {
    postFailure = std::current_exception();
  }
  std::vector<TTableSave> saves = TakeChangedSnapshots();
  TSaveProgress progress;
  for (const TTableSave& save : saves) progress.Total += save.Snapshot.RecordCount;
  std::vector<char> written(saves.size(), false);
  const auto write = [&] {
    for (size_t i = 0; i < saves.size(); ++i) {
      try {
        WriteTableSave(saves[i], &progress);
        written[i] = true;
      } catch (const std::exception& e) {
        failures.push_back({std::move(saves[i]), e.what()});
      }
    }
  };
  if (run && !saves.empty())
    run(write, progress);
  else
    write();
  for (size_t i = 0; i < saves.size(); ++i)
    if (written[i]) TableSaved(saves[i]);
  if (postFailure) std::rethrow_exception(postFailure);
  return failures;
}

void TDataModule1::DiscardChanges(int table) { *saved_[static_cast<size_t>(table)].Loaded = false; }

const std::string& TDataModule1::FileOf(int table) const {
  return saved_[static_cast<size_t>(table)].Table->PersistentFile;
}

void TDataModule1::CloseSaved(TSavedTable& saved) {
  TvyrMemTable& table = *saved.Table;
  if (!table.Active()) return;
  table.SetFiltered(false);
  table.Persistent = false;  // closing must not save a second time
  if (!*saved.Loaded) return;
  Application().ProcessMessages();
  table.Close();
}

// Each table is saved even when an earlier one failed, so that one bad save
// costs no other table's changes; the first failure is raised afterwards,
// and a table that could not be saved stays open.
void TDataModule1::DataModuleDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // A load still running is not taken up: the journal is not saved.
  AbandonJournalLoad();
  std::exception_ptr failure;
  std::vector<TSaveFailure> failures;
  try {
    failures = SaveChangedTables();
  } catch (...) {
    failure = std::current_exception();
  }
  for (const TSaveFailure& f : failures) {
    if (!failure) failure = std::make_exception_ptr(EWriteError(f.Reason));
    *saved_[static_cast<size_t>(f.Save.Table)].Loaded = false;
  }
  for (TSavedTable& saved : saved_) CloseSaved(saved);
  if (failure) std::rethrow_exception(failure);
}

// While the controls are detached (a walk over the journal: Find, the due
// pass, a report) nothing shows the moves, and the window's work for each
// would make the walk slow: the window follows once, for the record the
// table is on when the controls are attached again.
void TDataModule1::TablePrayersAfterScroll(TDataSet& dataSet) {
  if (!JournalWindow) return;
  if (dataSet.ControlsDisabled()) {
    scroll_pending_ = true;
    return;
  }
  FollowScroll();
}

void TDataModule1::FollowScroll() {
  scroll_pending_ = false;
  if (!JournalWindow) return;
  JournalWindow->RepaintLastPrayedDate();
  JournalWindow->setverseBtns(2);
  JournalWindow->DBRichEditSelectionChange();
  JournalWindow->richcontrolsrefresh();
  if (JournalWindow->NavigatorEnabled()) JournalWindow->EnablePrayedNextButton();
}

// A post counts as a change; the running program saves it soon after.
void TDataModule1::TablePrayersAfterPost(TDataSet&) { TableChanged(mtJournal); }

// The table stream holds the memos' text, and journal.bin compresses the
// whole stream in an "@LHC" container.
void TDataModule1::vyrBinaryStreamFormat1Compress(TvyrCustomMemTable&, TStream& source, TStream& dest) {
  LzhCompressWithHeader(source, dest);
}

void TDataModule1::vyrBinaryStreamFormat1DeCompress(TvyrCustomMemTable&, TStream& source, TStream& dest) {
  LzhDecompressWithHeader(source, dest);
}

}  // namespace orisonary
