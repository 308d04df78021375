// TFormSetupReport: the report set-up window. It lists the signed-in user's
// prayer items with their print marks and the beginnings of their four
// texts, lets the user choose the items (marked ones or all, archived ones
// too or not), the columns, the wording of the category column, the order,
// word wrap, grid lines, font size and a title, and then prints the list at
// once or previews it (TFormGridReport).
//
// While it is shown the journal's record filter follows the print rules
// (TDataModule1::TablePrayersFilterRecord): every category and due state,
// archived items when "Include Archived" is checked, and only the marked
// items while a "Print Selected" print runs.
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <string>

#include "app/data/DataModule.h"
#include "app/forms/FormGridReport.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orisonary {

class TDBGrid;
class TRadioGroup;

// The main window's order commands the set-up window uses.
class TReportMainWindow {
 public:
  virtual ~TReportMainWindow() = default;
  virtual bool MenuByDateLastPrayedChecked() = 0;
  // The journal sorted by category, or by the date last prayed: index
  // chosen, order stored, menu item checked.
  virtual void MenuByCategoryClick() = 0;
  virtual void MenuByDateLastPrayedClick() = 0;
};

// The grid columns, by index.
enum TReportColumn { rcPrint, rcPrayerItem, rcCategory, rcGodsAnswers, rcAttachedVerse, rcMyThoughts };
inline constexpr int kReportColumnCount = 6;

// The category table column whose text goes into PRINT_CAT for each item of
// "Bible Version For Category Field": "LORD_KJ", "LORD_Tres", "LORD_NIV",
// "LORD_NLT", and "PRAY_CAT" for any other item.
std::string CategoryColumnForVersion(int itemIndex);
// The item of "Bible Version For Category Field" for the translation stored
// in the settings.
int VersionItemForTranslation(const std::string& translation);

class TFormSetupReport : public QDialog, public TReportOptionsSink {
  Q_OBJECT
 public:
  // MainWindow may be null (no order commands then).
  TFormSetupReport(TDataModule1& dataModule, TReportMainWindow* mainWindow, QWidget* parent = nullptr);
  ~TFormSetupReport() override;

  // ---- components ----
  TDBGrid* ExRxDBGrid1;
  // The decorated panel under the grid: the option and button panels.
  QFrame* MegaPanel1;
  QWidget* PanelSelect;
  QLineEdit* EditPrintHeader;
  // "Prayer Item", "Category", "God's Answers", "Bible Verse", "My Thoughts":
  // box i governs grid column i + 1 (its Tag).
  std::array<QCheckBox*, 5> IncludeFieldBoxes;
  TRadioGroup* RadioGroupIncludeItems;
  TRadioGroup* RadioGroupReportSortBy;
  QCheckBox* CheckIncludeArchives;
  TRadioGroup* RadioGroup1;
  QCheckBox* CheckBoxWordWrap;
  QCheckBox* CheckBoxGridlines;
  QSpinBox* FontSizeSpinEdit;
  QWidget* ButtonPanel;
  QPushButton* ButtonSelectAll;
  QPushButton* ButtonUnselectAll;
  QPushButton* BitBtnPreview;
  QPushButton* BitBtnPrint;
  QPushButton* BitBtnCancelPrint;

  // The category table column PRINT_CAT is filled from.
  std::string CategoryColumn = "LORD_KJ";
  // Shows the preview modally; exec() unless a test replaces it.
  std::function<void(TFormGridReport&)> ShowPreviewModal;

  // ---- handlers ----
  void FormActivate();
  void RadioGroup1Click();
  void calculatePrint_Cat();
  void CheckBoxIncludeFieldsClick(QCheckBox& box);
  void CheckBoxWordWrapClick();
  void CheckBoxGridlinesClick();
  void RadioGroupReportSortByClick();
  // Select All (Sender ButtonSelectAll) and Unselect All.
  void ButtonSelectClick(QObject* sender);
  void ExRxDBGrid1CellClick();
  void FontSizeSpinEditChange();
  // Preview Report (Sender BitBtnPreview) and Print (Skip Preview) (BitBtnPrint).
  void BitBtnPreviewClick(QObject* sender);
  void BitBtnCancelPrintClick();
  void FormClose();

  // TReportOptionsSink: the preview hands its settings back.
  void SetGridlinesOn(bool on) override;
  void SetWordWrapOn(bool on) override;

  // Every way of closing ends here: FormClose runs, then the window hides.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildGrid();
  QWidget* BuildOptionPanel();
  QWidget* BuildButtonPanel();
  // The journal's filter switched off and on, so that it follows the state.
  void RefreshJournalFilter();
  // Runs a handler, reporting its errors in a message box.
  void Guarded(const std::function<void()>& handler);
  // Step 11 of a print: the grid as it was before.
  void RestoreAfterPrint();
  void FillGridPrint(TDBGridPrint& gridPrint);
  // The journal's file name with the extension of a spreadsheet workbook.
  QString ExportFileName() const;

  TDataModule1& data_module_;
  TReportMainWindow* main_window_;
};

}  // namespace orisonary
