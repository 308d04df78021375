/*
 * Sets up the printing of the prayer journal as a grid report. A grid shows TablePrayers with a
 * checkable print mark per row, and an options panel chooses the visible columns, the items, the
 * sort, the category wording, archives, word wrap, gridlines and font size. State is shared with
 * the data module through FormSetupReportVisible, PrintSelectedOnly, CheckIncludeArchivesChecked
 * and RadioGroupIncludeItemsIndex, and each change is followed by RefreshJournalFilter. On a
 * non-spontaneous show, the flags are set, the table is refiltered, and FormActivate loads the
 * options and fills PRINT_CAT. Preview and Print build a TFormGridReport from the grid, and every
 * close re-applies the main window's sort.
 */
#include "app/forms/FormSetupReport.h"

#include <algorithm>

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <map>

#include "app/data/Application.h"
#include "app/data/DataSetFinder.h"
#include "controls/DataSetWalk.h"
#include "controls/DbGrid.h"
#include "controls/FieldDataLink.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "controls/RadioGroup.h"
#include "platform/Exceptions.h"
#include "platform/MyUnit.h"

namespace orisonary {

namespace {

// Topic shown by F1 and stored as the form's HelpContext property.
constexpr int kHelpContext = 17;
// The columns' widths of the form; 0 for the grid's default.
constexpr int kColumnWidths[] = {0, 145, 117, 145, 145, 145};
constexpr int kHeaderFontSize = 12;
// Zoom used when the settings file has no OpeningZoom.
constexpr int kDefaultZoom = 65;

// Detaches a data set's controls for a scope.
class TControlsDisabled {
 public:
  // The destructor re-enables the controls even when the scope is left by an exception.
  explicit TControlsDisabled(TDataSet& dataSet) : data_set_(dataSet) { data_set_.DisableControls(); }
  ~TControlsDisabled() { data_set_.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& data_set_;
};

// The category texts of one column of the category table by category
// number; the first row of a number wins, as a scan from the top finds it.
std::map<int, std::string> CategoryTexts(TDataSet& categories, const std::string& column) {
  // Returns an empty map when the table is inactive or empty, or has no MY_ORDER field. A missing
  // text column gives an empty text for each number. emplace ignores later rows with a number
  // already stored.
  std::map<int, std::string> texts;
  if (!categories.Active() || categories.IsEmpty()) return texts;
  TDataSetWalk walk(categories);
  TField* text = categories.FindField(column);
  TField* order = categories.FindField("MY_ORDER");
  if (!order) return texts;
  for (categories.First(); !categories.Eof(); categories.Next())
    texts.emplace(order->AsInteger(), text ? text->AsString() : std::string());
  return texts;
}

// The report's columns of the answer, the verse and the thoughts show the
// beginnings of those memos, as the list shows that of the request: the
// first 254 characters of the text the editors show.
// REQUIRES: Item is in edit state.
void FillListTexts(TDataSet& item) {
  constexpr qsizetype kListTextLength = 254;
  const std::pair<const char*, const char*> columns[] = {
      {"GOD_SH_TXT", "GODSHOWED"}, {"ATTACHED_V", "VERSES"}, {"MY_THO_TXT", "THOUGHTS"}};
  // Each list field gets its memo's display text, cut to 254 characters and passed through
  // TextToField.
  for (const auto& [listField, memo] : columns)
    item.FieldByName(listField)->SetAsString(
        TextToField(MemoDisplayText(item.FieldByName(memo), kListTextLength)));
}

QFont WithPointSize(QFont font, int size) {
  font.setPointSize(size);
  return font;
}

}  // namespace

// Maps RadioGroup1's item index to a category table column. Any other index, such as -1 for no
// selection, gives PRAY_CAT. Each of the five columns maps back to its own index through
// VersionItemForTranslation.
std::string CategoryColumnForVersion(int itemIndex) {
  switch (itemIndex) {
    case 0: return "LORD_KJ";
    case 1: return "LORD_Tres";
    case 2: return "LORD_NIV";
    case 3: return "LORD_NLT";
    default: return "PRAY_CAT";
  }
}

// Any unlisted string gives 1, which is also the item for "LORD_Tres".
int VersionItemForTranslation(const std::string& translation) {
  if (translation == "LORD_NIV") return 2;
  if (translation == "LORD_NLT") return 3;
  if (translation == "LORD_KJ") return 0;
  if (translation == "PRAY_CAT") return 4;
  return 1;
}

// ---- construction ----

TFormSetupReport::TFormSetupReport(TDataModule1& dataModule, TReportMainWindow* mainWindow, QWidget* parent)
    : QDialog(parent), data_module_(dataModule), main_window_(mainWindow) {
  setObjectName(QStringLiteral("FormSetupReport"));
  setProperty("HelpContext", kHelpContext);
  setWindowTitle(QStringLiteral("Set Up Report Printing"));
  resize(715, 480);
  setMinimumSize(640, 480);
  // By default the preview runs the report's own modal loop; BitBtnPreviewClick shows the preview
  // only through this member.
  ShowPreviewModal = [](TFormGridReport& report) { report.exec(); };
  BuildGrid();
  // The decorated panel under the grid, holding the options and the buttons;
  // it wears the background the main window's panels wear.
  MegaPanel1 = new QFrame(this);
  MegaPanel1->setObjectName(QStringLiteral("MegaPanel1"));
  auto* bottom = new QVBoxLayout(MegaPanel1);
  // Stretches on both sides keep each panel at its natural width, centred under the grid.
  auto centred = [bottom](QWidget* panel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(panel);
    row->addStretch();
    bottom->addLayout(row);
  };
  centred(BuildOptionPanel());
  centred(BuildButtonPanel());
  auto* layout = new QVBoxLayout(this);
  // The stretch factor 1 gives the grid all extra height.
  layout->addWidget(ExRxDBGrid1, 1);
  layout->addWidget(MegaPanel1);
  ExRxDBGrid1->setFocus();
}

// Clears both flags this form sets, also when it is destroyed without a hide event.
TFormSetupReport::~TFormSetupReport() {
  data_module_.FormSetupReportVisible = false;
  data_module_.PrintSelectedOnly = false;
}

void TFormSetupReport::BuildGrid() {
  ExRxDBGrid1 = new TDBGrid(this);
  ExRxDBGrid1->setObjectName(QStringLiteral("ExRxDBGrid1"));
  std::vector<TDbGridColumn> columns(kReportColumnCount);
  const char* fields[] = {"PRINT", "REQUST_TXT", "PRINT_CAT", "GOD_SH_TXT", "ATTACHED_V", "MY_THO_TXT"};
  const char* titles[] = {"", "PRAYER ITEM", "CATEGORY", "GOD'S ANSWERS", "ATTACHED VERSE", "MY THOUGHTS"};
  for (int c = 0; c < kReportColumnCount; ++c) {
    TDbGridColumn& column = columns[static_cast<size_t>(c)];
    column.FieldName = fields[c];
    column.Title = QString::fromLatin1(titles[c]);
    column.Width = kColumnWidths[c];
    // Only the print mark column is writable.
    column.ReadOnly = c != rcPrint;
    column.TitleBold = true;
  }
  ExRxDBGrid1->SetColumns(std::move(columns));
  ExRxDBGrid1->SetDataSource(&data_module_.DataSourcePrayers);
  // Only the print mark changes here, through its check box.
  ExRxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ExRxDBGrid1->setFont(QFont(QStringLiteral("Arial"), 9));
  ExRxDBGrid1->horizontalHeader()->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
  ExRxDBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  ExRxDBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Nineteen pixels is also the least height FontSizeSpinEdit allows a row.
  ExRxDBGrid1->verticalHeader()->setDefaultSectionSize(19);
  ExRxDBGrid1->SetHighlightColors(clNavy, clBlack);
  ExRxDBGrid1->setToolTip(QStringLiteral("Select and view \nthe information \nthat will be printed."));
  // Each change of the current row recolours the highlight to match the row's stripe.
  connect(&ExRxDBGrid1->Model(), &TDbGridModel::CurrentRowChanged, this, [this] { ExRxDBGrid1CellClick(); });
}

QWidget* TFormSetupReport::BuildOptionPanel() {
  PanelSelect = new QWidget(this);
  PanelSelect->setObjectName(QStringLiteral("PanelSelect"));
  auto* grid = new QGridLayout(PanelSelect);

  auto* titleBox = new QHBoxLayout;
  titleBox->addWidget(new QLabel(QStringLiteral("Title"), PanelSelect));
  EditPrintHeader = new QLineEdit(PanelSelect);
  EditPrintHeader->setObjectName(QStringLiteral("EditPrintHeader"));
  titleBox->addWidget(EditPrintHeader, 1);
  grid->addLayout(titleBox, 0, 0, 1, 4);

  auto* fieldsGroup = new QGroupBox(QStringLiteral("Include Fields"), PanelSelect);
  auto* fieldsLayout = new QVBoxLayout(fieldsGroup);
  const char* boxTexts[] = {"Prayer Item", "Category", "God's Answers", "Bible Verse", "My Thoughts"};
  const char* boxNames[] = {"CheckBoxPrayerItem", "CheckBoxCategory", "CheckBoxGodsAnswers", "CheckBoxBibleVerse",
                            "CheckBoxMyThoughts"};
  for (int i = 0; i < 5; ++i) {
    QCheckBox* box = new QCheckBox(QString::fromLatin1(boxTexts[i]), fieldsGroup);
    box->setObjectName(QString::fromLatin1(boxNames[i]));
    // Tag is the grid column the box shows or hides: "Prayer Item" is 1, up to "My Thoughts" at 5,
    // since column 0 is the print mark.
    box->setProperty("Tag", i + 1);
    box->setChecked(true);
    connect(box, &QCheckBox::clicked, this, [this, box] { CheckBoxIncludeFieldsClick(*box); });
    fieldsLayout->addWidget(box);
    IncludeFieldBoxes[static_cast<size_t>(i)] = box;
  }
  grid->addWidget(fieldsGroup, 1, 0, 2, 1);

  RadioGroupIncludeItems = new TRadioGroup(QStringLiteral("Include Items"), {"Print Selected", "Print All"}, PanelSelect);
  RadioGroupIncludeItems->setObjectName(QStringLiteral("RadioGroupIncludeItems"));
  RadioGroupIncludeItems->SetItemIndex(0);
  // Only records the choice in the data module; this click does not refilter the list.
  RadioGroupIncludeItems->OnClick = [this] {
    data_module_.RadioGroupIncludeItemsIndex = RadioGroupIncludeItems->ItemIndex();
  };
  grid->addWidget(RadioGroupIncludeItems, 1, 1);

  RadioGroupReportSortBy = new TRadioGroup(QStringLiteral("Sort By"), {"Prayer Category", "Date Prayed"}, PanelSelect);
  RadioGroupReportSortBy->setObjectName(QStringLiteral("RadioGroupReportSortBy"));
  RadioGroupReportSortBy->OnClick = [this] { Guarded([this] { RadioGroupReportSortByClick(); }); };
  grid->addWidget(RadioGroupReportSortBy, 2, 1);

  RadioGroup1 = new TRadioGroup(QStringLiteral("Bible Version For Category Field"),
                                {"King James (Debts)", "King James (Trespasses)", "New International Version",
                                 "New Living Translation", "Descriptive Categories"},
                                PanelSelect);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->OnClick = [this] { Guarded([this] { RadioGroup1Click(); }); };
  grid->addWidget(RadioGroup1, 1, 2, 2, 1);

  auto* switches = new QVBoxLayout;
  CheckIncludeArchives = new QCheckBox(QStringLiteral("Include Archived"), PanelSelect);
  CheckIncludeArchives->setObjectName(QStringLiteral("CheckIncludeArchives"));
  // The list shows at once what a print would take, category texts included.
  connect(CheckIncludeArchives, &QCheckBox::toggled, this, [this](bool on) {
    data_module_.CheckIncludeArchivesChecked = on;
    if (!isVisible()) return;
    Guarded([this] {
      RefreshJournalFilter();
      calculatePrint_Cat();
    });
  });
  CheckBoxWordWrap = new QCheckBox(QStringLiteral("Word Wrap On"), PanelSelect);
  CheckBoxWordWrap->setObjectName(QStringLiteral("CheckBoxWordWrap"));
  connect(CheckBoxWordWrap, &QCheckBox::clicked, this, [this] { Guarded([this] { CheckBoxWordWrapClick(); }); });
  CheckBoxGridlines = new QCheckBox(QStringLiteral("Gridlines On"), PanelSelect);
  CheckBoxGridlines->setObjectName(QStringLiteral("CheckBoxGridlines"));
  connect(CheckBoxGridlines, &QCheckBox::clicked, this, [this] { Guarded([this] { CheckBoxGridlinesClick(); }); });
  FontSizeSpinEdit = new QSpinBox(PanelSelect);
  FontSizeSpinEdit->setObjectName(QStringLiteral("FontSizeSpinEdit"));
  // Starts at 9, the grid's construction font size, so the first change comes from the user.
  FontSizeSpinEdit->setRange(6, 24);
  FontSizeSpinEdit->setValue(9);
  connect(FontSizeSpinEdit, &QSpinBox::valueChanged, this, [this] { FontSizeSpinEditChange(); });
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(new QLabel(QStringLiteral("Font Size"), PanelSelect));
  fontRow->addWidget(FontSizeSpinEdit);
  for (QCheckBox* box : {CheckIncludeArchives, CheckBoxWordWrap, CheckBoxGridlines}) switches->addWidget(box);
  switches->addLayout(fontRow);
  grid->addLayout(switches, 1, 3, 2, 1);
  return PanelSelect;
}

QWidget* TFormSetupReport::BuildButtonPanel() {
  ButtonPanel = new QWidget(this);
  ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
  auto* row = new QHBoxLayout(ButtonPanel);
  // autoDefault is off, so Enter never presses one of these buttons.
  auto button = [this, row](const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromLatin1(text), ButtonPanel);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  ButtonSelectAll = button("Select All", "ButtonSelectAll");
  ButtonUnselectAll = button("Unselect All", "ButtonUnselectAll");
  BitBtnPreview = button("Preview Report", "BitBtnPreview");
  BitBtnPrint = button("Print (Skip Preview)", "BitBtnPrint");
  BitBtnCancelPrint = button("Exit", "BitBtnCancelPrint");
  // Both buttons share one handler, which tells them apart by sender.
  for (QPushButton* b : {ButtonSelectAll, ButtonUnselectAll})
    connect(b, &QPushButton::clicked, this, [this, b] { Guarded([this, b] { ButtonSelectClick(b); }); });
  for (QPushButton* b : {BitBtnPreview, BitBtnPrint})
    connect(b, &QPushButton::clicked, this, [this, b] { Guarded([this, b] { BitBtnPreviewClick(b); }); });
  // Not guarded here; done guards FormClose itself.
  connect(BitBtnCancelPrint, &QPushButton::clicked, this, &TFormSetupReport::BitBtnCancelPrintClick);
  return ButtonPanel;
}

// Only Exception is caught and shown; any other exception leaves the handler.
void TFormSetupReport::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& e) {
    Application().HandleException(e, this);
  }
}

// Turning Filtered off and on again makes the table re-run its filter over every row. Nothing
// happens when the table is inactive.
void TFormSetupReport::RefreshJournalFilter() {
  TvyrMemTable& table = data_module_.TablePrayers;
  if (!table.Active()) return;
  table.SetFiltered(false);
  table.SetFiltered(true);
}

// ---- showing and closing ----

// A window restored from the task bar is no new showing: only Qt's own
// show and hide events (not the window system's) change the report state.
void TFormSetupReport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows are skipped, so a restore from the task bar neither resets the options nor
  // refills PRINT_CAT.
  if (event->spontaneous()) return;
  // The flags are set before the refilter below, so that pass runs with this form's current
  // choices.
  data_module_.FormSetupReportVisible = true;
  data_module_.CheckIncludeArchivesChecked = CheckIncludeArchives->isChecked();
  data_module_.RadioGroupIncludeItemsIndex = RadioGroupIncludeItems->ItemIndex();
  Guarded([this] {
    RefreshJournalFilter();
    FormActivate();
  });
}

void TFormSetupReport::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Runs only while the flag is still set, so a second hide does not refilter again.
  if (event->spontaneous() || !data_module_.FormSetupReportVisible) return;
  data_module_.FormSetupReportVisible = false;
  Guarded([this] { RefreshJournalFilter(); });
}

void TFormSetupReport::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) return HelpViewer().ShowTopic(kHelpContext, THelpWindow::Normal);
  QDialog::keyPressEvent(event);
}

// Every close comes here, whether through Exit, Escape or the close button. An error in FormClose
// is shown and the dialog still closes.
void TFormSetupReport::done(int result) {
  Guarded([this] { FormClose(); });
  QDialog::done(result);
}

void TFormSetupReport::FormActivate() {
  data_module_.PrintSelectedOnly = false;
  // Both stripe colours default to white when the settings file has none.
  ExRxDBGrid1->SetRowColors(ReadIniColor("GRIDROW", "COLOR1", clWhite), ReadIniColor("GRIDROW", "COLOR2", clWhite));
  ExRxDBGrid1CellClick();
  // setChecked does not emit clicked, so loading these options does not write them back to the
  // settings file.
  CheckBoxWordWrap->setChecked(ReadIniBool("Report", "WordWrap", false));
  CheckBoxGridlines->setChecked(ReadIniBool("Report", "Gridlines", true));
  // With no stored translation, "LORD_KJ" selects item 0.
  RadioGroup1->SetItemIndex(VersionItemForTranslation(ReadIniString("Translation", "Translation", "LORD_KJ")));
  // Called directly because SetItemIndex is not a click. It fills PRINT_CAT for the chosen
  // wording.
  RadioGroup1Click();
  const bool byDate = main_window_ && main_window_->MenuByDateLastPrayedChecked();
  RadioGroupReportSortBy->SetItemIndex(byDate ? 1 : 0);
}

void TFormSetupReport::BitBtnCancelPrintClick() { done(QDialog::Rejected); }

// Re-applies whichever sort the main window's menu has checked. Without a main window, nothing is
// re-sorted.
void TFormSetupReport::FormClose() {
  if (!main_window_) return;
  if (main_window_->MenuByDateLastPrayedChecked()) main_window_->MenuByDateLastPrayedClick();
  else main_window_->MenuByCategoryClick();
}

// ---- choices ----

void TFormSetupReport::RadioGroup1Click() {
  CategoryColumn = CategoryColumnForVersion(RadioGroup1->ItemIndex());
  calculatePrint_Cat();
}

// CheckBrowseMode first ends any pending edit. Each row in the current view gets the text stored
// under its LORDS_ORD number. A row with LORDS_ORD 3 takes CategoryColumn from the category row
// whose MY_ORDER is 3, or an empty text when there is none. The list texts are refreshed in the
// same edit.
void TFormSetupReport::calculatePrint_Cat() {
  TvyrMemTable& table = data_module_.TablePrayers;
  if (!table.Active()) return;
  table.CheckBrowseMode();
  const std::map<int, std::string> texts = CategoryTexts(data_module_.TablePrayerCategory, CategoryColumn);
  TDataSetWalk walk(table);
  for (table.First(); !table.Eof(); table.Next()) {
    const auto found = texts.find(table.FieldByName("LORDS_ORD")->AsInteger());
    table.Edit();
    table.FieldByName("PRINT_CAT")->SetAsString(found == texts.end() ? std::string() : found->second);
    FillListTexts(table);
    table.Post();
  }
}

void TFormSetupReport::CheckBoxIncludeFieldsClick(QCheckBox& box) {
  ExRxDBGrid1->SetColumnVisible(box.property("Tag").toInt(), box.isChecked());
}

void TFormSetupReport::CheckBoxWordWrapClick() { WriteIniBool("Report", "WordWrap", CheckBoxWordWrap->isChecked()); }

void TFormSetupReport::CheckBoxGridlinesClick() {
  WriteIniBool("Report", "GridLines", CheckBoxGridlines->isChecked());
}

void TFormSetupReport::RadioGroupReportSortByClick() {
  if (!main_window_) return;
  // The grid is detached while the main window re-sorts and reattached when this scope ends.
  TControlsDisabled detached(data_module_.TablePrayers);
  // Item 0 sorts by category; any other item sorts by date last prayed.
  if (RadioGroupReportSortBy->ItemIndex() == 0) main_window_->MenuByCategoryClick();
  else main_window_->MenuByDateLastPrayedClick();
}

void TFormSetupReport::ButtonSelectClick(QObject* sender) {
  TvyrMemTable& table = data_module_.TablePrayers;
  if (!table.Active()) return;
  table.CheckBrowseMode();
  // Any sender other than Select All clears the marks.
  const bool value = sender == ButtonSelectAll;
  TDataSetWalk walk(table);
  // Only the rows the current filter lets through are marked or cleared.
  for (table.First(); !table.Eof(); table.Next()) {
    table.Edit();
    table.FieldByName("PRINT")->SetAsBoolean(value);
    table.Post();
  }
}

// The selected row keeps the colour of its neighbours: the grid's first
// row colour on the first, third, ... row, its second on the others.
void TFormSetupReport::ExRxDBGrid1CellClick() {
  const TDbGridModel& model = ExRxDBGrid1->Model();
  // The current row is counted from 0, so row 0 takes Color1 and row 1 takes Color2.
  ExRxDBGrid1->SetHighlightColors(model.CurrentRow() % 2 == 0 ? model.Color1 : model.Color2, clBlack);
}

void TFormSetupReport::FontSizeSpinEditChange() {
  const int size = FontSizeSpinEdit->value();
  ExRxDBGrid1->setFont(WithPointSize(ExRxDBGrid1->font(), size));
  QHeaderView* titles = ExRxDBGrid1->horizontalHeader();
  titles->setFont(WithPointSize(titles->font(), size));
  // Rows 19 high, or as high as a line of the chosen size needs.
  const int line = QFontMetrics(ExRxDBGrid1->font()).height() + 4;
  ExRxDBGrid1->verticalHeader()->setDefaultSectionSize(std::max(19, line));
  // Each column as wide as the form makes it, or as its title needs in
  // the chosen size, so that no title is cut or runs into the next.
  for (int c = 0; c < kReportColumnCount; ++c) {
    if (kColumnWidths[c] <= 0) continue;
    const int width = std::max(kColumnWidths[c], titles->sectionSizeHint(c));
    ExRxDBGrid1->Model().Column(c).Width = width;  // kept when the rows are read again
    ExRxDBGrid1->setColumnWidth(c, width);
  }
}

void TFormSetupReport::SetGridlinesOn(bool on) { CheckBoxGridlines->setChecked(on); }

void TFormSetupReport::SetWordWrapOn(bool on) { CheckBoxWordWrap->setChecked(on); }

// ---- printing ----

QString TFormSetupReport::ExportFileName() const {
  // The export file is named after the journal table's persistent file.
  return QString::fromStdString(WorkbookFileName(data_module_.TablePrayers.PersistentFile));
}

void TFormSetupReport::FillGridPrint(TDBGridPrint& gridPrint) {
  gridPrint.ExportFileName = ExportFileName();
  gridPrint.HeaderText = EditPrintHeader->text();
  gridPrint.HeaderFontSize = kHeaderFontSize;
  gridPrint.SetWordWrap(CheckBoxWordWrap->isChecked());
  // The zoom comes from the settings file, or kDefaultZoom when none is stored.
  gridPrint.SetZoom(ReadIniInteger("GridPrint", "OpeningZoom", kDefaultZoom));
  gridPrint.SetTableGrid(CheckBoxGridlines->isChecked());
  gridPrint.DBGrid = ExRxDBGrid1;
}

void TFormSetupReport::BitBtnPreviewClick(QObject* sender) {
  TvyrMemTable& table = data_module_.TablePrayers;
  // With the journal table inactive, neither preview nor print happens.
  if (!table.Active()) return;
  table.CheckBrowseMode();
  // Whatever happens below, the list returns to what the user chose.
  struct TRestore {
    TFormSetupReport& form;
    ~TRestore() { form.RestoreAfterPrint(); }
  } restore{*this};
  // The report is built while only selected items pass the filter and the print mark column is
  // hidden.
  data_module_.PrintSelectedOnly = true;
  RefreshJournalFilter();
  ExRxDBGrid1->SetColumnVisible(rcPrint, false);

  // Parented to this form, so a previewed report is freed with it at the latest.
  QPointer<TFormGridReport> report = new TFormGridReport(this, this);
  report->PrintingTodo = false;
  FillGridPrint(*report->DBGridPrint1);
  report->LPToolBar1->SetZoomSlider(report->DBGridPrint1->Zoom());
  if (sender == BitBtnPrint) {
    // Never shown: it goes as soon as the pages are out.
    std::unique_ptr<TFormGridReport> owned(report.data());
    owned->DBGridPrint1->hide();
    owned->DBGridPrint1->BuildPages();
    owned->DBGridPrint1->PrintPages();
    return;
  }
  report->DBGridPrint1->BuildPages();
  ShowPreviewModal(*report);
}

// The refilter is guarded because this runs from TRestore's destructor, where an escaping
// exception would end the program.
void TFormSetupReport::RestoreAfterPrint() {
  data_module_.PrintSelectedOnly = false;
  Guarded([this] { RefreshJournalFilter(); });
  ExRxDBGrid1->SetColumnVisible(rcPrint, true);
  // Re-applies each field box's choice, so columns the user unticked stay hidden after the print.
  for (QCheckBox* box : IncludeFieldBoxes) ExRxDBGrid1->SetColumnVisible(box->property("Tag").toInt(), box->isChecked());
}

}  // namespace orisonary
