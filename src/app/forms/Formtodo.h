// TFormtodo: the to-do list window. It shows the signed-in user's to-do
// items in a grid over the tables of TTodoTables, edits long texts in a
// floating memo panel over the grid, keeps the category list in a panel of
// its own, prints the list, and turns an item into a prayer request.
//
// Life: the caller creates the window for each opening (its constructor
// loads todo.bin and TodoCat.bin), gives its grid the journal grid's
// colours, runs it modally and destroys it after it closed; closing posts
// a pending edit (saving the items) and writes TodoCat.bin.
#pragma once

#include <QChar>
#include <QDialog>
#include <QRect>
#include <QString>
#include <memory>
#include <string>

#include "app/data/TodoTables.h"
#include "platform/DataSource.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QRadioButton;

namespace orisonary {

class TDataModule1;
class TDBGrid;
class TDBMemo;

// The new-prayer-request dialog as the to-do list uses it; the main window
// wires it to the real dialog.
class TTodoRequestDialog {
 public:
  virtual ~TTodoRequestDialog() = default;
  // Sets the dialog's FromTodo and TodoRequestText, makes it stay on top
  // and shows it, not modally; the dialog then starts a new request with
  // that text.
  virtual void ShowFromTodo(const std::string& todoRequestText) = 0;
};

// Prints the to-do grid: a preview of the grid's visible columns and rows
// under HeaderText, from which the user prints or exports to ExportFileName.
// Returns when the preview has closed.
class TTodoPrinter {
 public:
  virtual ~TTodoPrinter() = default;
  virtual void PrintTodoGrid(TDBGrid& grid, const QString& headerText, const QString& exportFileName) = 0;
};

// Prints through a QTextDocument in a print preview; used when the main
// window names no other printer.
class TTodoDocumentPrinter : public TTodoPrinter {
 public:
  void PrintTodoGrid(TDBGrid& grid, const QString& headerText, const QString& exportFileName) override;
};

// The grid's visible columns and rows as an HTML table under a title.
QString TodoGridHtml(TDBGrid& grid, const QString& headerText);

class TFormtodo : public QDialog {
  Q_OBJECT

 public:
  // RequestDialog and Printer may be null (no request dialog; the document
  // printer); both must outlive the window.
  TFormtodo(TDataModule1& dataModule, TTodoRequestDialog* requestDialog, TTodoPrinter* printer,
            QWidget* parent = nullptr);
  ~TFormtodo() override;

  TTodoTables& Tables() { return tables_; }
  TDataSource DataSource1, DataSource2, DataSource3;

  // ---- widgets, named as the form names them ----
  QWidget* ToolBar1;
  // Their pictures above their captions.
  QToolButton *BitBtnAddItem, *BitBtnDelete, *BitBtnPost, *BitBtnCancelChanges, *BitBtnMakePrayerItem,
      *BitBtnDeleteDone, *BitBtnTODOCATEGORIES, *BitBtnPrint;
  TDBGrid* DBGrid1;
  QFrame* Panel1;
  TDBMemo* DBTodoMemo;
  QPushButton *Button1, *Button2;
  QGroupBox* PanelToDoCat;
  QLineEdit* EditNewCategory;
  QPushButton* ButtonAddCategory;
  QListWidget* ListBoxToDoCategory;
  QPushButton *ButtonDeleteCategory, *BitBtn3;
  QGroupBox* PanelPrintTodo;
  QLineEdit* EditTodoPrintHeader;
  QCheckBox *CheckBoxPriority, *CheckBoxDate, *CheckBoxCategory;
  QGroupBox* RadioGroupIncludeItems;
  QButtonGroup* RadioGroupIncludeItemsButtons;
  QPushButton *BtnPrintTodo, *BtnClosePrintTodo, *BitBtnClosePrintTodo;

  // ---- state ----
  bool LargeEditMode = false;
  // Set by Make Prayer Item: the close brings up the request dialog.
  bool FromTodo = false;
  std::string TodoRequestText;

  // ---- handlers ----
  void FormCreate();
  void FormActivate();
  void FormClose();
  void BitBtnAddItemClick();
  void BitBtnDeleteClick();
  void BitBtnPostClick();
  void BitBtnCancelChangesClick();
  void BitBtnMakePrayerItemClick();
  void BitBtnDeleteDoneClick();
  void BitBtnTODOCATEGORIESClick();
  void BitBtnPrintClick();
  void DataSource1StateChange();
  // The focused cell: the memo panel over the text columns.
  void DBGrid1DrawColumnCell(int row, int column);
  void DBGrid1ColExit();
  void DBGrid1ColumnWidthChanged();
  void DBGrid1TitleBtnClick(int column);
  // The due-date editor swallows "t" and "T" (Key set to null).
  void DBDateEditDueKeyPress(QChar& key);
  void DBTodoMemoKeyUp();
  void Button1Click();
  void Button2Click();
  void EditNewCategoryChange();
  void ListBoxToDoCategoryClick();
  void ButtonAddCategoryClick();
  void ButtonDeleteCategoryClick();
  void BitBtn3Click();
  void RadioGroupIncludeItemsClick();
  void CheckBoxPrintColumnClick(QCheckBox* box);
  void BtnPrintTodoClick();
  void BtnClosePrintTodoClick();
  void BitBtnClosePrintTodoClick();
  // The grid report's end of a print: the print panel closes and the list
  // shows all the user's items again.
  void GridReportClosed();
  void UpdateDbToDoMemo();

 protected:
  void changeEvent(QEvent* event) override;
  // F1 opens the window's help topic.
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Keys typed in the grid on a text column go to the memo panel.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  void BuildToolBar();
  void BuildGrid();
  void BuildMemoPanel();
  void BuildCategoryPanel();
  void BuildPrintPanel();
  void SetToolBarEnabled(bool on);
  void CentreInWindow(QWidget* panel);
  void SetColumnWidth(int column, int width);
  int OpeningWidth(int column) const;
  void ShowColumns(int first, int last, bool visible);
  void HideInPlaceEditors();
  void PlaceMemoButtons();
  void RestorePlacement();
  void SavePlacement();
  void AddToCategoryList(const QString& name);
  // Runs a handler, showing what it raises in an error box.
  template <typename F>
  void Guarded(F&& handler);

  TDataModule1& data_module_;
  TTodoRequestDialog* request_dialog_;
  TTodoPrinter* printer_;
  std::unique_ptr<TTodoDocumentPrinter> own_printer_;
  TTodoTables tables_;
  bool closed_ = false;
  bool sizing_columns_ = false;
  // The cell the memo panel was last placed over, in the window's
  // coordinates, 3 pixels wider than the cell.
  QRect memo_cell_;
};

}  // namespace orisonary
