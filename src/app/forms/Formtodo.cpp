// The to-do list window: its widgets, the item and category commands, the
// floating memo panel and printing.
#include "app/forms/Formtodo.h"

#include <algorithm>
#include <tuple>
#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextDocumentLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include "app/data/Application.h"
#include "app/data/DataModule.h"
#include "controls/HelpViewer.h"
#include "controls/DbEdits.h"
#include "controls/DbGrid.h"
#include "controls/GridPrinter.h"
#include "controls/MessageBoxes.h"
#include "controls/PanelPictures.h"
#include "platform/Cp1252.h"
#include "platform/Exceptions.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

constexpr int kHelpContext = 16;
constexpr const char* kPlacementSection = "FormToDo";
constexpr TColor kFirstRowColor = 12255087;  // a light green
constexpr int kMemoColumns[] = {2, 6, 7};     // ITEM, NOTES, PROGRESS
constexpr int kMemoButtonWidth = 48, kMemoButtonHeight = 17;
constexpr int kSortingColumns[] = {0, 2, 3, 4, 5};
constexpr int kDoneColumn = 0, kPrintColumn = 1, kPriorityColumn = 3, kDueColumn = 4, kCategoryColumn = 5,
              kNotesColumn = 6, kProgressColumn = 7;

QString ToQ(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }
std::string FromQ(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                        const char* color = nullptr) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  // Bold, in its colour while enabled; a disabled button greys its caption
  // like any other, so that it does not look as if it could be pressed.
  QString style = "QPushButton { font-weight: bold;";
  if (color) style += QString(" color: %1;").arg(color);
  style += " } QPushButton:disabled { color: palette(mid); }";
  b->setStyleSheet(style);
  return b;
}

// A tool of the bar: its picture above its bold caption, in its colour
// while enabled.
QToolButton* MakeTool(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                      const char* color = nullptr) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  QString style = "QToolButton { font-weight: bold;";
  if (color) style += QString(" color: %1;").arg(color);
  style += " } QToolButton:disabled { color: palette(mid); }";
  b->setStyleSheet(style);
  return b;
}

bool IsMemoColumn(int column) {
  for (int c : kMemoColumns)
    if (c == column) return true;
  return false;
}

// Lines the memo displays at its width, wrapped lines counted. A block the
// memo has not painted since its width changed is laid out here, so that a
// long text counts all its lines, not one per paragraph.
// REQUIRES: the memo has taken its width (it is visible, or was resized
// while it was).
int DisplayedLines(const QPlainTextEdit& memo) {
  auto* layout = qobject_cast<QPlainTextDocumentLayout*>(memo.document()->documentLayout());
  int lines = 0;
  for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
    if (layout) layout->ensureBlockLayout(b);
    lines += (b.layout() && b.layout()->lineCount() > 0) ? b.layout()->lineCount() : 1;
  }
  return lines;
}

// The height of one line of the memo's text.
int MemoLineHeight(const QPlainTextEdit& memo) {
  const QFontMetrics metrics(memo.font());
  return std::max(metrics.height(), metrics.lineSpacing());
}

}  // namespace

// The grid's in-place editors for the to-do columns: drop-downs of the
// priorities (Table3) and of the categories (table2) that keep showing the
// record's own text, also one no longer in the list, and the date edit
// that ignores "t" and "T". The other columns keep the grid's editors.
class TTodoGridDelegate : public TDbGridDelegate {
 public:
  TTodoGridDelegate(TFormtodo& form, TDbGridModel& model, QObject* parent)
      : TDbGridDelegate(model, parent), form_(form) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The text columns are edited in the memo panel over the cell, never
    // under it.
    if (IsMemoColumn(index.column())) return nullptr;
    if (IsListColumn(index.column())) {
      if (!StartEdit(index)) return nullptr;
      auto* box = new QComboBox(parent);
      box->setObjectName(index.column() == kPriorityColumn ? "RxDBComboPRIORITY" : "RxDBLookupTODOCATEGORY");
      box->setEditable(true);
      box->setMaxVisibleItems(index.column() == kPriorityColumn ? 5 : 8);
      for (const std::string& entry : ListEntries(index.column())) box->addItem(ToQ(entry));
      return box;
    }
    QWidget* editor = TDbGridDelegate::createEditor(parent, option, index);
    if (auto* date = qobject_cast<TDateEdit*>(editor)) {
      date->setObjectName("DBDateEditDue");
      date->OnKeyPress = [this](QChar& key) { form_.DBDateEditDueKeyPress(key); };
    }
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (!IsListColumn(index.column())) return TDbGridDelegate::setEditorData(editor, index);
    static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (!IsListColumn(index.column())) return TDbGridDelegate::setModelData(editor, model, index);
    const QString text = static_cast<QComboBox*>(editor)->currentText();
    if (text != index.data(Qt::EditRole).toString()) model->setData(index, text, Qt::EditRole);
  }

  // The priority, date and category editors stand on the cell, 3 pixels
  // wider than its inside and as high, so that the text and the button
  // beside it have the whole column.
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    if (!IsListColumn(index.column()) && index.column() != kDueColumn)
      return TDbGridDelegate::updateEditorGeometry(editor, option, index);
    const QRect r = option.rect;
    editor->setGeometry(r.x(), r.y(), r.width() + 3, r.height());
  }

 private:
  static bool IsListColumn(int column) { return column == kPriorityColumn || column == kCategoryColumn; }
  std::vector<std::string> ListEntries(int column) const {
    return column == kCategoryColumn ? form_.Tables().Categories() : form_.Tables().Priorities();
  }

  TFormtodo& form_;
};

// ---- the document printer ----

QString TodoGridHtml(TDBGrid& grid, const QString& headerText) {
  TDbGridModel& model = grid.Model();
  QString html = "<h2>" + headerText.toHtmlEscaped() + "</h2><table border=\"1\" cellspacing=\"0\"><tr>";
  for (int c = 0; c < model.columnCount(); ++c)
    if (!grid.isColumnHidden(c)) html += "<th>" + model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + "</th>";
  html += "</tr>";
  for (int r = 0; r < model.rowCount(); ++r) {
    html += "<tr>";
    for (int c = 0; c < model.columnCount(); ++c)
      if (!grid.isColumnHidden(c))
        html += "<td>" + model.data(model.index(r, c), Qt::DisplayRole).toString().toHtmlEscaped() + "</td>";
    html += "</tr>";
  }
  return html + "</table>";
}

void TTodoDocumentPrinter::PrintTodoGrid(TDBGrid& grid, const QString& headerText, const QString&) {
  QTextDocument document;
  document.setHtml(TodoGridHtml(grid, headerText));
  QPrinter printer;
  QPrintPreviewDialog preview(&printer, grid.window());
  preview.setProperty("HelpContext", kHelpContext);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                   [&document](QPrinter* p) { document.print(p); });
  preview.exec();
}

// ---- construction ----

TFormtodo::TFormtodo(TDataModule1& dataModule, TTodoRequestDialog* requestDialog, TTodoPrinter* printer,
                     QWidget* parent)
    : QDialog(parent),
      data_module_(dataModule),
      request_dialog_(requestDialog),
      printer_(printer),
      tables_(dataModule.CurrentUser) {
  if (!printer_) {
    own_printer_ = std::make_unique<TTodoDocumentPrinter>();
    printer_ = own_printer_.get();
  }
  setObjectName("FormToDo");
  setWindowTitle("Formtodo");
  setProperty("HelpContext", kHelpContext);
  resize(804, 556);
  DataSource1.SetDataSet(&tables_.Table1);
  DataSource2.SetDataSet(&tables_.table2);
  DataSource3.SetDataSet(&tables_.Table3);
  DataSource1.OnStateChange = [this](TDataSource&) { DataSource1StateChange(); };
  BuildGrid();
  BuildToolBar();
  BuildMemoPanel();
  BuildCategoryPanel();
  BuildPrintPanel();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBGrid1, 1);
  layout->addWidget(ToolBar1);
  FormCreate();
}

// The widgets follow the data sources through links: they go before the
// sources and tables do.
TFormtodo::~TFormtodo() {
  DataSource1.OnStateChange = nullptr;
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  DataSource1.SetDataSet(nullptr);
  DataSource2.SetDataSet(nullptr);
  DataSource3.SetDataSet(nullptr);
}

void TFormtodo::BuildToolBar() {
  ToolBar1 = new QWidget(this);
  ToolBar1->setObjectName("ToolBar1");
  auto* row = new QHBoxLayout(ToolBar1);
  BitBtnAddItem = MakeTool(ToolBar1, "BitBtnAddItem", "Insert Item", "Start new \nto do item. ", "green");
  BitBtnDelete = MakeTool(ToolBar1, "BitBtnDelete", "Delete Item", "Delete the\nselected item.", "red");
  BitBtnPost = MakeTool(ToolBar1, "BitBtnPost", "Post Item", "Save changes");
  BitBtnCancelChanges =
      MakeTool(ToolBar1, "BitBtnCancelChanges", "Cancel Changes", "Revert to\nlast post", "navy");
  BitBtnMakePrayerItem = MakeTool(ToolBar1, "BitBtnMakePrayerItem", "Make Prayer Item",
                                    "Add the to do item\nto your prayer list", "green");
  BitBtnDeleteDone =
      MakeTool(ToolBar1, "BitBtnDeleteDone", "Delete Done Items", "Removes all items\nchecked as done", "red");
  BitBtnTODOCATEGORIES =
      MakeTool(ToolBar1, "BitBtnTODOCATEGORIES", "To do Categories", "Edit the list\nof categories", "navy");
  BitBtnPrint = MakeTool(ToolBar1, "BitBtnPrint", "Print To Do List",
                           "A dialog will open giving options \nincluding to print all or just those\n"
                           "with a check in the print column. ");
  const std::pair<QToolButton*, void (TFormtodo::*)()> buttons[] = {
      {BitBtnAddItem, &TFormtodo::BitBtnAddItemClick},
      {BitBtnDelete, &TFormtodo::BitBtnDeleteClick},
      {BitBtnPost, &TFormtodo::BitBtnPostClick},
      {BitBtnCancelChanges, &TFormtodo::BitBtnCancelChangesClick},
      {BitBtnMakePrayerItem, &TFormtodo::BitBtnMakePrayerItemClick},
      {BitBtnDeleteDone, &TFormtodo::BitBtnDeleteDoneClick},
      {BitBtnTODOCATEGORIES, &TFormtodo::BitBtnTODOCATEGORIESClick},
      {BitBtnPrint, &TFormtodo::BitBtnPrintClick}};
  // The tools' pictures: the icon theme's where it has them, else the
  // program's own.
  const std::tuple<QToolButton*, const char*, const char*> pictures[] = {
      {BitBtnAddItem, "ADD", "list-add"},           {BitBtnDelete, "DELETE", "edit-delete"},
      {BitBtnPost, "POST", "document-save"},        {BitBtnCancelChanges, "CANCEL", "edit-undo"},
      {BitBtnMakePrayerItem, "PRAYER", ""},         {BitBtnDeleteDone, "DELETEDONE", "edit-clear"},
      {BitBtnTODOCATEGORIES, "CATEGORIES", "view-list"}, {BitBtnPrint, "PRINT", "document-print"}};
  for (const auto& [button, picture, theme] : pictures) button->setIcon(ButtonIcon(picture, theme));
  for (const auto& [button, handler] : buttons) {
    // 97 x 47, or wider where the bold caption and its picture need it.
    button->setMinimumSize(std::max(97, button->sizeHint().width()), 47);
    row->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, handler = handler] { Guarded([&] { (this->*handler)(); }); });
  }
}

void TFormtodo::BuildGrid() {
  DBGrid1 = new TDBGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setToolTip("Click column \ntitles to sort.");
  std::vector<TDbGridColumn> columns;
  for (const TTodoColumn& c : kTodoColumns) {
    TDbGridColumn column;
    column.FieldName = c.Field;
    column.Width = c.Width;
    column.Visible = c.Visible;
    column.Alignment = Qt::AlignCenter;
    if (c.SortField) column.SortField = c.SortField;
    columns.push_back(std::move(column));
  }
  DBGrid1->SetColumns(std::move(columns));
  for (int c = 0; c < kTodoColumnCount; ++c)
    if (kTodoColumns[c].Visible) SetColumnWidth(c, OpeningWidth(c));
  DBGrid1->setItemDelegate(new TTodoGridDelegate(*this, DBGrid1->Model(), DBGrid1));
  DBGrid1->SetDataSource(&DataSource1);
  DBGrid1->SetRowColors(kFirstRowColor, clWhite);
  DBGrid1->SetHighlightColors(clNavy, clWhite);
  DBGrid1->verticalHeader()->setDefaultSectionSize(17);
  DBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DBGrid1->OnTitleBtnClick = [this](TDBGrid&, int column) { Guarded([&] { DBGrid1TitleBtnClick(column); }); };
  connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { DBGrid1ColumnWidthChanged(); });
}

void TFormtodo::BuildMemoPanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setMinimumHeight(17);
  Panel1->hide();
  DBTodoMemo = new TDBMemo(Panel1);
  DBTodoMemo->setObjectName("DBTodoMemo");
  DBTodoMemo->MaxLength = 1000;
  // Its frame and text margin take 4 pixels of its height, as the panel's
  // sizes allow for: a text of one line fits the panel over the cell.
  DBTodoMemo->document()->setDocumentMargin(1);
  // The texts hold no tabs: Tab goes on to the next control, as in every
  // other field of the window.
  DBTodoMemo->setTabChangesFocus(true);
  DBTodoMemo->DataLink().SetDataSource(&DataSource1);
  DBTodoMemo->setStyleSheet("background: navy; color: white;");
  connect(DBTodoMemo, &QPlainTextEdit::textChanged, this, [this] { DBTodoMemoKeyUp(); });
  Button1 = MakeButton(Panel1, "Button1", "&Close", "Close large\nedit box");
  Button2 = MakeButton(Panel1, "Button2", "&Large", "Work with large\nedit box");
  for (QPushButton* b : {Button1, Button2}) {
    b->setFixedSize(kMemoButtonWidth, kMemoButtonHeight);
    b->setStyleSheet(b->styleSheet() + " padding: 0px;");
  }
  // Keys typed in the grid on a text column go to the memo panel.
  DBGrid1->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // A click on the cell that is already current (its panel closed by a
  // post) opens the panel as a click on any other cell does.
  connect(DBGrid1, &QAbstractItemView::clicked, this, [this](const QModelIndex& cell) {
    if (cell == DBGrid1->currentIndex() && !Panel1->isVisible()) DBGrid1DrawColumnCell(cell.row(), cell.column());
  });
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            // After a reset of the grid (no previous cell) the panel stays
            // only over a text column.
            if (previous.isValid() ? previous.column() != current.column() : !IsMemoColumn(current.column()))
              DBGrid1ColExit();
            if (current.isValid()) DBGrid1DrawColumnCell(current.row(), current.column());
          });
}

void TFormtodo::BuildCategoryPanel() {
  PanelToDoCat = new QGroupBox("To Do Categories", this);
  PanelToDoCat->setObjectName("PanelToDoCat");
  PanelToDoCat->resize(271, 132);  // grown to its contents once they exist
  PanelToDoCat->hide();
  auto* grid = new QGridLayout(PanelToDoCat);
  EditNewCategory = new QLineEdit(PanelToDoCat);
  EditNewCategory->setObjectName("EditNewCategory");
  EditNewCategory->setToolTip("Enter new category here");
  ButtonAddCategory = MakeButton(PanelToDoCat, "ButtonAddCategory", "Add",
                                 "Add a new category\nin the box to the left\nthen click here.");
  ButtonAddCategory->setEnabled(false);
  ListBoxToDoCategory = new QListWidget(PanelToDoCat);
  ListBoxToDoCategory->setObjectName("ListBoxToDoCategory");
  ListBoxToDoCategory->setToolTip("View and Select\nExisting Categories");
  ButtonDeleteCategory = MakeButton(PanelToDoCat, "ButtonDeleteCategory", "Delete",
                                    "Choose the category\nto delete in the box to\nthe left then click here.");
  ButtonDeleteCategory->setEnabled(false);
  BitBtn3 = MakeButton(PanelToDoCat, "BitBtn3", QString(), "Close");
  grid->addWidget(EditNewCategory, 0, 0);
  grid->addWidget(ButtonAddCategory, 0, 1);
  grid->addWidget(ListBoxToDoCategory, 1, 0);
  // The list shows several categories, not a sliver of two.
  ListBoxToDoCategory->setMinimumHeight(6 * ListBoxToDoCategory->fontMetrics().lineSpacing() + 8);
  grid->addWidget(ButtonDeleteCategory, 1, 1);
  grid->addWidget(BitBtn3, 2, 1);
  connect(EditNewCategory, &QLineEdit::textChanged, this, [this] { EditNewCategoryChange(); });
  connect(ListBoxToDoCategory, &QListWidget::itemClicked, this, [this] { ListBoxToDoCategoryClick(); });
  connect(ButtonAddCategory, &QPushButton::clicked, this, [this] { Guarded([&] { ButtonAddCategoryClick(); }); });
  connect(ButtonDeleteCategory, &QPushButton::clicked, this,
          [this] { Guarded([&] { ButtonDeleteCategoryClick(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void TFormtodo::BuildPrintPanel() {
  PanelPrintTodo = new QGroupBox("To Do Print Settings", this);
  PanelPrintTodo->setObjectName("PanelPrintTodo");
  PanelPrintTodo->resize(345, 209);
  PanelPrintTodo->hide();
  auto* grid = new QGridLayout(PanelPrintTodo);
  EditTodoPrintHeader = new QLineEdit(PanelPrintTodo);
  EditTodoPrintHeader->setObjectName("EditTodoPrintHeader");
  EditTodoPrintHeader->setToolTip("You may change\nthe report title here.");
  grid->addWidget(new QLabel("Title", PanelPrintTodo), 0, 0);
  grid->addWidget(EditTodoPrintHeader, 0, 1, 1, 2);

  auto* columns = new QGroupBox("Include Columns", PanelPrintTodo);
  columns->setToolTip("Indicate the fields");
  auto* columnBoxes = new QVBoxLayout(columns);
  const std::tuple<QCheckBox**, const char*, const char*, int> boxes[] = {
      {&CheckBoxPriority, "CheckBoxPriority", "Priority", 3},
      {&CheckBoxDate, "CheckBoxDate", "Date", 4},
      {&CheckBoxCategory, "CheckBoxCategory", "Category", 5}};
  for (const auto& [box, name, caption, tag] : boxes) {
    *box = new QCheckBox(caption, columns);
    (*box)->setObjectName(name);
    (*box)->setProperty("Tag", tag);
    (*box)->setChecked(true);
    columnBoxes->addWidget(*box);
    QCheckBox* b = *box;
    connect(b, &QCheckBox::clicked, this, [this, b] { CheckBoxPrintColumnClick(b); });
  }
  grid->addWidget(columns, 1, 0);

  RadioGroupIncludeItems = new QGroupBox("Include Items", PanelPrintTodo);
  RadioGroupIncludeItems->setObjectName("RadioGroupIncludeItems");
  RadioGroupIncludeItems->setToolTip("If \"Print Selected\" is checked\nyou must indicate which items\n"
                                     "to print in the grid above.");
  RadioGroupIncludeItemsButtons = new QButtonGroup(RadioGroupIncludeItems);
  auto* items = new QVBoxLayout(RadioGroupIncludeItems);
  const char* captions[] = {"Print Selected", "Print All"};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(captions[i], RadioGroupIncludeItems);
    RadioGroupIncludeItemsButtons->addButton(radio, i);
    items->addWidget(radio);
  }
  RadioGroupIncludeItemsButtons->button(0)->setChecked(true);
  connect(RadioGroupIncludeItemsButtons, &QButtonGroup::idClicked, this,
          [this] { Guarded([&] { RadioGroupIncludeItemsClick(); }); });
  grid->addWidget(RadioGroupIncludeItems, 1, 1);

  BtnPrintTodo = MakeButton(PanelPrintTodo, "BtnPrintTodo", "Preview and Print", "Preview and Print");
  BtnClosePrintTodo = MakeButton(PanelPrintTodo, "BtnClosePrintTodo", "Close", QString());
  BitBtnClosePrintTodo = MakeButton(PanelPrintTodo, "BitBtnClosePrintTodo", QString(), "Close");
  grid->addWidget(BtnPrintTodo, 2, 0);
  grid->addWidget(BtnClosePrintTodo, 2, 1);
  grid->addWidget(BitBtnClosePrintTodo, 0, 3);
  connect(BtnPrintTodo, &QPushButton::clicked, this, [this] { Guarded([&] { BtnPrintTodoClick(); }); });
  connect(BtnClosePrintTodo, &QPushButton::clicked, this, [this] { Guarded([&] { BtnClosePrintTodoClick(); }); });
  connect(BitBtnClosePrintTodo, &QPushButton::clicked, this,
          [this] { Guarded([&] { BitBtnClosePrintTodoClick(); }); });
}

template <typename F>
void TFormtodo::Guarded(F&& handler) {
  try {
    handler();
  } catch (const Exception& e) {
    Application().HandleException(e, this);
  }
}

// ---- creation, activation, close ----

// A file that cannot be read is reported and its table stays closed: the
// commands that would change it are disabled, so nothing is typed that
// could not be saved, and the file is left as it is.
void TFormtodo::FormCreate() {
  try {
    const std::string folder = FindFileNoCase(ProgramFolder(), "data") + "/";
    ForceFolders(folder, 0700);
    tables_.Open(folder);
  } catch (const Exception& e) {
    Application().HandleException(e, this);
  }
  tables_.NewMemTable();
  for (const std::string& name : tables_.Categories()) AddToCategoryList(ToQ(name));
  SetToolBarEnabled(true);
  Guarded([&] { RestorePlacement(); });
}

// ---- placement ----

// The window's position and size, its active control and the grid's width,
// kept in Main.ini under FormToDo.
void TFormtodo::RestorePlacement() {
  const int left = ReadIniInteger(kPlacementSection, "Left", -1), top = ReadIniInteger(kPlacementSection, "Top", -1);
  const int w = ReadIniInteger(kPlacementSection, "Width", 0), h = ReadIniInteger(kPlacementSection, "Height", 0);
  if (w > 0 && h > 0) resize(w, h);
  if (left >= 0 && top >= 0) move(left, top);
  const std::string active = ReadIniString(kPlacementSection, "ActiveControl", "");
  if (QWidget* control = active.empty() ? nullptr : findChild<QWidget*>(QString::fromStdString(active)))
    control->setFocus();
}

void TFormtodo::SavePlacement() {
  WriteIniInteger(kPlacementSection, "Left", x());
  WriteIniInteger(kPlacementSection, "Top", y());
  WriteIniInteger(kPlacementSection, "Width", width());
  WriteIniInteger(kPlacementSection, "Height", height());
  QWidget* focus = focusWidget();
  WriteIniString(kPlacementSection, "ActiveControl", focus ? focus->objectName().toStdString() : std::string());
  WriteIniInteger(kPlacementSection, "DBGrid1.Width", DBGrid1->width());
}

void TFormtodo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    HelpViewer().ShowTopic(kHelpContext, THelpWindow::Normal);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFormtodo::FormActivate() {
  tables_.NewMemTable();
  if (ListBoxToDoCategory->currentItem()) ButtonDeleteCategory->setEnabled(true);
  LargeEditMode = false;
  DBGrid1->SetTitleBold(3, true);
  for (QPushButton* close : {BitBtn3, BitBtnClosePrintTodo}) close->setIcon(QIcon(ButtonPicture("CLOSE")));
  FromTodo = false;
  if (tables_.Table1.Active()) {
    tables_.Table1.SetFiltered(true);
    tables_.Table1.Refresh();
  }
  BitBtnPost->setEnabled(false);
  BitBtnCancelChanges->setEnabled(false);
}

void TFormtodo::FormClose() {
  if (closed_) return;
  closed_ = true;
  Guarded([&] {
    if (tables_.Table1.Active()) tables_.Table1.CheckBrowseMode();
  });
  tables_.Table1.DisableControls();
  Guarded([&] { SavePlacement(); });
  if (FromTodo && request_dialog_) request_dialog_->ShowFromTodo(TodoRequestText);
  Application().ProcessMessages();
  Guarded([&] { tables_.CloseTables(); });
}

void TFormtodo::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guarded([&] { FormActivate(); });
}

void TFormtodo::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TFormtodo::reject() {
  FormClose();
  QDialog::reject();
}

// ---- items ----

void TFormtodo::BitBtnAddItemClick() {
  DBGrid1->show();
  tables_.InsertItem();
  DBGrid1->setFocus();
}

void TFormtodo::BitBtnDeleteClick() {
  if (tables_.Table1.IsEmpty()) return;
  if (MessageDlg("Are you sure you want to delete this item from your to do list?", mtConfirmation, mbYes | mbNo,
                 this) != mrYes)
    return;
  tables_.DeleteItem();
}

// The memo panel belongs to the edit just posted: it goes with it.
void TFormtodo::BitBtnPostClick() {
  tables_.PostItem();
  HideInPlaceEditors();
}

void TFormtodo::BitBtnCancelChangesClick() { tables_.CancelChanges(); }

void TFormtodo::BitBtnDeleteDoneClick() { tables_.DeleteDoneItems(); }

// Without the journal (its file could not be read) there is nowhere to put
// the request: the window stays and nothing is asked.
void TFormtodo::BitBtnMakePrayerItemClick() {
  TvyrMemTable& journal = data_module_.TablePrayers;
  if (!journal.Active()) {
    MessageDlg(QString::fromLocal8Bit(data_module_.JournalNotOpenText().c_str()), mtError, mbOK, this);
    return;
  }
  journal.CheckBrowseMode();
  FromTodo = true;
  TodoRequestText = orisonary::TodoRequestText(ShownDate(tables_.Table1.FieldByName("DATEDUE")),
                                               tables_.Table1.FieldByName("ITEM")->AsString());
  close();
}

void TFormtodo::DataSource1StateChange() {
  const TDataSetState state = DataSource1.State();
  const bool editing = state == dsEdit || state == dsInsert;
  BitBtnPost->setEnabled(editing);
  BitBtnCancelChanges->setEnabled(editing);
}

void TFormtodo::SetToolBarEnabled(bool on) {
  ToolBar1->setEnabled(on && tables_.ItemsLoaded());
  BitBtnTODOCATEGORIES->setEnabled(tables_.CategoriesLoaded());
}

void TFormtodo::CentreInWindow(QWidget* panel) {
  panel->move((width() - panel->width()) / 2, (height() - panel->height()) / 2);
  panel->raise();
}

// ---- sorting and columns ----

void TFormtodo::DBGrid1TitleBtnClick(int column) {
  if (!tables_.SortByColumn(column)) return;
  for (int c : kSortingColumns) DBGrid1->SetTitleBold(c, false);
  DBGrid1->SetTitleBold(column, true);
}

// The column's width of the form, or what its title needs in bold (a
// sorting title turns bold), whichever is more: no title is cut.
int TFormtodo::OpeningWidth(int column) const {
  QFont bold = DBGrid1->horizontalHeader()->font();
  bold.setBold(true);
  const QString title = DBGrid1->Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  const int margin = DBGrid1->horizontalHeader()->style()->pixelMetric(QStyle::PM_HeaderMargin);
  const int form = kTodoColumns[column].Width > 0 ? kTodoColumns[column].Width
                                                  : DBGrid1->horizontalHeader()->defaultSectionSize();
  return std::max(form, QFontMetrics(bold).horizontalAdvance(title) + 2 * margin + 2);
}

// A width set here is no user's resize: the minimum widths do not apply.
void TFormtodo::SetColumnWidth(int column, int width) {
  DBGrid1->Model().Column(column).Width = width;
  sizing_columns_ = true;
  DBGrid1->setColumnWidth(column, width);
  sizing_columns_ = false;
}

void TFormtodo::ShowColumns(int first, int last, bool visible) {
  for (int c = first; c <= last; ++c) DBGrid1->SetColumnVisible(c, visible);
}

void TFormtodo::DBGrid1ColumnWidthChanged() {
  if (sizing_columns_) return;
  HideInPlaceEditors();
  for (int c = 0; c < kTodoColumnCount; ++c) {
    const int min = kTodoColumns[c].MinWidth;
    if (min > 0 && !DBGrid1->isColumnHidden(c) && DBGrid1->columnWidth(c) < min) SetColumnWidth(c, min);
  }
}

// ---- the memo panel ----

void TFormtodo::DBGrid1DrawColumnCell(int row, int column) {
  if (!IsMemoColumn(column)) return;
  DBTodoMemo->DataLink().SetFieldName(kTodoColumns[column].Field);
  const QRect r = DBGrid1->visualRect(DBGrid1->Model().index(row, column));
  const QPoint at = DBGrid1->viewport()->mapTo(this, r.topLeft());
  memo_cell_ = QRect(at, QSize(r.width() + 3, r.height()));
  Panel1->setGeometry(QRect(at, QSize(memo_cell_.width(), Panel1->height())));
  DBTodoMemo->resize(Panel1->width() - 2, DBTodoMemo->height());
  // Shown before its lines are counted: a hidden memo takes its new width
  // only when it shows, and would count its lines at the width of the
  // column it was last over.
  Panel1->show();
  Panel1->raise();
  UpdateDbToDoMemo();
  Button2->setEnabled(true);
  Button2->show();
  PlaceMemoButtons();
}

// The buttons sit at the panel's right edge: under a memo of two lines or
// more, beside a one-line memo. Over a cell the memo is as wide as the
// panel over the cell less 2 pixels, so that its text wraps as the column
// is wide; where "&Large" stands beside a one-line memo the panel grows by
// the button beyond the cell, towards the grid's inside where the grid
// would end first, so that no typed text is under the button. Buttons
// under the memo take none of its width.
void TFormtodo::PlaceMemoButtons() {
  const bool beside = !LargeEditMode && !Button1->isVisibleTo(Panel1) && Button2->isVisibleTo(Panel1);
  if (!LargeEditMode && memo_cell_.isValid()) {
    const int width = memo_cell_.width() + (beside ? kMemoButtonWidth + 1 : 0);
    const int gridRight = DBGrid1->x() + DBGrid1->width();
    const int left = std::max(DBGrid1->x(), std::min(memo_cell_.left(), gridRight - width));
    Panel1->setGeometry(left, Panel1->y(), width, Panel1->height());
  }
  const int largeLeft = Panel1->width() - kMemoButtonWidth - 1;
  Button2->move(largeLeft, beside ? 0 : Button2->y());
  Button1->move(largeLeft - kMemoButtonWidth - 2, Button1->y());
  DBTodoMemo->resize((beside ? largeLeft : Panel1->width()) - 2, DBTodoMemo->height());
}

bool TFormtodo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex cell = DBGrid1->currentIndex();
    const bool typing = KeyChangesText(key, false) || key->key() == Qt::Key_F2;
    if (cell.isValid() && IsMemoColumn(cell.column()) && typing) {
      // A post closed the panel over the cell, which is still current: the
      // panel comes back for the next key, as for a click on the cell.
      if (!Panel1->isVisible()) DBGrid1DrawColumnCell(cell.row(), cell.column());
      if (DBTodoMemo->isEnabled()) {
        DBTodoMemo->setFocus(Qt::OtherFocusReason);
        DBTodoMemo->moveCursor(QTextCursor::End);
        if (key->key() != Qt::Key_F2) QCoreApplication::sendEvent(DBTodoMemo, key);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormtodo::UpdateDbToDoMemo() {
  if (LargeEditMode) return;
  Application().ProcessMessages();
  DBTodoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DBTodoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const TTodoMemoPanelLayout layout = TodoMemoPanelLayout(DisplayedLines(*DBTodoMemo), MemoLineHeight(*DBTodoMemo));
  Panel1->resize(Panel1->width(), layout.PanelHeight);
  DBTodoMemo->resize(DBTodoMemo->width(), layout.MemoHeight);
  if (layout.VerticalScrollBar) DBTodoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Button1->setVisible(layout.ButtonsShown);
  Button2->setVisible(layout.ButtonsShown);
  if (layout.ButtonsShown) {
    Button2->setEnabled(true);
    Button1->move(Button1->x(), layout.ButtonTop);
    Button2->move(Button2->x(), layout.ButtonTop);
  }
  PlaceMemoButtons();
  DBTodoMemo->viewport()->update();
}

void TFormtodo::DBDateEditDueKeyPress(QChar& key) {
  if (key == QChar('t') || key == QChar('T')) key = QChar();
}

void TFormtodo::DBTodoMemoKeyUp() { UpdateDbToDoMemo(); }

void TFormtodo::Button2Click() {
  LargeEditMode = true;
  Panel1->resize(230, 255);
  DBTodoMemo->resize(DBTodoMemo->width(), 231);
  Panel1->move(DBGrid1->x() + (DBGrid1->width() - 230) / 2, DBGrid1->y() + (DBGrid1->height() - 255) / 2);
  DBGrid1->viewport()->update();
  DBTodoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // "&Close" is the way back from the large box: shown also where the box
  // over the cell had no buttons (a text of one line).
  Button1->move(Button1->x(), Panel1->height() - 18);
  Button1->show();
  Button2->hide();
  PlaceMemoButtons();
}

void TFormtodo::Button1Click() {
  Panel1->hide();
  Button2->show();
  LargeEditMode = false;
  DBGrid1->viewport()->update();
}

void TFormtodo::HideInPlaceEditors() { Panel1->hide(); }

void TFormtodo::DBGrid1ColExit() { HideInPlaceEditors(); }

// ---- categories ----

void TFormtodo::BitBtnTODOCATEGORIESClick() {
  ToolBar1->setEnabled(false);
  PanelToDoCat->resize(PanelToDoCat->size().expandedTo(PanelToDoCat->sizeHint()));
  CentreInWindow(PanelToDoCat);
  PanelToDoCat->show();
  EditNewCategory->clear();
}

void TFormtodo::EditNewCategoryChange() { ButtonAddCategory->setEnabled(!EditNewCategory->text().isEmpty()); }

void TFormtodo::ListBoxToDoCategoryClick() {
  const QListWidgetItem* item = ListBoxToDoCategory->currentItem();
  if (item && !item->text().isEmpty()) ButtonDeleteCategory->setEnabled(true);
}

void TFormtodo::ButtonAddCategoryClick() {
  const QString text = EditNewCategory->text();
  if (text.isEmpty()) return;
  if (!tables_.AddCategory(FromQ(text))) {
    MessageDlg("That category already exists.", mtConfirmation, mbOK, this);
    EditNewCategory->clear();
    return;
  }
  AddToCategoryList(text);
  EditNewCategory->clear();
  ButtonAddCategory->setEnabled(false);
}

// The list is sorted as the category index is, letter case ignored.
void TFormtodo::AddToCategoryList(const QString& name) {
  int row = 0;
  while (row < ListBoxToDoCategory->count() &&
         QString::compare(ListBoxToDoCategory->item(row)->text(), name, Qt::CaseInsensitive) <= 0)
    ++row;
  ListBoxToDoCategory->insertItem(row, name);
}

void TFormtodo::ButtonDeleteCategoryClick() {
  QListWidgetItem* item = ListBoxToDoCategory->currentItem();
  if (!item || item->text().isEmpty()) return;
  const QString name = item->text();
  if (MessageDlg("Do you want to delte category " + name + "?", mtConfirmation, mbYes | mbNo, this) != mrYes) return;
  ButtonDeleteCategory->setEnabled(false);
  tables_.DeleteCategory(FromQ(name));
  delete ListBoxToDoCategory->takeItem(ListBoxToDoCategory->row(item));
}

void TFormtodo::BitBtn3Click() {
  SetToolBarEnabled(true);
  PanelToDoCat->hide();
}

// ---- printing ----

void TFormtodo::BitBtnPrintClick() {
  HideInPlaceEditors();
  PanelPrintTodo->resize(PanelPrintTodo->size().expandedTo(PanelPrintTodo->sizeHint()));
  CentreInWindow(PanelPrintTodo);
  DBGrid1->SetAlternateRowColors(false);
  if (tables_.Table1.Modified()) tables_.Table1.Post();
  PanelPrintTodo->show();
  ToolBar1->setEnabled(false);
  tables_.PrintMode = true;
  tables_.PrintAll = RadioGroupIncludeItemsButtons->checkedId() == 1;
  tables_.Table1.SetFiltered(false);
  tables_.Table1.SetFiltered(true);
  tables_.Table1.Refresh();
  EditTodoPrintHeader->setText(ToQ(data_module_.CurrentUser) + "'s Todo List for " + DateText(Date()));
  // The title box shows the whole title from its start.
  EditTodoPrintHeader->setMinimumWidth(
      EditTodoPrintHeader->fontMetrics().horizontalAdvance(EditTodoPrintHeader->text()) + 16);
  EditTodoPrintHeader->setCursorPosition(0);
  PanelPrintTodo->resize(PanelPrintTodo->size().expandedTo(PanelPrintTodo->sizeHint()));
  CentreInWindow(PanelPrintTodo);
  SetColumnWidth(kDoneColumn, 0);
  SetColumnWidth(kPrintColumn, 0);
  DBGrid1->SetColumnVisible(kDoneColumn, false);
  DBGrid1->SetColumnVisible(kPrintColumn, false);
  DBGrid1->SetColumnVisible(kNotesColumn, false);
  DBGrid1->SetColumnVisible(kProgressColumn, false);
}

void TFormtodo::CheckBoxPrintColumnClick(QCheckBox* box) {
  DBGrid1->SetColumnVisible(box->property("Tag").toInt(), box->isChecked());
}

void TFormtodo::RadioGroupIncludeItemsClick() {
  tables_.PrintAll = RadioGroupIncludeItemsButtons->checkedId() == 1;
  tables_.Table1.Refresh();
}

void TFormtodo::BtnPrintTodoClick() {
  tables_.CloseCategories();
  tables_.Table1.CheckBrowseMode();
  printer_->PrintTodoGrid(*DBGrid1, EditTodoPrintHeader->text(), QString::fromStdString(WorkbookFileName("TODO")));
  DBGrid1->SetAlternateRowColors(true);
  ShowColumns(0, kProgressColumn, true);
  tables_.ReopenCategories();
  SetColumnWidth(kDoneColumn, OpeningWidth(kDoneColumn));
  SetColumnWidth(kPrintColumn, OpeningWidth(kPrintColumn));
  GridReportClosed();
}

void TFormtodo::GridReportClosed() {
  PanelPrintTodo->hide();
  setFocus();
  ShowColumns(0, kProgressColumn, true);
  tables_.PrintMode = false;
  SetToolBarEnabled(true);
  if (tables_.Table1.Active()) tables_.Table1.Refresh();
}

void TFormtodo::BtnClosePrintTodoClick() {
  tables_.PrintMode = false;
  PanelPrintTodo->hide();
  DBGrid1->SetAlternateRowColors(true);
  ShowColumns(0, kProgressColumn, true);
  SetColumnWidth(kDoneColumn, OpeningWidth(kDoneColumn));
  SetColumnWidth(kPrintColumn, OpeningWidth(kPrintColumn));
  SetToolBarEnabled(true);
  if (tables_.Table1.Active()) tables_.Table1.Refresh();
}

void TFormtodo::BitBtnClosePrintTodoClick() { BtnClosePrintTodoClick(); }

}  // namespace orisonary
