// The to-do list's tables: their set-up, loading and saving, the record
// filter, the item commands and the category list.
#include "app/data/TodoTables.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/data/PrayerItem.h"
#include "platform/Exceptions.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

constexpr TFieldDescription kTodoItemFields[] = {
    {"DONE", ftBoolean, 0},     {"PRINT", ftBoolean, 0},   {"ITEM", ftString, 254},  {"PRIORITY", ftSmallint, 0},
    {"DATEDUE", ftDate, 0},     {"CATEGORY", ftString, 50}, {"NOTES", ftMemo, 0},    {"PROGRESS", ftMemo, 0},
    {"USER", ftString, 20},     {"DONE_CHAR", ftString, 10}};

constexpr TFieldDescription kTodoCategoryFields[] = {{"CATEGORY", ftString, 50}};

constexpr TFieldDescription kPriorityFields[] = {{"PRIORITY", ftSmallint, 0}};

constexpr const char* kItemsFile = "todo.bin";
constexpr const char* kCategoriesFile = "TodoCat.bin";
constexpr const char* kCategoryIndex = "ToDoCatIndex";

// Raised when a file loads as a table stream but lacks a field the list
// reads: such a table is treated like one that failed to load.
constexpr const char* kMissingField = "%s holds no field %s.";

// Clears the table's field definitions before adding, so the table ends up with exactly Fields, in
// their array order.
template <size_t N>
void DefineFields(TvyrMemTable& table, const TFieldDescription (&fields)[N]) {
  table.FieldDefs().Clear();
  for (const TFieldDescription& f : fields) table.FieldDefs().Add(f.Name, f.Type, f.Size, false);
}

// Stops at the first field the loaded table lacks and raises EDatabaseError naming the file and
// that field, which OpenItems and OpenCategories turn into an abandoned table.
template <size_t N>
void CheckFields(const TvyrMemTable& table, const TFieldDescription (&fields)[N], const std::string& file) {
  for (const TFieldDescription& f : fields) {
    if (!table.FindField(f.Name)) {
      char text[512];
      std::snprintf(text, sizeof text, kMissingField, file.c_str(), f.Name);
      throw EDatabaseError(text);
    }
  }
}

// Field's text in every record the table shows, in order; none when closed.
std::vector<std::string> FieldValues(TvyrMemTable& table, const char* field) {
  std::vector<std::string> values;
  if (!table.Active()) return values;
  // Walks the cursor from the first record to past the last, so the filter and the active index
  // decide what is listed and in which order, and the table is left at Eof.
  for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
  return values;
}

bool FileExists(const std::string& name) {
  std::error_code ec;
  // Reports false instead of raising when the status cannot be read, and false for a folder, so
  // OpenItems then opens an empty table.
  return std::filesystem::is_regular_file(name, ec);
}

}  // namespace

// Worked: 3 lines of 13 give 39, then 63 with the buttons, a memo of 46 and buttons at 45; 30
// lines give 390, capped at 250 with a scroll bar, then 274, a memo of 257 and buttons at 256.
TTodoMemoPanelLayout TodoMemoPanelLayout(int lines, int lineHeight) {
  TTodoMemoPanelLayout layout{};
  layout.PanelHeight = lines * lineHeight;
  if (layout.PanelHeight > 250) {
    layout.PanelHeight = 250;
    layout.VerticalScrollBar = true;
  }
  layout.PanelHeight = std::max({layout.PanelHeight, lineHeight + 4, 18});
  // One line, or none, shows no buttons and the memo fills the panel: 1 line of 13 is raised to
  // 18.
  if (lines < 2) {
    layout.MemoHeight = layout.PanelHeight;
    return layout;
  }
  layout.PanelHeight += 24;
  layout.MemoHeight = layout.PanelHeight - 17;
  layout.ButtonsShown = true;
  layout.ButtonTop = layout.PanelHeight - 18;
  return layout;
}

std::string TodoRequestText(std::optional<TDateTime> dueDate, const std::string& item) {
  std::string date;
  if (dueDate) {
    int year = 0, month = 0, day = 0;
    DecodeDate(*dueDate, year, month, day);
    date = std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
  }
  return "ToDo Item Due on " + date + ":  " + item;
}

// ---- set-up, loading, closing ----

TTodoTables::TTodoTables(const std::string& currentUser) : current_user_(currentUser) { SetUpTables(); }

TTodoTables::~TTodoTables() {
  try {
    CloseTables();
  } catch (...) {
    // The owner that wants the error calls CloseTables itself.
  }
  // Persistence is switched off after the close attempt, so a table left open by a swallowed error
  // writes nothing when it is torn down.
  Table1.Persistent = false;
  table2.Persistent = false;
}

void TTodoTables::SetUpTables() {
  DefineFields(Table1, kTodoItemFields);
  Table1.SetPerformance(mtpfBalanced);
  Table1.SetFilterOptions(foCaseInsensitive);
  Table1.PersistentFormat = &vyrBinaryStreamFormat2;
  // The handlers capture this, which is why the tables cannot be copied; the filter reads
  // current_user_ at every call.
  Table1.OnFilterRecord = [this](TDataSet& d, bool& accept) { Table1FilterRecord(d, accept); };
  Table1.BeforePost = [this](TDataSet& d) { Table1BeforePost(d); };
  Table1.AfterPost = [this](TDataSet& d) { Table1AfterPost(d); };

  DefineFields(table2, kTodoCategoryFields);
  table2.IndexDefs().Add(kCategoryIndex, "CATEGORY", ixCaseInsensitive);
  table2.SetIndexName(kCategoryIndex);
  table2.PersistentFormat = &vyrBinaryStreamFormat2;

  DefineFields(Table3, kPriorityFields);
  // Table3 is memory only and opens empty; NewMemTable fills it.
  Table3.Open();
}

void TTodoTables::Open(const std::string& dataFolder) {
  // When the items raise, table2 is never given its file or opened.
  OpenItems(FindFileNoCase(dataFolder, kItemsFile));
  table2.PersistentFile = FindFileNoCase(dataFolder, kCategoriesFile);
  OpenCategories();
}

void TTodoTables::OpenItems(const std::string& file) {
  Table1.PersistentFile = file;
  Table1.Persistent = true;
  Table1.CreateTable();
  try {
    if (FileExists(file)) {
      Table1.LoadFromFileWithFormat(file, &vyrBinaryStreamFormat2);
      CheckFields(Table1, kTodoItemFields, file);
    } else {
      Table1.Open();
    }
  } catch (...) {
    Abandon(Table1);
    throw;
  }
  // Set only after a successful load, so SaveItems never writes over a file that failed.
  items_loaded_ = true;
  // The filter is switched on after the load and the field check, which therefore see every user's
  // records.
  Table1.SetFiltered(true);
  Table1.SortByFields("PRIORITY", 0);
}

void TTodoTables::OpenCategories() {
  // Persistent before Open makes Open load PersistentFile and makes a later Close write it back.
  table2.Persistent = true;
  try {
    table2.Open();
    CheckFields(table2, kTodoCategoryFields, table2.PersistentFile);
  } catch (...) {
    Abandon(table2);
    throw;
  }
  categories_loaded_ = true;
  // The index is chosen again because a reopened table starts without it.
  table2.SetIndexName(kCategoryIndex);
}

void TTodoTables::Abandon(TvyrMemTable& table) {
  // Persistence goes off before Close, so closing writes nothing over the damaged file.
  table.Persistent = false;
  try {
    if (table.Active()) table.Close();
  } catch (...) {
    // Closing a table that is not persistent writes nothing.
  }
}

void TTodoTables::CloseTables() {
  std::exception_ptr failure;
  if (Table1.Active()) {
    try {
      Table1.CheckBrowseMode();
    } catch (...) {
      failure = std::current_exception();
      Table1.Cancel();
    }
    // Items are already saved at every post, so closing Table1 does not write again.
    Table1.Persistent = false;
    Table1.Close();
  }
  if (table2.Active()) {
    try {
      CloseCategories();
    } catch (...) {
      if (!failure) failure = std::current_exception();
      Abandon(table2);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TTodoTables::CloseCategories() {
  // A table never loaded is left alone, so its file is not overwritten.
  if (!categories_loaded_) return;
  table2.CheckBrowseMode();
  table2.Close();
}

void TTodoTables::ReopenCategories() {
  if (!categories_loaded_ || table2.Active()) return;
  // Cleared first: if the reopen raises, the flag stays false and CloseCategories never writes
  // over that file.
  categories_loaded_ = false;
  OpenCategories();
}

void TTodoTables::NewMemTable() {
  Table3.EmptyTable();
  // Appended from 5 down, so Priorities lists 5, 4, 3, 2, 1.
  for (int priority = 5; priority >= 1; --priority) {
    Table3.Append();
    Table3.FieldByName("PRIORITY")->SetAsInteger(priority);
    Table3.Post();
  }
}

// ---- items ----

void TTodoTables::Table1FilterRecord(TDataSet& dataSet, bool& accept) {
  // An exact, case-sensitive match on USER; in print mode without PrintAll only records with PRINT
  // set also pass.
  accept = dataSet.FieldByName("USER")->AsString() == current_user_;
  if (accept && PrintMode && !PrintAll) accept = dataSet.FieldByName("PRINT")->AsBoolean();
}

// Stamps every posted record, an edit as well as a new one, with the signed-in user.
void TTodoTables::Table1BeforePost(TDataSet& dataSet) { dataSet.FieldByName("USER")->SetAsString(current_user_); }

void TTodoTables::Table1AfterPost(TDataSet&) { SaveItems(); }

void TTodoTables::SaveItems() {
  if (!items_loaded_ || !Table1.Active()) return;
  Table1.SaveToFileWithFormat(Table1.PersistentFile, &vyrBinaryStreamFormat2);
}

void TTodoTables::InsertItem() {
  Table1.CheckBrowseMode();
  Table1.Insert();
  Table1.FieldByName("USER")->SetAsString(current_user_);
}

bool TTodoTables::PostItem() {
  // An empty list still posts when a new record is being inserted.
  if (Table1.IsEmpty() && Table1.State() != dsInsert) return false;
  Table1.Post();
  return true;
}

void TTodoTables::CancelChanges() { Table1.Cancel(); }

bool TTodoTables::DeleteItem() {
  if (Table1.IsEmpty()) return false;
  Table1.Delete();
  SaveItems();
  return true;
}

// After a deletion the cursor stands on the record that took the deleted
// one's place, which is examined next; only a kept record moves it on.
int TTodoTables::DeleteDoneItems() {
  // Posts a pending edit first; with the filter on, only the current user's records are visited.
  Table1.CheckBrowseMode();
  int deleted = 0;
  Table1.DisableControls();
  try {
    Table1.First();
    while (!Table1.Eof()) {
      if (Table1.FieldByName("DONE")->AsBoolean()) {
        Table1.Delete();
        ++deleted;
      } else {
        Table1.Next();
      }
    }
  } catch (...) {
    // On an error the controls are re-enabled and the error passes on without saving.
    Table1.EnableControls();
    throw;
  }
  Table1.EnableControls();
  SaveItems();
  return deleted;
}

int TTodoTables::DeleteItemsOfUser(const std::string& user) {
  Table1.CheckBrowseMode();
  const bool filtered = Table1.Filtered();
  int deleted = 0;
  Table1.DisableControls();
  // The filter goes off so every user's records are visited, and is restored to its former state
  // on both paths.
  Table1.SetFiltered(false);
  try {
    Table1.First();
    while (!Table1.Eof()) {
      if (Table1.FieldByName("USER")->AsString() == user) {
        Table1.Delete();
        ++deleted;
      } else {
        Table1.Next();
      }
    }
  } catch (...) {
    Table1.SetFiltered(filtered);
    Table1.EnableControls();
    throw;
  }
  Table1.SetFiltered(filtered);
  Table1.EnableControls();
  SaveItems();
  return deleted;
}

bool TTodoTables::SortByColumn(int column) {
  if (Table1.Modified()) Table1.Post();
  // An index outside 0..9, or a column with no sort field such as PRINT, only refreshes: column 0
  // sorts by DONE_CHAR, column 1 returns false.
  const bool sorts = column >= 0 && column < kTodoColumnCount && kTodoColumns[column].SortField;
  if (sorts) Table1.SortByFields(kTodoColumns[column].SortField, 0);
  Table1.Refresh();
  return sorts;
}

// ---- categories ----

std::vector<std::string> TTodoTables::Categories() { return FieldValues(table2, "CATEGORY"); }

std::vector<std::string> TTodoTables::Priorities() { return FieldValues(Table3, "PRIORITY"); }

bool TTodoTables::AddCategory(const std::string& name) {
  // Compared without regard to case, so "work" is refused once "Work" exists.
  if (table2.Locate("CATEGORY", Variant(name), loCaseInsensitive)) return false;
  table2.Insert();
  table2.FieldByName("CATEGORY")->SetAsString(name);
  table2.Post();
  table2.SyncIndexesWithDefs();
  return true;
}

void TTodoTables::DeleteCategory(const std::string& name) {
  // Options 0 match the exact text, so "work" does not delete "Work"; the index is synced even
  // when nothing matched.
  if (table2.Locate("CATEGORY", Variant(name), 0)) table2.Delete();
  table2.SyncIndexesWithDefs();
}

}  // namespace orisonary
