// TTodoTables: the data of the to-do list, without widgets. It owns the
// to-do items (Table1, data/todo.bin), the to-do categories (table2,
// data/TodoCat.bin), the five priorities of the priority drop-down (Table3,
// memory only) and the stream format both files are written with, and it
// holds the list's logic: which items the signed-in user sees, what a post,
// a deletion or a category change does to the tables and files.
//
// Items of every user share todo.bin. The record filter shows the current
// user's; every save ignores the filter, so it writes all users' items.
// The item file is rewritten after every posted change and every deletion;
// the category file when table2 closes.
//
// Data safety: a file that failed to load is never saved over. Open raises
// when todo.bin or TodoCat.bin cannot be read and leaves that table closed
// and not persistent, so that nothing is typed into a list that would not be
// saved and nothing is written over the damaged file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"

namespace orisonary {

// One column of the to-do grid: its field, widths and the field a click on
// its title sorts by (nullptr: the title does not sort).
struct TTodoColumn {
  const char* Field;
  int Width;     // 0: the grid's default width
  int MinWidth;  // 0: no minimum
  const char* SortField;
  bool Visible;
};

inline constexpr int kTodoColumnCount = 10;
inline constexpr TTodoColumn kTodoColumns[kTodoColumnCount] = {
    {"DONE", 43, 36, "DONE_CHAR", true}, {"PRINT", 35, 36, nullptr, true},
    {"ITEM", 185, 180, "ITEM", true},    {"PRIORITY", 0, 57, "PRIORITY", true},
    {"DATEDUE", 89, 85, "DATEDUE", true}, {"CATEGORY", 65, 63, "CATEGORY", true},
    {"NOTES", 127, 0, nullptr, true},    {"PROGRESS", 208, 0, nullptr, true},
    {"USER", 0, 0, nullptr, false},      {"DONE_CHAR", 0, 0, nullptr, false}};

// The size of the floating memo panel for a memo that displays Lines lines
// of LineHeight pixels (13 in the form's font): a line's height each, at
// most 250 (then with a vertical scroll bar), at least one line and the
// memo's frame and margins of 4 pixels, and never below 18; from two lines
// on, 24 more for the "&Close" and "&Large" buttons, which sit 18 pixels
// above the panel's bottom, and the memo 7 pixels higher than its lines.
// So the memo shows every line it counts until the panel stops growing.
struct TTodoMemoPanelLayout {
  int PanelHeight;
  int MemoHeight;
  bool VerticalScrollBar;
  bool ButtonsShown;
  int ButtonTop;  // meaningful when ButtonsShown
};
TTodoMemoPanelLayout TodoMemoPanelLayout(int lines, int lineHeight = 13);

// The text a to-do item hands to a new prayer request: "ToDo Item Due on "
// + the due date in the short date format (nothing when there is none)
// + ":  " + the item's text.
std::string TodoRequestText(std::optional<TDateTime> dueDate, const std::string& item);

class TTodoTables {
 public:
  // CurrentUser is the signed-in user's name, read at every filter call and
  // post; it must outlive the tables.
  explicit TTodoTables(const std::string& currentUser);
  TTodoTables(const TTodoTables&) = delete;
  TTodoTables& operator=(const TTodoTables&) = delete;
  // Closes the tables as CloseTables does, swallowing its errors (the files
  // stay whole: every save goes through a temporary file).
  ~TTodoTables();

  // ---- components ----
  TvyrBinaryStreamFormat vyrBinaryStreamFormat2;  // declared first: the tables refer to it
  TvyrMemTable Table1;                            // the to-do items
  TvyrMemTable table2;                            // the to-do categories
  TvyrMemTable Table3;                            // the priorities 5 to 1

  // The print panel is open; the filter then honours "Print Selected"
  // unless PrintAll ("Print All" chosen).
  bool PrintMode = false;
  bool PrintAll = false;

  // Loads todo.bin and TodoCat.bin from DataFolder (ending in '/'), each
  // found without regard to case and opened empty when missing, and sorts
  // the items by priority. Raises on a file that cannot be read; the tables
  // loaded before it stay usable.
  void Open(const std::string& dataFolder);
  bool ItemsLoaded() const { return items_loaded_; }
  bool CategoriesLoaded() const { return categories_loaded_; }

  // Empties Table3 and fills it with the rows 5, 4, 3, 2, 1.
  void NewMemTable();
  // The rows of Table3, as the priority drop-down lists them.
  std::vector<std::string> Priorities();

  // ---- items ----
  void Table1FilterRecord(TDataSet& dataSet, bool& accept);
  void Table1BeforePost(TDataSet& dataSet);
  void Table1AfterPost(TDataSet& dataSet);
  // Writes every user's items to todo.bin; nothing when it was not loaded.
  void SaveItems();
  // Posts a pending edit and starts a new item of the current user.
  void InsertItem();
  // Posts the current record; false (nothing done) on an empty list.
  bool PostItem();
  void CancelChanges();
  // Deletes the current item and saves; false (nothing done) on an empty list.
  bool DeleteItem();
  // Deletes the current user's items marked done and saves; returns how many.
  int DeleteDoneItems();
  // Deletes every item of User, whoever is signed in, and saves.
  int DeleteItemsOfUser(const std::string& user);
  // Sorts by the field of the column's title; false when the column does
  // not sort (the order stays). Posts a modified record first.
  bool SortByColumn(int column);

  // ---- categories ----
  // The categories in index order (case-insensitive).
  std::vector<std::string> Categories();
  // Adds Name; false when it is there already, letter case ignored.
  // REQUIRES: Name is not empty.
  bool AddCategory(const std::string& name);
  // Deletes the category Name (exact text); items keep their text.
  void DeleteCategory(const std::string& name);
  // Closes table2, which writes TodoCat.bin, and opens it again, reloading it.
  void CloseCategories();
  void ReopenCategories();

  // Posts a pending item edit (saving the items) and closes the tables;
  // closing table2 writes TodoCat.bin. Each table is tried; the first
  // error is raised afterwards.
  void CloseTables();

 private:
  void SetUpTables();
  void OpenItems(const std::string& file);
  void OpenCategories();
  // Drops a table whose file failed to load: closed, and never saved.
  static void Abandon(TvyrMemTable& table);

  const std::string& current_user_;
  bool items_loaded_ = false;
  bool categories_loaded_ = false;
};

}  // namespace orisonary
