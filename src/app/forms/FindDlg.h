// TFindDlg: the journal's text search. It chooses which of the four
// rich-text fields of a prayer item are searched, whether only the current
// item or all items (optionally with the category and frequency filters
// switched off first), runs the record scan over the journal table, and
// finds where in which field the match lies, so that the main window can
// select it (FoundField, FoundPos, FoundLength when FindFound).
//
// The search state is public: the main window sets where a search starts
// (FindRecNo, FindField, FindStartPos) and reads where it ended. The dialog
// is made once and kept, so its text and boxes keep their state.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QButtonGroup;
class QCheckBox;
class QPushButton;

namespace orisonary {

class TDataModule1;
class TSpellLineEdit;

// What the search needs from the main window; the main window implements it.
class TFindHooks {
 public:
  virtual ~TFindHooks() = default;
  // The current row of the journal grid; 1 is its first data row.
  virtual int JournalGridRow() = 0;
  // Unchecks the menu items MenuPrayerCategory and MenuPrayerFrequency.
  virtual void UncheckFilterMenus() = 0;
};

class TFindDlg : public QDialog {
  Q_OBJECT

 public:
  // The scopes of RadioGroup1.
  enum { kCurrentPrayer = 0, kAllPrayers = 1, kAllPrayersFiltersOff = 2 };

  TFindDlg(TDataModule1& dataModule, TFindHooks& hooks, QWidget* parent = nullptr);
  TFindDlg(const TFindDlg&) = delete;
  TFindDlg& operator=(const TFindDlg&) = delete;

  // ---- search state ----
  int FindRecNo = 1;                 // item where the search starts
  std::string FindField = "REQUEST";  // field where it starts
  int FindStartPos = 0;              // position in that field's text where it starts
  bool FindFound = false;            // the last press found a match
  int FoundPos = -1;                 // where the match lies in FoundField's text
  std::string FoundField;
  int FoundLength = 0;  // characters to select: the search text's length
  int FoundRecNo = 0;   // item on which the record scan stopped

  // ---- the main window's commands ----
  // Find: clears the search text and shows the dialog modally.
  int ExecuteFind();
  // Find Again: the last search once more, from where the main window says,
  // without showing the dialog.
  void FindAgain();

  // ---- handlers ----
  void FormActivate();
  void EditfindtextChange();
  // One press of Find.
  void FindBtnClick();
  // The journal's record number on which the record scan stopped, -1 when
  // no item holds the text.
  int FindRecord(bool fromFirst);
  // Whether FieldName of the current item holds the search text at or after
  // StartPos (when its field box is checked); sets FoundPos and FoundField.
  bool SearchField(const std::string& fieldName, int startPos);

  // The search text: a one-line box that live spelling can watch.
  TSpellLineEdit* Editfindtext() const { return text_; }
  QButtonGroup* RadioGroup1() const { return scope_; }
  QCheckBox* CheckBox1() const { return whole_word_; }
  QCheckBox* CheckBoxPrayer() const { return fields_[0]; }
  QCheckBox* CheckBoxAnswer() const { return fields_[1]; }
  QCheckBox* CheckBoxVerse() const { return fields_[2]; }
  QCheckBox* CheckBoxThoughts() const { return fields_[3]; }
  QCheckBox* CheckBoxFromTop() const { return from_top_; }
  QPushButton* FindBtn() const { return find_; }
  QPushButton* CancelBtn() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // F1: the dialog's help topic

 private:
  void BuildControls();
  void TurnFiltersOff();
  // Searches the current item from Field (any name but the first three
  // counts as "THOUGHTS"), Field at StartPos and the fields after it from
  // their start; true on a match.
  bool SearchItemFrom(const std::string& field, int startPos);
  // Record scans from the current item (or the first) and field searches in
  // the items they stop on, until one shows a match; true on a match. With
  // none the journal goes back to the item it was on.
  bool ScanForMatch(bool fromFirst);
  // Nothing found anywhere after the current item: the not-found message, or
  // the offer to search again from the first item.
  void OfferSearchFromStart(bool onFirstRow);
  void ShowNotFound();
  void ActivateOwner();

  // How long a record scan runs before it shows its progress and a Stop
  // button.
  static constexpr int kProgressDelayMs = 400;

  TDataModule1& dm_;
  TFindHooks& hooks_;
  bool stopped_ = false;  // the user stopped the press's record scan
  TSpellLineEdit* text_ = nullptr;
  QButtonGroup* scope_ = nullptr;
  QCheckBox* whole_word_ = nullptr;
  QCheckBox* fields_[4] = {};
  QCheckBox* from_top_ = nullptr;
  QPushButton* find_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace orisonary
