// The report set-up window and the grid report: which items a print takes,
// the columns and their order, the category wording, the marks, the
// settings kept between prints, and the list printed to a PDF (read back
// with pdftotext) and exported to a workbook (read back with zipfile).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>

#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "app/forms/FormGridReport.h"
#include "app/forms/FormSetupReport.h"
#include "app_test_support.h"
#include "controls/DbGrid.h"
#include "controls/FileDialogs.h"
#include "controls/HelpViewer.h"
#include "controls/PrinterSetup.h"
#include "controls/RadioGroup.h"
#include "platform/MyUnit.h"
#include "support/print_oracles.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

using apptest::Column;
using apptest::TItem;
using Texts = std::vector<std::string>;

// A dBase III table file of prayer categories, written byte by byte: a
// 32-byte header, a 32-byte descriptor per field, 0x0D, the records (a
// blank deletion flag, then each field padded to its length), 0x1A.
std::string CategoryTableBytes(const std::vector<std::vector<std::string>>& rows) {
  // One column of the table: its name, its dBase type letter ('C' for text, 'N' for a number) and
  // its width in bytes.
  struct TDescriptor {
    const char* Name;
    char Type;
    int Length;
  };
  // The six columns follow the order of each row in kCategories. A record is 1 + 4×70 + 35 + 2 =
  // 318 bytes, the deletion flag included.
  const TDescriptor fields[] = {{"LORD_TRES", 'C', 70}, {"LORD_KJ", 'C', 70},  {"LORD_NLT", 'C', 70},
                                {"LORD_NIV", 'C', 70},  {"PRAY_CAT", 'C', 35}, {"MY_ORDER", 'N', 2}};
  // Writes the lowest `bytes` bytes of `value`, least significant first. For example, 225 over two
  // bytes gives 0xE1 then 0x00.
  auto le = [](std::string& out, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  int recordSize = 1;
  for (const TDescriptor& f : fields) recordSize += f.Length;
  std::string out;
  out += "\x03\x7e\x0c\x0e";  // dBase III, last update 2026-12-14
  le(out, static_cast<unsigned>(rows.size()), 4);
  // The header length counts the 32-byte header, six 32-byte descriptors and the 0x0D terminator:
  // 32 + 192 + 1 = 225.
  le(out, 32 + 32 * 6 + 1, 2);
  le(out, static_cast<unsigned>(recordSize), 2);
  // The rest of the 32-byte header stays zero: 4 + 4 + 2 + 2 + 20 = 32.
  out.append(20, '\0');
  for (const TDescriptor& f : fields) {
    std::string name(f.Name);
    // A field name takes exactly 11 bytes, padded with NULs. Together with the type, 4 zero bytes,
    // the length byte and 15 zero bytes, each descriptor is 32 bytes.
    name.resize(11, '\0');
    out += name;
    out.push_back(f.Type);
    out.append(4, '\0');
    out.push_back(static_cast<char>(f.Length));
    out.append(15, '\0');
  }
  out.push_back('\x0d');
  for (const std::vector<std::string>& row : rows) {
    out.push_back(' ');
    // Exactly six values are read from each row, so every row of the input must hold at least six.
    for (size_t i = 0; i < 6; ++i) {
      std::string value = row[i];
      const size_t length = static_cast<size_t>(fields[i].Length);
      // Numbers are right-aligned with leading spaces, so "2" in the 2-byte MY_ORDER becomes " 2".
      // Text is cut or space-padded to its width.
      if (fields[i].Type == 'N') value.insert(0, length - value.size(), ' ');
      else value.resize(length, ' ');
      out += value;
    }
  }
  out.push_back('\x1a');
  return out;
}

// Debts, trespasses, NLT, NIV, descriptive, number.
const std::vector<std::vector<std::string>> kCategories = {
    {"Tres one", "Kj one", "Nlt one", "Niv one", "Praise", "1"},
    {"Tres two", "Kj two", "Nlt two", "Niv two", "Needs", "2"},
    {"Tres two again", "Kj two again", "Nlt two again", "Niv two again", "Needs again", "2"},
};

// Id, user, archived, category, due, marked for printing.
const TItem kItems[] = {
    {"Anna", "ann", false, 1, true, true},   {"Boris", "ann", false, 2, false, false},
    {"Carla", "ann", true, 1, false, true},  {"Dora", "ann", true, 2, true, false},
    {"Emil", "ann", false, 7, true, false},  {"Greta", "bob", false, 1, true, true},
};

// Stands in for the main window's sort menus. Each click is logged in Calls and sets ByDate, and
// ByDate is what the checked query then reports. This lets a test see which order the set-up
// window asked for and when.
class TFakeMainWindow : public TReportMainWindow {
 public:
  bool MenuByDateLastPrayedChecked() override { return ByDate; }
  void MenuByCategoryClick() override {
    Calls.push_back("by category");
    ByDate = false;
  }
  void MenuByDateLastPrayedClick() override {
    Calls.push_back("by date");
    ByDate = true;
  }
  bool ByDate = false;
  Texts Calls;
};

// Answers the print dialog as if it were accepted. It sends the print to a PDF at File and counts
// how often it was asked.
class TPdfPrinterSetup : public TPrinterSetup {
 public:
  explicit TPdfPrinterSetup(std::string file) : File(std::move(file)) {}
  bool SetUp(QPrinter& printer, QWidget*, const QString&) override {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(File));
    ++Calls;
    return true;
  }
  std::string File;
  int Calls = 0;
};

// Scripted file dialogs. A save returns the file name the request offered, as if the user accepted
// it, and keeps that name in Offered. Open and directory choices return an empty string.
class TScriptedSave : public TFileDialogs {
 public:
  QString OpenFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
  QString SaveFileName(QWidget*, const TFileDialogRequest& request) override {
    Offered = request.FileName;
    return Offered;
  }
  QString SelectDirectory(QWidget*, const QString&) override { return {}; }
  QString Offered;
};

// What a preview showed: its titles and rows, its settings.
struct TPreviewSeen {
  Texts Titles;
  std::vector<Texts> Rows;
  QString Caption, Header;
  int Zoom = 0;
  bool WordWrap = false, GridLines = false;
};

class ReportTest : public apptest::ProgramFolderTest {
 protected:
  // The category file is written before the data module is created. The items go in before
  // filtering is switched on. With these settings the journal first shows only ann's active items
  // of category 1, which is just Anna.
  ReportTest() {
    qttest::EnsureQtApplication();
    MakeDataFolder();
    apptest::WriteFileBytes(Categories(), CategoryTableBytes(kCategories));
    module_.DataModule1Create();
    module_.CurrentUser = "ann";
    module_.ShowArchived = false;
    module_.CategoryFilter = "True";  // the main window shows category 1 only
    module_.CurrentCategory = 1;
    module_.FrequencyFilter = "False";
    for (const TItem& item : kItems) apptest::AppendItem(module_.TablePrayers, item);
    module_.TablePrayers.SetFiltered(true);
    form_ = std::make_unique<TFormSetupReport>(module_, &main_);
    // Replaces the modal preview so no user is needed. It records what the preview shows before
    // the test's hook can change anything, runs the hook, then ends the preview with done(0).
    form_->ShowPreviewModal = [this](TFormGridReport& report) {
      seen_ = Seen(report);
      if (OnPreview) OnPreview(report);
      report.done(0);
    };
  }
  // The set-up window goes first and the deferred deletions are run before the data module is
  // destroyed. That way no window queued for deletion outlives the module.
  ~ReportTest() override {
    form_.reset();
    FlushDeletes();
    module_.DataModuleDestroy();
  }

  // No event loop runs here, so objects queued with deleteLater are deleted only when their posted
  // DeferredDelete events are sent by hand.
  static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // Copies the print grid's table, meaning the column titles and each row's cell texts. It also
  // takes the window caption and the grid's header text, zoom, word wrap and grid-line setting.
  static TPreviewSeen Seen(TFormGridReport& report) {
    TPreviewSeen seen;
    const TGridPrintTable& table = report.DBGridPrint1->Table();
    for (const TGridPrintColumn& c : table.Columns) seen.Titles.push_back(c.Title.toStdString());
    for (const std::vector<QString>& row : table.Rows) {
      Texts texts;
      for (const QString& t : row) texts.push_back(t.toStdString());
      seen.Rows.push_back(texts);
    }
    seen.Caption = report.windowTitle();
    seen.Header = report.DBGridPrint1->HeaderText;
    seen.Zoom = report.DBGridPrint1->Zoom();
    seen.WordWrap = report.DBGridPrint1->WordWrap();
    seen.GridLines = report.DBGridPrint1->TableGrid();
    return seen;
  }

  // The first column of the rows the last preview showed.
  Texts PreviewIds() const {
    Texts ids;
    // A row with no cells still adds "", so the result keeps one entry per previewed row.
    for (const Texts& row : seen_.Rows) ids.push_back(row.empty() ? "" : row[0]);
    return ids;
  }

  void Preview() { form_->BitBtnPreview->click(); }

  // The items the journal shows now, by their text.
  Texts Listed() { return Column(module_.TablePrayers, "REQUST_TXT"); }
  Texts Values(const std::string& field = "PRINT_CAT") { return Column(module_.TablePrayers, field); }

  TDataModule1 module_;
  TFakeMainWindow main_;
  std::unique_ptr<TFormSetupReport> form_;
  TPreviewSeen seen_;
  std::function<void(TFormGridReport&)> OnPreview;
};

// ---- which items ----

struct TSelectionCase {
  const char* Name;
  bool IncludeArchived;
  int IncludeItems;  // 0 "Print Selected", 1 "Print All"
  bool ShowArchived;  // the main window's view
  Texts Expected;
};

// Traced on kItems: ann's active items are Anna, Boris and Emil, and her archived ones are Carla
// and Dora. Only Anna and Carla are marked, and Greta belongs to bob, so she never appears. "Print
// All" ignores the main window's category-1 filter.
const TSelectionCase kSelectionCases[] = {
    {"marked items of the active view", false, 0, false, {"Anna"}},
    {"all items of the active view, every category", false, 1, false, {"Anna", "Boris", "Emil"}},
    {"all items of the archived view", false, 1, true, {"Carla", "Dora"}},
    {"marked items, archives included", true, 0, false, {"Anna", "Carla"}},
    {"all items, archives included", true, 1, false, {"Anna", "Boris", "Carla", "Dora", "Emil"}},
};

class ReportSelectionTest : public ReportTest, public ::testing::WithParamInterface<TSelectionCase> {};

TEST_P(ReportSelectionTest, PrintTakesTheItemsTheChoicesSelect) {
  const TSelectionCase& c = GetParam();
  module_.ShowArchived = c.ShowArchived;
  form_->show();
  form_->CheckIncludeArchives->setChecked(c.IncludeArchived);
  form_->RadioGroupIncludeItems->SetItemIndex(c.IncludeItems);
  Preview();
  EXPECT_EQ(PreviewIds(), c.Expected);
  // After the print the list shows every item the choices pass again.
  EXPECT_FALSE(module_.PrintSelectedOnly);
  // After the print the journal lists every item of ann that the choices pass. With archives
  // included that is all five. Otherwise it is those whose archived state matches the view, e.g.
  // Carla and Dora for the archived view.
  Texts all;
  for (const char* id : {"Anna", "Boris", "Carla", "Dora", "Emil"}) {
    // Carla and Dora are the only archived items in kItems.
    const bool archived = id[0] == 'C' || id[0] == 'D';
    if (c.IncludeArchived || archived == c.ShowArchived) all.push_back(id);
  }
  EXPECT_EQ(Listed(), all);
}

INSTANTIATE_TEST_SUITE_P(Choices, ReportSelectionTest, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and '_'. So "marked items,
                           // archives included" becomes "marked_items__archives_included".
                           std::string name = info.param.Name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(ReportTest, NothingMarkedPrintsAnEmptyListAndHidingGivesTheMainViewBack) {
  form_->show();
  EXPECT_TRUE(module_.FormSetupReportVisible);
  form_->ButtonUnselectAll->click();
  Preview();
  EXPECT_TRUE(seen_.Rows.empty());
  // The empty list still has all five report columns; the print-mark column is not one of them.
  EXPECT_EQ(seen_.Titles.size(), 5u);
  form_->BitBtnCancelPrint->click();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(module_.FormSetupReportVisible);
  EXPECT_EQ(Listed(), (Texts{"Anna"}));  // the main window's view: category 1, active
}

TEST_F(ReportTest, SelectAllMarksEveryItemTheFilterPassesAndKeepsTheCurrentItem) {
  form_->CheckIncludeArchives->setChecked(true);
  form_->show();
  // The current record is moved to Dora first, so the check after Select All shows the position
  // was kept.
  ASSERT_TRUE(module_.TablePrayers.Locate("REQUST_TXT", Variant("Dora"), 0));
  form_->ButtonSelectAll->click();
  EXPECT_EQ(module_.TablePrayers.FieldByName("REQUST_TXT")->AsString(), "Dora");
  EXPECT_EQ(Values("PRINT"), Texts(5, "True"));
  form_->ButtonUnselectAll->click();
  EXPECT_EQ(Values("PRINT"), Texts(5, "False"));
  form_->hide();
  // Another user's item keeps its mark.
  module_.CurrentUser = "bob";
  module_.TablePrayers.Refresh();
  EXPECT_EQ(Values("PRINT"), (Texts{"True"}));
}

TEST_F(ReportTest, PrintMarkIsSetInTheGridAndAMarkedItemIsPrinted) {
  form_->show();
  TDbGridModel& model = form_->ExRxDBGrid1->Model();
  // The three rows are ann's active items Anna, Boris and Emil, so row 1 is Boris.
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_FALSE(model.flags(model.index(1, rcPrayerItem)) & Qt::ItemIsEditable);
  EXPECT_EQ(form_->ExRxDBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
  // The item text cannot be edited, so the print mark is set through the model's check-state role
  // instead.
  ASSERT_TRUE(model.setData(model.index(1, rcPrint), Qt::Checked, Qt::CheckStateRole));  // Boris
  Preview();
  EXPECT_EQ(PreviewIds(), (Texts{"Anna", "Boris"}));
}

TEST_F(ReportTest, F1OpensTheWindowsHelpTopic) {
  THelpTopicLog log;
  // The help viewer is swapped for a log so that F1 records the topic it asks for rather than
  // opening help.
  SetHelpViewer(&log);
  form_->show();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(form_.get(), &f1);
  SetHelpViewer(nullptr);
  ASSERT_EQ(log.Requests.size(), 1u);
  EXPECT_EQ(log.Requests[0].Topic, 17);
}

// Counts how often the report hands the to-do window back by ending its print mode.
class TFakeTodoWindow : public TTodoPrintWindow {
 public:
  void EndPrintMode() override { ++Ends; }
  int Ends = 0;
};

TEST_F(ReportTest, ToDoPreviewGivesTheToDoWindowBackWhenItGoes) {
  TFakeTodoWindow todo;
  // Only the report with PrintingTodo set ends print mode on close, so two closes give one call.
  // The flush runs any deletion the close queued.
  for (bool printingTodo : {false, true}) {
    auto* report = new TFormGridReport(nullptr);
    report->PrintingTodo = printingTodo;
    report->TodoWindow = &todo;
    report->show();
    report->close();
    FlushDeletes();
  }
  EXPECT_EQ(todo.Ends, 1);
}

// ---- columns ----

TEST_F(ReportTest, ChosenColumnsAppearInOrderAndStayChosenAfterAPrint) {
  form_->show();
  EXPECT_EQ(form_->windowTitle(), "Set Up Report Printing");
  form_->RadioGroupIncludeItems->SetItemIndex(1);
  form_->EditPrintHeader->setText("Ann's Prayer List for 12/14/2026");
  // Clicking a field box clears it, and the grid hides that column at once.
  form_->IncludeFieldBoxes[1]->click();  // "Category"
  EXPECT_TRUE(form_->ExRxDBGrid1->isColumnHidden(rcCategory));
  Preview();
  EXPECT_EQ(seen_.Titles, (Texts{"PRAYER ITEM", "GOD'S ANSWERS", "ATTACHED VERSE", "MY THOUGHTS"}));
  EXPECT_EQ(seen_.Header, "Ann's Prayer List for 12/14/2026");
  EXPECT_EQ(seen_.Caption, "Print Preview. Click output when ready to print.");
  EXPECT_TRUE(form_->ExRxDBGrid1->isColumnHidden(rcCategory));
  EXPECT_FALSE(form_->ExRxDBGrid1->isColumnHidden(rcPrint));
  EXPECT_FALSE(form_->ExRxDBGrid1->isColumnHidden(rcPrayerItem));

  // Category comes back; Prayer Item and My Thoughts go out. The first cell "Kj one" is Anna's
  // category 1 in the version that is chosen by default.
  form_->IncludeFieldBoxes[1]->click();
  form_->IncludeFieldBoxes[0]->click();
  form_->IncludeFieldBoxes[4]->click();
  Preview();
  EXPECT_EQ(seen_.Titles, (Texts{"CATEGORY", "GOD'S ANSWERS", "ATTACHED VERSE"}));
  ASSERT_EQ(seen_.Rows.size(), 3u);
  EXPECT_EQ(seen_.Rows[0][0], "Kj one");
}

// ---- category wording ----

TEST_F(ReportTest, BibleVersionRewritesTheCategoryOfEveryListedItem) {
  // The stored translation picks the radio item when the window shows. LORD_NIV is item 2.
  WriteIniString("Translation", "Translation", "LORD_NIV");
  form_->CheckIncludeArchives->setChecked(true);
  form_->show();
  EXPECT_EQ(form_->RadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(form_->CategoryColumn, "LORD_NIV");
  // The first row of a category number counts; a number with no row gets "".
  EXPECT_EQ(Values(), (Texts{"Niv one", "Niv two", "Niv one", "Niv two", ""}));
  // Each radio item switches the column the wording is read from and rewrites the items at once.
  // The last case returns to NIV.
  const struct {
    int Item;
    const char* Column;
    const char* First;
  } versions[] = {{0, "LORD_KJ", "Kj one"},   {1, "LORD_Tres", "Tres one"}, {3, "LORD_NLT", "Nlt one"},
                  {4, "PRAY_CAT", "Praise"}, {2, "LORD_NIV", "Niv one"}};
  for (const auto& v : versions) {
    form_->RadioGroup1->SetItemIndex(v.Item);
    EXPECT_EQ(form_->CategoryColumn, v.Column);
    EXPECT_EQ(Values().front(), v.First) << v.Column;
  }
}

// The answer, verse and thoughts columns show the beginnings of the memos'
// texts, without their rich-text markup, as the list shows the request's.
TEST_F(ReportTest, AnswerVerseAndThoughtsColumnsShowTheMemosBeginnings) {
  TvyrMemTable& table = module_.TablePrayers;
  table.First();
  ASSERT_EQ(table.FieldByName("REQUST_TXT")->AsString(), "Anna");
  // The thought is 300 characters long, but its column shows only the first 254 of them.
  const std::string longThought(300, 'w');
  table.Edit();
  table.FieldByName("GODSHOWED")->SetAsString(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 He \\b answered\\b0 .\\par\r\n}");
  table.FieldByName("VERSES")->SetAsString("John 3:16\r\nFor God so loved");
  table.FieldByName("THOUGHTS")->SetAsString("{\\rtf1\\ansi " + longThought + "\\par\r\n}");
  table.Post();
  form_->RadioGroupIncludeItems->SetItemIndex(1);
  form_->show();
  Preview();
  ASSERT_FALSE(seen_.Rows.empty());
  EXPECT_EQ(seen_.Titles, (Texts{"PRAYER ITEM", "CATEGORY", "GOD'S ANSWERS", "ATTACHED VERSE", "MY THOUGHTS"}));
  const Texts& anna = seen_.Rows[0];
  ASSERT_EQ(anna.size(), 5u);
  EXPECT_EQ(anna[0], "Anna");
  // The RTF markup is dropped. The space after "\b0" ends that control word, so the text reads
  // "answered." with no space before the stop.
  EXPECT_EQ(anna[2], "He answered.");
  // The memo's CR LF comes out as a single "\n".
  EXPECT_EQ(anna[3], "John 3:16\nFor God so loved");
  EXPECT_EQ(anna[4], std::string(254, 'w'));
  // An item without memos shows them empty.
  EXPECT_EQ(seen_.Rows[1][2], "");
}

TEST_F(ReportTest, TranslationSettingChoosesTheVersionAtActivation) {
  const struct {
    const char* Setting;
    int Item;
  } cases[] = {{"LORD_NIV", 2}, {"LORD_NLT", 3}, {"LORD_KJ", 0}, {"PRAY_CAT", 4}, {"anything", 1}};
  for (const auto& c : cases) {
    WriteIniString("Translation", "Translation", c.Setting);
    // The window is shown and hidden each time, because the setting is read only when it
    // activates.
    form_->show();
    EXPECT_EQ(form_->RadioGroup1->ItemIndex(), c.Item) << c.Setting;
    form_->hide();
  }
}

// ---- order ----

TEST_F(ReportTest, SortByFollowsTheMainWindowAndItsOrderReturnsAtClose) {
  // A main window sorted by date makes "Sort by" start at item 1.
  main_.ByDate = true;
  form_->show();
  EXPECT_EQ(form_->RadioGroupReportSortBy->ItemIndex(), 1);
  main_.Calls.clear();
  form_->RadioGroupReportSortBy->SetItemIndex(0);
  EXPECT_EQ(main_.Calls, (Texts{"by category"}));
  form_->RadioGroupReportSortBy->SetItemIndex(1);
  // Cancel asks the main window for the by-date order once more; that was its order when the
  // window opened.
  form_->BitBtnCancelPrint->click();
  EXPECT_EQ(main_.Calls, (Texts{"by category", "by date", "by date"}));
}

// ---- settings ----

TEST_F(ReportTest, SwitchesAreStoredAndThePreviewHandsItsSettingsBack) {
  form_->show();
  // Word wrap starts off and grid lines start on. Each click is written to the settings file at
  // once.
  EXPECT_FALSE(form_->CheckBoxWordWrap->isChecked());
  EXPECT_TRUE(form_->CheckBoxGridlines->isChecked());
  form_->CheckBoxWordWrap->click();
  EXPECT_TRUE(ReadIniBool("Report", "WordWrap", false));
  form_->CheckBoxGridlines->click();
  EXPECT_FALSE(ReadIniBool("Report", "GridLines", true));

  QPointer<TFormGridReport> shown;
  // The hook changes the preview after its opening values were recorded. So seen_ shows the
  // opening zoom of 65 and the switches as set above.
  OnPreview = [&shown](TFormGridReport& report) {
    shown = &report;
    report.LPToolBar1->SetZoomSlider(100);
    report.DBGridPrint1->SetWordWrap(false);
    report.DBGridPrint1->SetTableGrid(true);
  };
  // Once the preview ends, its zoom becomes the stored opening zoom. Its wrap and grid-line
  // settings go back to the check boxes and the settings file.
  Preview();
  EXPECT_EQ(seen_.Zoom, 65);
  EXPECT_TRUE(seen_.WordWrap);
  EXPECT_FALSE(seen_.GridLines);
  FlushDeletes();
  // The QPointer turns null when the report is deleted, so this shows the preview deleted itself
  // once deferred deletions ran.
  EXPECT_TRUE(shown.isNull());  // the preview freed itself
  EXPECT_EQ(ReadIniInteger("GridPrint", "OpeningZoom", 0), 100);
  EXPECT_FALSE(form_->CheckBoxWordWrap->isChecked());
  EXPECT_TRUE(form_->CheckBoxGridlines->isChecked());
  EXPECT_FALSE(ReadIniBool("Report", "WordWrap", true));
  EXPECT_TRUE(ReadIniBool("Report", "GridLines", false));

  OnPreview = nullptr;
  // Without a hook the next preview opens at the 100 the last one stored.
  Preview();
  EXPECT_EQ(seen_.Zoom, 100);
}

TEST_F(ReportTest, FontSizeStaysBetween6And24) {
  form_->show();
  // The size starts at 9 and the spin box clamps it to 6–24, so 40 becomes 24 and 1 becomes 6. The
  // grid and its header take the size at once.
  EXPECT_EQ(form_->FontSizeSpinEdit->value(), 9);
  form_->FontSizeSpinEdit->setValue(24);
  EXPECT_EQ(form_->ExRxDBGrid1->font().pointSize(), 24);
  EXPECT_EQ(form_->ExRxDBGrid1->horizontalHeader()->font().pointSize(), 24);
  // Rows grow with the font so that a line of it is not cut.
  EXPECT_GE(form_->ExRxDBGrid1->verticalHeader()->defaultSectionSize(),
            QFontMetrics(form_->ExRxDBGrid1->font()).height());
  form_->FontSizeSpinEdit->setValue(40);
  EXPECT_EQ(form_->FontSizeSpinEdit->value(), 24);
  form_->FontSizeSpinEdit->setValue(1);
  EXPECT_EQ(form_->FontSizeSpinEdit->value(), 6);
  EXPECT_EQ(form_->ExRxDBGrid1->font().pointSize(), 6);
  // At 6 points the rows keep a height of 19.
  EXPECT_EQ(form_->ExRxDBGrid1->verticalHeader()->defaultSectionSize(), 19);
}

TEST_F(ReportTest, HighlightTakesTheColourOfTheRowsNeighbours) {
  // The colours are stored in the settings file as TColor values. The grid model takes COLOR1 from
  // there.
  WriteIniColor("GRIDROW", "COLOR1", 0x00FFFF);
  WriteIniColor("GRIDROW", "COLOR2", 0xFF00FF);
  form_->show();
  TDbGridModel& model = form_->ExRxDBGrid1->Model();
  EXPECT_EQ(model.Color1, 0x00FFFFu);
  module_.TablePrayers.First();
  ASSERT_EQ(model.CurrentRow(), 0);
  // The highlight follows the current row: row 0 takes COLOR1 and row 1 takes COLOR2.
  const QColor first = form_->ExRxDBGrid1->palette().color(QPalette::Active, QPalette::Highlight);
  module_.TablePrayers.Next();
  ASSERT_EQ(model.CurrentRow(), 1);
  const QColor second = form_->ExRxDBGrid1->palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(first, QColor(0xFF, 0xFF, 0x00));   // TColor 0x00FFFF is yellow (blue, green, red)
  EXPECT_EQ(second, QColor(0xFF, 0x00, 0xFF));
}

// ---- output ----

TEST_F(ReportTest, PrintWithoutPreviewWritesThePdfWithTheItemTexts) {
  const std::string pdf = Home() + "list.pdf";
  TPdfPrinterSetup setup(pdf);
  SetPrinterSetup(&setup);
  form_->show();
  form_->EditPrintHeader->setText("Ann's Prayer List");
  bool previewed = false;
  // A flag replaces the preview, so this shows that Print skipped the preview altogether.
  form_->ShowPreviewModal = [&previewed](TFormGridReport&) { previewed = true; };
  form_->BitBtnPrint->click();
  SetPrinterSetup(nullptr);
  FlushDeletes();
  EXPECT_FALSE(previewed);
  EXPECT_EQ(setup.Calls, 1);
  // The file is checked as a PDF before any text is read. Only the text checks are skipped when
  // pdftotext is missing.
  ASSERT_EQ(apptest::ReadFileBytes(pdf).substr(0, 5), "%PDF-");
  const std::optional<std::string> text = testsupport::PdfText(pdf);
  if (!text) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_NE(text->find("Ann's Prayer List"), std::string::npos) << *text;
  EXPECT_NE(text->find("Anna"), std::string::npos) << *text;
  EXPECT_NE(text->find("Kj one"), std::string::npos) << *text;
  EXPECT_NE(text->find("PRAYER ITEM"), std::string::npos) << *text;
  // Only Anna is marked in the active view. The print-mark column's title is not printed either.
  for (const char* absent : {"Boris", "Carla", "Greta", "PRINT"})
    EXPECT_EQ(text->find(absent), std::string::npos) << absent << " in\n" << *text;
  EXPECT_FALSE(module_.PrintSelectedOnly);
  EXPECT_FALSE(form_->ExRxDBGrid1->isColumnHidden(rcPrint));
}

TEST_F(ReportTest, PreviewExportsTheListBesideTheJournal) {
  TScriptedSave dialogs;
  SetFileDialogs(&dialogs);
  form_->show();
  // With Print All, every category of ann's active items is exported, and archived Carla is not.
  form_->RadioGroupIncludeItems->SetItemIndex(1);
  OnPreview = [](TFormGridReport& report) { report.DBGridPrint1->ExportToSpreadsheet(); };
  Preview();
  SetFileDialogs(nullptr);
  // The name offered is journal.xlsx in the data folder, and the scripted dialog accepts it as it
  // is.
  EXPECT_EQ(dialogs.Offered.toStdString(), Data() + "journal.xlsx");
  EXPECT_EQ(testsupport::SpreadsheetExtensionOfBytes(Data() + "journal.xlsx"), ".xlsx")
      << "the bytes are not of the workbook the name says";
  const std::string xml = testsupport::XlsxContents(Data() + "journal.xlsx");
  for (const char* expected : {"PRAYER ITEM", "CATEGORY", "Anna", "Boris", "Emil", "Kj two"})
    EXPECT_NE(xml.find(expected), std::string::npos) << expected << " in\n" << xml;
  EXPECT_EQ(xml.find("Carla"), std::string::npos);
}

}  // namespace
}  // namespace orisonary
