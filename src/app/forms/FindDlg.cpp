#include "app/forms/FindDlg.h"

#include <algorithm>
#include <memory>

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data/Application.h"
#include "app/data/DataModule.h"
#include "app/data/DataSetFinder.h"
#include "controls/BusyCursor.h"
#include "controls/HelpViewer.h"
#include "controls/FieldDataLink.h"
#include "controls/MessageBoxes.h"
#include "controls/SpellCheck.h"

namespace orisonary {

namespace {

constexpr int kHelpContext = 201;

// The four rich-text fields of a prayer item in search order, with their
// check boxes' captions and their positions in the journal's field list.
struct TSearchField {
  const char* Name;
  const char* Caption;
  int Position;
};
constexpr TSearchField kSearchFields[4] = {
    {"REQUEST", "Prayer Item", 19},
    {"GODSHOWED", "God's Answer", 20},
    {"VERSES", "Verse", 21},
    {"THOUGHTS", "My Thoughts", 22},
};

// The index in kSearchFields a search from Field starts at; a name that is
// none of the first three counts as "THOUGHTS".
int SearchFieldIndex(const std::string& field) {
  for (int i = 0; i < 3; ++i)
    if (field == kSearchFields[i].Name) return i;
  return 3;
}

}  // namespace

TFindDlg::TFindDlg(TDataModule1& dataModule, TFindHooks& hooks, QWidget* parent)
    : QDialog(parent), dm_(dataModule), hooks_(hooks) {
  setObjectName("FindDlg");
  setWindowTitle("Find");
  setProperty("HelpContext", kHelpContext);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowContextHelpButtonHint);
  BuildControls();
}

void TFindDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  text_ = new TSpellLineEdit(this);
  text_->setObjectName("Editfindtext");
  text_->setToolTip("Enter the text to be found.");
  layout->addWidget(text_);

  auto* scopeBox = new QGroupBox("Prayers To Search", this);
  scopeBox->setObjectName("RadioGroup1");
  scopeBox->setToolTip(
      "All Prayer Items will turn of Prayer Item Filters (if on).  To turn filters on use Options menu.");
  auto* scopeLayout = new QVBoxLayout(scopeBox);
  scope_ = new QButtonGroup(this);
  const char* scopes[] = {"Current Prayer", "All Prayers", "All Prayers, Filters Off"};
  const char* scopeNames[] = {"RadioCurrentPrayer", "RadioAllPrayers", "RadioAllPrayersFiltersOff"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QRadioButton(scopes[i], scopeBox);
    button->setObjectName(scopeNames[i]);
    scope_->addButton(button, i);
    scopeLayout->addWidget(button);
  }
  scope_->button(kAllPrayers)->setChecked(true);
  layout->addWidget(scopeBox);

  whole_word_ = new QCheckBox("Whole Word Only", this);
  whole_word_->setObjectName("CheckBox1");
  whole_word_->setToolTip(
      "When off, a search for the letters \"in\" also finds them inside a longer word (\"within\").");
  layout->addWidget(whole_word_);

  auto* fieldsBox = new QGroupBox("Fields to Search", this);
  fieldsBox->setObjectName("GroupBox1");
  fieldsBox->setToolTip("Click the field(s) you want to\ninclude in the search.");
  auto* fieldsLayout = new QVBoxLayout(fieldsBox);
  const char* names[4] = {"CheckBoxPrayer", "CheckBoxAnswer", "CheckBoxVerse", "CheckBoxThoughts"};
  for (int i = 0; i < 4; ++i) {
    fields_[i] = new QCheckBox(kSearchFields[i].Caption, fieldsBox);
    fields_[i]->setObjectName(names[i]);
    fields_[i]->setProperty("Tag", i + 1);
    fieldsLayout->addWidget(fields_[i]);
  }
  fields_[0]->setChecked(true);
  layout->addWidget(fieldsBox);

  from_top_ = new QCheckBox("Start From First Request", this);
  from_top_->setObjectName("CheckBoxFromTop");
  from_top_->setToolTip("If off will start the search from\nthe current prayer item.");
  layout->addWidget(from_top_);

  auto* buttons = new QHBoxLayout;
  find_ = new QPushButton("&Find", this);
  find_->setObjectName("FindBtn");
  find_->setToolTip("Start the find.");
  find_->setDefault(true);
  find_->setEnabled(false);
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->setObjectName("CancelBtn");
  cancel_->setToolTip("Exit without doing a find.");
  buttons->addWidget(find_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  connect(text_, &QTextEdit::textChanged, this, &TFindDlg::EditfindtextChange);
  connect(find_, &QPushButton::clicked, this, [this] {
    try {
      FindBtnClick();
    } catch (const std::exception& e) {
      // A value the scan could not read; the journal is back on its item.
      Application().HandleException(e, this);
    }
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &TFindDlg::reject);
}

int TFindDlg::ExecuteFind() {
  text_->clear();
  const int result = exec();
  ActivateOwner();
  return result;
}

void TFindDlg::FindAgain() {
  from_top_->setChecked(false);
  FindBtnClick();
  ActivateOwner();
}

// When a box of the search and then the dialog close one after the other,
// a window manager may fall back to no window at all: the keys would go
// nowhere, though the main window shows what was found. The window the
// search belongs to is made active again.
void TFindDlg::ActivateOwner() {
  QWidget* owner = parentWidget();
  if (owner && owner->isVisible() && !owner->isActiveWindow()) owner->activateWindow();
}

void TFindDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormActivate();
}

void TFindDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    HelpViewer().ShowTopic(kHelpContext, THelpWindow::Normal);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFindDlg::FormActivate() {
  FindFound = false;
  text_->setFocus();
  FoundField = FindField;
}

void TFindDlg::EditfindtextChange() {
  bool anyField = false;
  for (QCheckBox* box : fields_) anyField = anyField || box->isChecked();
  find_->setEnabled(!(text_->text().isEmpty() && anyField));
}

void TFindDlg::TurnFiltersOff() {
  hooks_.UncheckFilterMenus();
  dm_.CategoryFilter = "False";
  dm_.FrequencyFilter = "False";
  // The record filter runs again with the category and due tests off.
  dm_.TablePrayers.SetFiltered(false);
  dm_.TablePrayers.SetFiltered(true);
}

void TFindDlg::FindBtnClick() {
  TBusyCursor busy;
  FoundPos = -1;
  stopped_ = false;
  const int scope = scope_->checkedId();
  if (scope == kAllPrayersFiltersOff) TurnFiltersOff();
  const bool onFirstRow = hooks_.JournalGridRow() == 1;
  const bool fromTop = from_top_->isChecked();
  if (fromTop) {
    FindField = "REQUEST";
    FindStartPos = 0;
    FindRecNo = 1;
  }
  // "Current Prayer" searches the current item first; from its last field
  // there is nowhere further to go, from the others the record scan follows.
  const bool foundHere = scope == kCurrentPrayer && SearchItemFrom(FindField, FindStartPos);
  if (!foundHere) {
    if (scope == kCurrentPrayer && SearchFieldIndex(FindField) == 3)
      ShowNotFound();
    else if (!ScanForMatch(fromTop) && !stopped_)
      OfferSearchFromStart(onFirstRow);
  }
  FindFound = FoundPos != -1;
  if (FindFound) FoundLength = static_cast<int>(text_->text().size());
}

void TFindDlg::OfferSearchFromStart(bool onFirstRow) {
  if (onFirstRow) {
    ShowNotFound();
    return;
  }
  if (MessageDlg("Search failed through last request. Do you want to search from the start?", mtConfirmation,
                 mbYes | mbNo, this) != mrYes)
    return;
  FindRecNo = 1;
  FindField = "REQUEST";
  FindStartPos = 0;
  if (!ScanForMatch(true) && !stopped_) ShowNotFound();
}

void TFindDlg::ShowNotFound() { MessageDlg(text_->text() + " not found", mtInformation, mbOK, this); }

bool TFindDlg::ScanForMatch(bool fromFirst) {
  TvyrMemTable& table = dm_.TablePrayers;
  const TBookmark start = table.GetBookmark();
  for (bool firstScan = true; FindRecord(firstScan && fromFirst) != -1; firstScan = false) {
    // The item where the search began goes on from where it began; any
    // other item is searched from its beginning.
    const bool sameItem = firstScan && FoundRecNo == FindRecNo;
    if (sameItem ? SearchItemFrom(FindField, FindStartPos) : SearchItemFrom("REQUEST", 0)) return true;
    // The record scan matched what the field search rejects (a part of a
    // longer word with "Whole Word Only", or letters whose case the scan
    // does not fold): go on with the following items.
    table.Next();
    if (table.Eof()) break;
  }
  table.GotoBookmark(start);
  return false;
}

int TFindDlg::FindRecord(bool fromFirst) {
  std::vector<int> positions;
  for (int i = 0; i < 4; ++i)
    if (fields_[i]->isChecked()) positions.push_back(kSearchFields[i].Position);
  TvyrMemTable& table = dm_.TablePrayers;
  // A long scan shows how far it got and can be stopped; the dialog is
  // modal, so nothing else acts on the journal meanwhile.
  std::unique_ptr<QProgressDialog> progress;
  QElapsedTimer clock;
  clock.start();
  // The scan need not move the journal until it ends: how far it got is
  // where it began and the items it tested.
  const int start = fromFirst ? 0 : std::max(0, table.RecNo() - 1);
  auto going = [&](int tested) {
    if (!progress) {
      if (clock.elapsed() < kProgressDelayMs) return true;
      progress = std::make_unique<QProgressDialog>("Searching the prayer items for \"" + text_->text() + "\"...",
                                                   "&Stop", 0, table.CurrentIndex()->Count(), parentWidget());
      progress->setWindowTitle("Find");
      progress->setWindowModality(Qt::ApplicationModal);
      progress->setMinimumDuration(0);
      progress->setAutoReset(false);
    }
    progress->setValue(std::min(start + tested, progress->maximum()));
    if (progress->wasCanceled()) stopped_ = true;
    return !stopped_;
  };
  if (!FindInDataSet(table, positions, false, fromFirst, TextToField(text_->text()), going)) return -1;
  FoundRecNo = table.RecNo();
  return FoundRecNo;
}

bool TFindDlg::SearchItemFrom(const std::string& field, int startPos) {
  for (int i = SearchFieldIndex(field); i < 4; ++i, startPos = 0)
    if (SearchField(kSearchFields[i].Name, startPos)) return true;
  return false;
}

bool TFindDlg::SearchField(const std::string& fieldName, int startPos) {
  const int index = SearchFieldIndex(fieldName);
  if (!fields_[index]->isChecked()) return false;
  const QString shown = MemoDisplayText(dm_.TablePrayers.FieldByName(fieldName));
  FoundPos = FindInText(shown, text_->text(), startPos, whole_word_->isChecked());
  if (FoundPos == -1) return false;
  FoundField = fieldName;
  return true;
}

}  // namespace orisonary
