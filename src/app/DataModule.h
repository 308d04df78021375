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
// the three memory tables. Between the two every change stays in memory.
// The owner calls both and reports what they raise; the destructor runs
// DataModuleDestroy when the owner has not, and then swallows its errors
// (the files stay as they were: every save goes through a temporary file).
//
// Data safety: a table whose file failed to load, or whose load never ran
// because creation stopped earlier, is not saved at destruction, so a
// damaged or unread file is never replaced by what little is in memory.
//
// The record filters read the state the windows set here: the main window's
// filters, the report set-up window and the verse library's category list.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "dbf/DbfTable.h"
#include "platform/DataSource.h"
#include "platform/DateTime.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"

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
  void DataModule1Create();
  // Posts a pending edit of each memory table, saves the table and closes
  // it; once only. Every table is tried; the first error is raised after.
  void DataModuleDestroy();
  void TablePrayersFilterRecord(TDataSet& dataSet, bool& accept);
  // Sets DUETOPRAY of the current prayer item from its last date and its
  // frequency, leaving the table in edit state; the caller's next move or
  // post stores it. REQUIRES: TablePrayers is open on a record.
  void CalculateDaysSincePrayed();
  void TableVerseCategoryFilterRecord(TDataSet& dataSet, bool& accept);
  void TablePrayersAfterScroll(TDataSet& dataSet);
  void TablePrayersAfterPost(TDataSet& dataSet);
  void TablePrayersCompressBlobStream(TvyrCustomMemTable& dataSet, TStream& source, TStream& dest);
  void TablePrayersDecompressBlobStream(TvyrCustomMemTable& dataSet, TStream& source, TStream& dest);
  void vyrBinaryStreamFormat1Compress(TvyrCustomMemTable& dataSet, TStream& source, TStream& dest);
  void vyrBinaryStreamFormat1DeCompress(TvyrCustomMemTable& dataSet, TStream& source, TStream& dest);

  // Whether each memory table holds its file's contents (or its file was
  // missing), and may therefore be saved over it.
  bool JournalLoaded() const { return journal_loaded_; }
  bool VersesLoaded() const { return verses_loaded_; }
  bool VerseCategoriesLoaded() const { return verse_categories_loaded_; }
  // Files were put in place under the loaded tables (a restore): none of
  // the tables may be saved over them any more.
  void ForgetLoadedTables() { journal_loaded_ = verses_loaded_ = verse_categories_loaded_ = false; }

 private:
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
  // The destruction steps for one table, saving it when Loaded says it may
  // be saved; the first error is kept in Failure.
  void SaveAndClose(TvyrMemTable& table, TvyrCustomStreamFormat& format, bool loaded, std::exception_ptr& failure);

  bool journal_loaded_ = false;
  bool verses_loaded_ = false;
  bool verse_categories_loaded_ = false;
  bool destroyed_ = false;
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
