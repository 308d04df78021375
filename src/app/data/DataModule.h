// TDataModule1: the data of the journal. It owns the prayer items
// (TablePrayers, journal.bin), the verse library (TableVerseCategory,
// BibleVerses.bin), the verse category list (TableCategoriesForVerses,
// CatForVerses.bin) and the prayer categories (TablePrayerCategory,
// "Prayer Categories.DBF", read-only), the data sources the data-aware
// controls follow, and the two stream formats the memory tables are saved
// with. The files live in data/ of the program's folder.
//
// Life: the constructor only sets the components up. DataModule1Create
// points the tables at their files and loads them; DataModuleDestroy saves
// the three memory tables. The owner calls both and reports what they
// raise; the destructor runs DataModuleDestroy when the owner has not, and
// then swallows its errors (the files stay as they were: every save goes
// through a temporary file).
//
// Saving while the program runs: every post and delete of the three memory
// tables counts as a change and is announced through OnTablesChanged. The
// running program (TAutoSave) then takes snapshots of the changed tables
// (TakeChangedSnapshots, on this thread), writes them elsewhere
// (WriteTableSave) and reports each one that reached its file (TableSaved).
// A record being edited holds back nothing: a table being edited is saved
// with its posted records, and, when asked (the user paused), with the
// record being edited as a post would store it, the windows' edits
// included, without posting it or disturbing the edit. A file that holds
// such a record holds more than the table once the edit is cancelled:
// the cancel then counts as a change.
// A snapshot that holds what the file already holds is not written: the
// writer tells it by its digest, off this thread. The exit save (SaveChangedTables)
// writes what is left and returns what it could not write, so that the
// program can ask the user what to do with it.
//
// Data safety: a table whose file failed to load, or whose load never ran
// because creation stopped earlier, is never saved, so a damaged or unread
// file is never replaced by what little is in memory; a load that fails
// part-way closes the table, so that nothing is shown or entered that
// could not be saved. After files were restored under the loaded tables,
// ReloadTables takes them up, or ForgetLoadedTables keeps any table from
// being written over them.
//
// The record filters read the state the windows set here: the main window's
// filters, the report set-up window and the verse library's category list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dbf/DbfTable.h"
#include "platform/DataSource.h"
#include "platform/DateTime.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"
#include "store/vyrTableSnapshot.h"

namespace orisonary {

// What the main window does when the journal moves to another record; the
// main window implements it and hands itself to the data module.
class TJournalWindow {
 public:
  virtual ~TJournalWindow() = default;
  // The last-prayed date editor repaints.
  virtual void RepaintLastPrayedDate() = 0;
  // Shows or hides the list and sets the verse buttons (the program uses mode 2).
  virtual void setverseBtns(int mode) = 0;
  // The formatting controls take the attributes of the active editor's selection.
  virtual void DBRichEditSelectionChange() = 0;
  virtual void richcontrolsrefresh() = 0;
  virtual bool NavigatorEnabled() = 0;
  // Enables "Prayed Item (next)".
  virtual void EnablePrayedNextButton() = 0;
};

// A memory table's file that could not be read. The text names the file,
// gives the reason, and says that the file was left as it is.
class ETableLoadError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// The memory tables a save concerns, by number.
enum TMemoryTableNo { mtJournal = 0, mtVerses = 1, mtVerseCategories = 2 };

// One table's save: which table, the number of changes it holds, and what
// is written.
struct TTableSave {
  int Table = mtJournal;
  uint64_t Load = 0;  // which load of the table the snapshot was taken from
  uint64_t Changes = 0;
  TTableSnapshot Snapshot;
  // The digest of what the file held when the snapshot was taken, when
  // known; the snapshot's own, once WriteTableSave has run.
  std::optional<uint64_t> FileDigest;
  uint64_t Digest = 0;
  // The record being edited that the snapshot holds, told by its bytes
  // (TTableSnapshot::PendingDigest); none when it holds none.
  std::optional<uint64_t> Pending;
};

// Writes Save's snapshot to its file unless the snapshot holds what the
// file holds; on any thread. Counts its records in Progress when given
// (also when nothing needed writing). Raises what WriteTableSnapshot raises.
void WriteTableSave(TTableSave& save, TSaveProgress* progress = nullptr);

// Runs Write (the writing of the snapshots a save took) on a thread of its
// choosing and returns once it has ended, raising what it raised; Progress
// counts the records Write hands on.
using TSaveRunner = std::function<void(const std::function<void()>& write, const TSaveProgress& progress)>;

// A save that did not reach its file, and why.
struct TSaveFailure {
  TTableSave Save;
  std::string Reason;
};

class TDataModule1 {
 public:
  TDataModule1();
  TDataModule1(const TDataModule1&) = delete;
  TDataModule1& operator=(const TDataModule1&) = delete;
  ~TDataModule1();

  // ---- components ----
  // The formats come first: the tables refer to them until they are gone.
  TvyrBinaryStreamFormat vyrBinaryStreamFormat1;  // journal.bin, with whole-file compression
  TvyrBinaryStreamFormat vyrBinaryStreamFormat2;  // the verse tables
  TvyrMemTable TablePrayers;
  TvyrMemTable TableVerseCategory;
  TvyrMemTable TableCategoriesForVerses;
  TDbfTable TablePrayerCategory;
  TDataSource DataSourcePrayers;
  TDataSource DataSourceVerseCat;
  TDataSource DataSourcePrayerCat;
  TDataSource DataSourceCatagoriesForVerses;

  // ---- state the record filters read, set by the windows that own it ----
  // Main window (the sign-in form sets CurrentUser).
  std::string CurrentUser;
  int CurrentCategory = 0;
  bool ShowArchived = false;
  std::string CategoryFilter;   // "True" when the category filter is on
  std::string FrequencyFilter;  // "True" when only items due for prayer show
  // Report set-up window: whether FormSetupReport is visible, its "Include
  // Archived" box, the item chosen in "Include Items" (0 "Print Selected",
  // 1 "Print All"), and PrintSelectedOnly, true while a print runs.
  bool FormSetupReportVisible = false;
  bool CheckIncludeArchivesChecked = false;
  int RadioGroupIncludeItemsIndex = 0;
  bool PrintSelectedOnly = false;
  // Verse library: the selected entry of ListBoxVerseCat; none: nothing selected.
  std::optional<std::string> ListBoxVerseCatSelection;

  // The main window, told about every move of TablePrayers; may be null.
  TJournalWindow* JournalWindow = nullptr;

  // ---- handlers ----
  // Loads the tables. An exception leaves it at the step that raised.
  // JournalRead given: the journal's file is read on a worker thread, which
  // calls JournalRead when it is done; the owner then calls
  // FinishJournalLoad on this thread (see there).
  void DataModule1Create(std::function<void()> journalRead = {});

  // ---- who may touch the journal ----
  // TablePrayers, and DataSourcePrayers' link to it, belong to one thread
  // at a time:
  //  - while the journal is read in the background (from DataModule1Create
  //    given JournalRead until FinishJournalLoad or AbandonJournalLoad),
  //    to the worker that reads journal.bin, alone. The module's thread
  //    leaves the table alone, its state included: the controls are
  //    detached (DataSourcePrayers follows no table, the table's controls
  //    are disabled), JournalLoaded() stays false so that no save takes
  //    the journal, and the windows wait (the sign-in form's Start is off,
  //    and nothing of the main window acts before a user signed in);
  //  - at every other time, to the module's thread: the one that made the
  //    module, the windows' thread (until an end the program did not
  //    choose takes the module over, see WaitForJournalWorker).
  // Every caller outside the module asks JournalReady() before it touches
  // the journal.
  //
  // Whether the journal is the module's thread's now (no load runs, or the
  // one that ran was taken up or abandoned). REQUIRES: on the module's
  // thread; raises EAssertionFailed on any other (the worker owns the table
  // while it runs and never needs to ask; no third thread may touch it).
  bool JournalReady() const;
  // Waits for the worker (at once when it called JournalRead), attaches the
  // controls again and takes the journal up, or raises the load's
  // ETableLoadError (the table closed, its file never saved over). Does
  // nothing when no load runs.
  void FinishJournalLoad();
  // Waits for the worker and leaves the journal unloaded (the program ends
  // before it took the journal up): nothing of it is saved.
  void AbandonJournalLoad();
  // For an end the program did not choose, where the process's exit must
  // not tear down what a worker still reading uses: waits for the worker to
  // end, and nothing more: a journal still loading is neither taken up nor
  // are its controls attached again (JournalReady() stays false). Such an
  // end runs on the thread that called exit(), which need not be the
  // windows' one: the calling thread becomes the module's thread.
  void WaitForJournalWorker();
  // Posts a pending edit of each memory table, saves the table and closes
  // it; once only. Every table is tried; the first error is raised after.
  void DataModuleDestroy();
  void TablePrayersFilterRecord(TDataSet& dataSet, bool& accept);
  // Sets DUETOPRAY of the current prayer item from its last date and its
  // frequency, leaving the table in edit state; the caller's next move or
  // post stores it. REQUIRES: TablePrayers is open on a record.
  void CalculateDaysSincePrayed();
  void TableVerseCategoryFilterRecord(TDataSet& dataSet, bool& accept);
  // What the window does at each move (TJournalWindow); deferred while the
  // controls are detached, until they are attached again.
  void TablePrayersAfterScroll(TDataSet& dataSet);
  void TablePrayersAfterPost(TDataSet& dataSet);
  void vyrBinaryStreamFormat1Compress(TvyrCustomMemTable& dataSet, TStream& source, TStream& dest);
  void vyrBinaryStreamFormat1DeCompress(TvyrCustomMemTable& dataSet, TStream& source, TStream& dest);

  // Whether each memory table holds its file's contents (or its file was
  // missing), and may therefore be saved over it.
  bool JournalLoaded() const { return journal_loaded_; }
  // What a command that needs the journal says when TablePrayers is not
  // open (its file could not be read at the start): the file, that it was
  // left as it was, and that the command does nothing.
  std::string JournalNotOpenText() const;
  bool VersesLoaded() const { return verses_loaded_; }
  bool VerseCategoriesLoaded() const { return verse_categories_loaded_; }
  // Files were put in place under the loaded tables (a restore): none of
  // the tables may be saved over them any more.
  void ForgetLoadedTables() { journal_loaded_ = verses_loaded_ = verse_categories_loaded_ = false; }

  // ---- saving while the program runs ----
  // Runs after every post and delete of the three memory tables.
  std::function<void()> OnTablesChanged;
  // Whether a table that may be saved holds changes its file lacks.
  bool HasUnsavedChanges() const;
  // The same for one table (a TMemoryTableNo).
  bool TableHasUnsavedChanges(int table) const;
  // What a snapshot of a table being edited holds besides its posted
  // records: the record being edited, as a post now would store it, or
  // not.
  enum TPendingEdit { peLeftOut, peTakenIn };
  // Snapshots of the tables that may be saved (loaded and open) and hold
  // changes their files lack. A table being edited is taken with its
  // posted records, the edit left as it is (see TakeEditingTableSnapshot);
  // with peTakenIn, the record being edited too, and also when only that
  // record differs from what the file holds. A table whose records cannot
  // be taken without disturbing the edit waits for it to end.
  std::vector<TTableSave> TakeChangedSnapshots(TPendingEdit pending = peLeftOut);
  // Whether a table that may be saved is being edited or inserted into.
  bool EditPending() const;
  // Posts the pending edit of every table that may be saved; one that
  // cannot be posted is cancelled, and the first error raised once every
  // table was tried.
  void PostPendingEdits();
  // Whether Saves, once written, leave no table with changes its file
  // lacks (a save the program runs that holds every change).
  bool SavesHoldEveryChange(const std::vector<TTableSave>& saves) const;
  // Save reached its file (through WriteTableSave): the table's changes up
  // to it are saved.
  void TableSaved(const TTableSave& save);
  // Posts pending edits and writes every table that holds changes, each
  // through its temporary file; returns the ones that could not be written.
  // The snapshots are taken on this thread; Run, when given, runs their
  // writing (else this thread writes them).
  std::vector<TSaveFailure> SaveChangedTables(const TSaveRunner& run = {});
  // The table's changes are not to be saved any more (the user chose to end
  // without them, or saved them in another folder).
  void DiscardChanges(int table);
  // The file of a memory table.
  const std::string& FileOf(int table) const;
  // Loads the three memory tables again from their files (after a restore);
  // the tables show the files' contents and may be saved again. Raises
  // ETableLoadError when a file cannot be read; that table stays closed and
  // is not saved.
  void ReloadTables();

 private:
  // The journal's fields its record filter reads.
  struct TJournalFilterFields {
    TFieldRef UserName{"USER_NAME"}, Archive{"ARCHIVE"}, Category{"LORDS_ORD"}, Print{"PRINT"},
        DateLast{"DATE_LAST"}, Frequency{"FREQUENCY"};
  };
  TJournalFilterFields journal_filter_fields_;

  // What the module keeps of each memory table for saving it.
  struct TSavedTable {
    TvyrMemTable* Table = nullptr;
    TvyrCustomStreamFormat* Format = nullptr;
    bool* Loaded = nullptr;
    bool Container = false;  // journal.bin: the "@LHC" container
    uint64_t Load = 0;  // counts the loads
    uint64_t Changes = 0;
    uint64_t SavedChanges = 0;
    // The digest of what the file holds, when known.
    std::optional<uint64_t> SavedDigest;
    // The record being edited that the file holds besides the posted
    // records (TTableSave::Pending), when it holds one.
    std::optional<uint64_t> SavedPending;
    // A snapshot holding a record being edited was taken since the file
    // last held the posted records alone: an edit cancelled now may be in
    // the file, or on its way there.
    bool PendingTaken = false;
  };
  TTableSnapshot Snapshot(TSavedTable& saved);
  // Saved's table being edited, with (WithPending) or without the record
  // being edited; none when it cannot be taken without disturbing the edit.
  std::optional<TTableSnapshot> EditingSnapshot(TSavedTable& saved, bool withPending);
  void TableChanged(int table);
  // After an edit of the table was cancelled.
  void EditCancelled(int table);
  // The file loaded: what it holds is what the table holds.
  void RememberLoaded(int table);
  void LoadJournal();
  // The part of the journal's load that touches only TablePrayers and its
  // save state: the file read (or the empty table opened) and its digest.
  void ReadJournalFile();
  // The rest, on the table's thread: loaded, sort indexes, refreshed.
  void TakeUpJournal();
  void JoinJournalWorker();
  // Joins the worker and attaches the controls again; returns what the
  // worker raised.
  std::exception_ptr JoinJournalLoader();
  void OpenVerseTables(const std::string& dir);

  void SetUpTablePrayers();
  void SetUpVerseTables();
  void SetUpTablePrayerCategory();
  void DefinePrayerItemFields();
  // Gives the open journal the two indexes the sort commands choose, when
  // it lacks them: LORDS_ORD_INDEX on the category, DATE_LAST_INDEX on the
  // date last prayed. A journal that defines them keeps its own.
  void DefineSortIndexes();
  // Opens a persistent table on File; Loaded is set once its load succeeded.
  void OpenPersistent(TvyrMemTable& table, const std::string& file, const std::string& indexName, bool& loaded);
  // Closes a table that was saved (or may not be saved) without saving it
  // again.
  void CloseSaved(TSavedTable& saved);

  bool journal_loaded_ = false;
  bool verses_loaded_ = false;
  bool verse_categories_loaded_ = false;
  bool destroyed_ = false;
  // The module's thread (see JournalReady).
  std::atomic<std::thread::id> thread_ = std::this_thread::get_id();
  bool journal_loading_ = false;
  std::thread journal_loader_;
  std::exception_ptr journal_failure_;  // written by the worker, read after the join
  void FollowScroll();
  bool scroll_pending_ = false;  // a move made while the controls were detached
  std::array<TSavedTable, 3> saved_;
};

// Days after the last prayer at which an item of the given frequency is due
// again: "Always" 0, "Daily" 1, "Weekly" 7, "Yearly" 365; any other text
// (exact comparison), "Monthly" among them, 30.
int PrayerFrequencyDays(const std::string& frequency);

// True when Today (a date without time) lies at least the frequency's days
// after LastPrayed; a never-prayed item has LastPrayed 0.
bool IsDueForPrayer(TDateTime today, TDateTime lastPrayed, const std::string& frequency);
// The same for the current record of a prayer item table, today.
bool IsDueForPrayer(TDataSet& item);

}  // namespace orisonary
