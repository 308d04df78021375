/*
 * A modal dialog for choosing or editing a verse in the verse table, keeping the verse category
 * list, choosing which translation field the verse editor shows, and storing the verse text in the
 * VERSES field of the current prayer record. The constructor builds controls bound to the data
 * module's sources and makes the category table read-only. Each time the dialog becomes the active
 * window, FormActivate reloads the category list, refreshes the tables and restores the saved
 * translation. The selected category is copied into dm_.ListBoxVerseCatSelection, which the verse
 * filter reads. Every handler that can throw runs through Guarded, and RunFormAddVerse creates,
 * centres and runs the dialog, which deletes itself when it closes.
 */
#include "app/forms/FormAddVerse.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QPalette>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <functional>
#include <string>

#include "app/data/Application.h"
#include "app/data/DataModule.h"
#include "controls/DbEdits.h"
#include "controls/DbLookupCombo.h"
#include "controls/DbNavigator.h"
#include "controls/DbRichEdit.h"
#include "controls/FieldDataLink.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "controls/RadioGroup.h"
#include "platform/Exceptions.h"
#include "platform/MyUnit.h"
#include "platform/SettingText.h"

namespace orisonary {

namespace {

// kHelpContextDialog becomes the dialog's HelpContext property; kHelpTopicVerseLibrary is the
// topic the Help button opens.
constexpr int kHelpContextDialog = 10;
constexpr int kHelpTopicVerseLibrary = 80;
// FormActivate gives the category list this fixed height in pixels each time it runs.
constexpr int kCategoryListHeight = 70;
// The longest category name the editor accepts, set as EditNewCategory's maximum length.
constexpr int kCategoryNameLength = 20;  // VERSECAT

constexpr const char* kCategoryExists = "That category already exists.";
constexpr const char* kNoVerseSelected = "No verse is selected.";
constexpr const char* kDeleteCategoryQuestion = "Do you want to delte category ";

// Runs a handler as the event loop would: an error is shown, not thrown
// through Qt.
void Guarded(QWidget* parent, const std::function<void()>& handler) {
  // Only exceptions derived from std::exception are caught and shown; any other type still
  // propagates.
  try {
    handler();
  } catch (const std::exception& e) {
    Application().HandleException(e, parent);
  }
}

// Lifts the category table's ReadOnly for one change and sets it again,
// also when the change fails (which then drops its pending record).
class TCategoryTableChange {
 public:
  // The ReadOnly flag is always set back to true on destruction, whatever it was before
  // construction.
  explicit TCategoryTableChange(TvyrMemTable& table) : table_(table) { table_.ReadOnly = false; }
  ~TCategoryTableChange() {
    // If Post threw, the table is still in insert or edit state, so the pending record is
    // discarded; after a successful Post the table is browsing and nothing is cancelled.
    if (table_.State() == dsInsert || table_.State() == dsEdit) table_.Cancel();
    table_.ReadOnly = true;
  }
  TCategoryTableChange(const TCategoryTableChange&) = delete;
  TCategoryTableChange& operator=(const TCategoryTableChange&) = delete;

 private:
  TvyrMemTable& table_;
};

// A memo held as plain text keeps Windows line ends.
std::string PlainTextToMemo(const QString& text) {
  // Each LF becomes CR LF before conversion to the field's form, so "a\nb" is stored as "a\r\nb".
  QString crlf = text;
  crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return TextToField(crlf);
}

// The label gets its parent from the layout; it always goes in column 0, and callers put the
// matching control in column 1 of the same row.
QLabel* AddLabel(QGridLayout* grid, const char* caption, int row) {
  auto* label = new QLabel(caption);
  grid->addWidget(label, row, 0);
  return label;
}

}  // namespace

// Turns the stored translation setting into a radio index. With three translations, "5" gives 2
// and "-4" gives -1, which RadioGroup1Click ignores. Text that is not a decimal integer throws
// EConvertError, which FormActivate's Guarded caller reports.
int TranslationIndexFromSetting(const std::string& text) {
  int32_t index = 0;
  if (!TryDecimalToInt(text, index)) throw EConvertError("'" + text + "' is not a valid integer value");
  if (index >= kVerseTranslationCount) return kVerseTranslationCount - 1;
  return index < 0 ? -1 : index;
}

// The dialog stays above other windows and uses a fixed-size frame.
TFormAddVerse::TFormAddVerse(TDataModule1& dataModule, TAddVerseHooks& hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint), dm_(dataModule),
      hooks_(hooks) {
  setObjectName("FormAddVerse");
  setWindowTitle("Attach Verse To Prayer Item");
  setProperty("HelpContext", kHelpContextDialog);

  // A new dialog starts with no category selected.
  dm_.ListBoxVerseCatSelection.reset();
  // The category names change only through Add and Delete below.
  dm_.TableCategoriesForVerses.ReadOnly = true;

  MegaPanel5 = new QFrame(this);
  MegaPanel5->setObjectName("MegaPanel5");
  // The build order matters: BuildPopupMenu hooks into DBEditReference and DBRichVerse made by
  // BuildVerseGroup, and the layouts below need every group to exist first.
  BuildVerseGroup();
  BuildCategoryGroup();
  BuildTranslationGroup();
  BuildPrayerItemGroup();
  BuildButtons();
  BuildPopupMenu();

  // The verse group spans both rows on the left; the category group sits above the translation
  // choice on the right.
  auto* upper = new QGridLayout(MegaPanel5);
  upper->addWidget(GroupBoxVerse, 0, 0, 2, 1);
  upper->addWidget(GroupBoxCategories, 0, 1);
  upper->addWidget(RadioGroup1, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MegaPanel5, 1);
  layout->addWidget(GroupBoxPrayerItem);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ButtonCancelAttachVerse, ButtonAttachVerse, ButtonHelp}) buttons->addWidget(b);
  layout->addLayout(buttons);
  // A fixed 640 x 480, or larger where the controls need more in the font
  // in use, so that none is squeezed or overlaps another.
  setFixedSize(QSize(640, 480).expandedTo(minimumSizeHint()));
}

TFormAddVerse::~TFormAddVerse() {
  // The children outlive this body: their signals must no longer reach it.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  // The list box goes with the dialog: the verse filter passes every verse.
  dm_.ListBoxVerseCatSelection.reset();
}

void TFormAddVerse::BuildVerseGroup() {
  GroupBoxVerse = new QGroupBox("Select, Add, or Edit Verse (sorted by reference)", MegaPanel5);
  GroupBoxVerse->setObjectName("GroupBoxVerse");
  auto* grid = new QGridLayout(GroupBoxVerse);

  // The navigator moves through and edits the verse table through DataSourceVerseCat, the source
  // shared by every bound verse control.
  DBNavigatorVerse = new TDBNavigator(GroupBoxVerse);
  DBNavigatorVerse->setObjectName("DBNavigatorVerse");
  DBNavigatorVerse->SetDataSource(&dm_.DataSourceVerseCat);
  DBNavigatorVerse->SetVisibleButtons(
      NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel}));
  // hints[i] goes to the button whose TNavigateBtn value is i, so the array must follow the enum's
  // order and hold kNavigateBtnCount entries; hints for hidden buttons are set but never shown.
  const char* hints[kNavigateBtnCount] = {"First verse",         "Prior verse ",   "Next verse ",  "Last verse ",
                                          "Add a verse ",        "Delete a verse", "Edit verse",
                                          "Post (keep changes)", "Cancel changes", "Refresh data"};
  for (int i = 0; i < kNavigateBtnCount; ++i) DBNavigatorVerse->SetHint(static_cast<TNavigateBtn>(i), hints[i]);
  grid->addWidget(DBNavigatorVerse, 0, 0, 1, 2);

  AddLabel(grid, "Reference", 1);
  DBEditReference = new TDBEdit(GroupBoxVerse);
  DBEditReference->setObjectName("DBEditReference");
  DBEditReference->DataLink().SetDataSource(&dm_.DataSourceVerseCat);
  DBEditReference->DataLink().SetFieldName("REFERENCE");
  grid->addWidget(DBEditReference, 1, 1);

  AddLabel(grid, "Verse", 2);
  // No field name is set here: RadioGroup1Click binds this editor to the chosen translation's
  // field.
  DBRichVerse = new TDBRichEdit(GroupBoxVerse);
  DBRichVerse->setObjectName("DBRichVerse");
  // A verse holds no tabs: Tab goes on to the next control.
  DBRichVerse->setTabChangesFocus(true);
  DBRichVerse->DataLink().SetDataSource(&dm_.DataSourceVerseCat);
  hooks_.AttachSpellChecker(*DBRichVerse);
  // Every text change enables or disables the attach button.
  connect(DBRichVerse, &QTextEdit::textChanged, this, [this] { DBRichVerseChange(); });
  grid->addWidget(DBRichVerse, 2, 1);

  // The three combos store a category name into CATEGORY, CATEGORY2 and CATEGORY3 of the current
  // verse. Key and list field are both VERSECAT, so the stored value is the name itself, taken
  // from the category table.
  const char* categoryCaptions[] = {"Category 1", "Category 2", "Category 3"};
  const char* categoryFields[] = {"CATEGORY", "CATEGORY2", "CATEGORY3"};
  TDBLookupComboBox** combos[] = {&RxDBLookupCat1, &RxDBLookupCat2, &RxDBLookupCat3};
  for (int i = 0; i < 3; ++i) {
    AddLabel(grid, categoryCaptions[i], 3 + i);
    auto* combo = new TDBLookupComboBox(GroupBoxVerse);
    combo->setObjectName(QString("RxDBLookupCat%1").arg(i + 1));
    combo->DataLink().SetDataSource(&dm_.DataSourceVerseCat);
    combo->DataLink().SetFieldName(categoryFields[i]);
    combo->SetKeyField("VERSECAT");
    combo->SetListField("VERSECAT");
    combo->SetListSource(&dm_.DataSourceCatagoriesForVerses);
    combo->setMaxVisibleItems(8);
    grid->addWidget(combo, 3 + i, 1);
    *combos[i] = combo;
  }
}

void TFormAddVerse::BuildCategoryGroup() {
  GroupBoxCategories = new QGroupBox("Verse Categories", MegaPanel5);
  GroupBoxCategories->setObjectName("GroupBoxCategories");
  auto* grid = new QGridLayout(GroupBoxCategories);

  EditNewCategory = new QLineEdit(GroupBoxCategories);
  EditNewCategory->setObjectName("EditNewCategory");
  // The list shows what the table holds: no longer names than VERSECAT keeps.
  EditNewCategory->setMaxLength(kCategoryNameLength);
  // The filter watches focus so that Add is the default button only while this editor has focus.
  EditNewCategory->installEventFilter(this);
  // Add is enabled only while the editor holds text.
  connect(EditNewCategory, &QLineEdit::textChanged, this, [this] { EditNewCategoryChange(); });
  grid->addWidget(EditNewCategory, 0, 0);

  ButtonAddCategory = new QPushButton("Add", GroupBoxCategories);
  ButtonAddCategory->setObjectName("ButtonAddCategory");
  ButtonAddCategory->setEnabled(false);
  // With auto-default off, Return presses Add only while EditNewCategoryEnter has made it the
  // default.
  ButtonAddCategory->setAutoDefault(false);
  connect(ButtonAddCategory, &QPushButton::clicked, this,
          [this] { Guarded(this, [this] { ButtonAddCategoryClick(); }); });
  grid->addWidget(ButtonAddCategory, 0, 1);

  ListBoxVerseCat = new QListWidget(GroupBoxCategories);
  ListBoxVerseCat->setObjectName("ListBoxVerseCat");
  // Sorting places names added later at their alphabetical position, so the table's order does not
  // matter to the list.
  ListBoxVerseCat->setSortingEnabled(true);
  ListBoxVerseCat->setSelectionMode(QAbstractItemView::SingleSelection);
  // The selection is published before the click handler runs, so a filter refresh in
  // FilterByCategory already sees the new category.
  connect(ListBoxVerseCat, &QListWidget::itemSelectionChanged, this, [this] {
    PublishSelection();
    Guarded(this, [this] { dbListboxPrayerCategoryClick(); });
  });
  grid->addWidget(ListBoxVerseCat, 1, 0);

  ButtonDeleteCategory = new QPushButton("Delete", GroupBoxCategories);
  ButtonDeleteCategory->setObjectName("ButtonDeleteCategory");
  ButtonDeleteCategory->setEnabled(false);
  ButtonDeleteCategory->setAutoDefault(false);
  connect(ButtonDeleteCategory, &QPushButton::clicked, this,
          [this] { Guarded(this, [this] { ButtonDeleteCategoryClick(); }); });
  grid->addWidget(ButtonDeleteCategory, 1, 1, Qt::AlignTop);

  CheckBoxFilterOnCategory = new QCheckBox("Filter Verses On Selected Category", GroupBoxCategories);
  CheckBoxFilterOnCategory->setObjectName("CheckBoxFilterOnCategory");
  // Filtering stays disabled until a category is selected.
  CheckBoxFilterOnCategory->setEnabled(false);
  // Over the panel's picture a greyed caption would vanish: the box keeps
  // a plain background, and its disabled caption a grey dark enough to read.
  CheckBoxFilterOnCategory->setAutoFillBackground(true);
  QPalette readable = CheckBoxFilterOnCategory->palette();
  readable.setColor(QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96));
  readable.setColor(QPalette::Disabled, QPalette::Window, readable.color(QPalette::Active, QPalette::Window));
  CheckBoxFilterOnCategory->setPalette(readable);
  connect(CheckBoxFilterOnCategory, &QCheckBox::toggled, this,
          [this] { Guarded(this, [this] { FilterByCategory(); }); });
  grid->addWidget(CheckBoxFilterOnCategory, 2, 0, 1, 2);
}

void TFormAddVerse::BuildTranslationGroup() {
  QStringList captions;
  // The radio items follow kVerseTranslations in order, so a radio index is also an index into
  // that array.
  for (const TVerseTranslation& t : kVerseTranslations) captions << t.Caption;
  RadioGroup1 = new TRadioGroup("Select Bible Translation", captions, MegaPanel5);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->OnClick = [this] { Guarded(this, [this] { RadioGroup1Click(); }); };
}

void TFormAddVerse::BuildPrayerItemGroup() {
  GroupBoxPrayerItem = new QGroupBox("Prayer Item", this);
  GroupBoxPrayerItem->setObjectName("GroupBoxPrayerItem");
  auto* column = new QVBoxLayout(GroupBoxPrayerItem);
  DBRichPrayerItem = new TDBRichEdit(GroupBoxPrayerItem);
  DBRichPrayerItem->setObjectName("DBRichPrayerItem");
  // Both the widget and its data link are read-only, so showing the request text never puts
  // TablePrayers into edit state.
  DBRichPrayerItem->setReadOnly(true);
  DBRichPrayerItem->DataLink().ReadOnly = true;
  DBRichPrayerItem->DataLink().SetDataSource(&dm_.DataSourcePrayers);
  DBRichPrayerItem->DataLink().SetFieldName("REQUEST");
  DBRichPrayerItem->setMaximumHeight(70);
  column->addWidget(DBRichPrayerItem);
}

void TFormAddVerse::BuildButtons() {
  ButtonCancelAttachVerse = new QPushButton("&Cancel", this);
  ButtonCancelAttachVerse->setObjectName("ButtonCancelAttachVerse");
  connect(ButtonCancelAttachVerse, &QPushButton::clicked, this,
          [this] { Guarded(this, [this] { ButtonCancelAttachVerseClick(); }); });
  ButtonAttachVerse = new QPushButton("Attach Verse To Prayer Item", this);
  ButtonAttachVerse->setObjectName("ButtonAttachVerse");
  ButtonAttachVerse->setEnabled(false);
  connect(ButtonAttachVerse, &QPushButton::clicked, this,
          [this] { Guarded(this, [this] { ButtonAttachVerseClick(); }); });
  ButtonHelp = new QPushButton("&Help", this);
  ButtonHelp->setObjectName("ButtonHelp");
  connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
  // No button takes Return on its own, so pressing Return in an editor does not attach or cancel.
  for (QPushButton* b : {ButtonCancelAttachVerse, ButtonAttachVerse, ButtonHelp}) b->setAutoDefault(false);
}

void TFormAddVerse::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // The actions go through Cut1Click, Copy1Click and Paste1Click, which forward the command to the
  // focused control.
  Cut1 = PopupMenu1->addAction("Cut", this, [this] { Cut1Click(); });
  Cut1->setShortcut(QKeySequence("Ctrl+X"));
  Copy1 = PopupMenu1->addAction("Copy", this, [this] { Copy1Click(); });
  Copy1->setShortcut(QKeySequence("Ctrl+C"));
  Paste1 = PopupMenu1->addAction("Paste", this, [this] { Paste1Click(); });
  Paste1->setShortcut(QKeySequence("Ctrl+V"));
  // Only the reference and verse editors show this menu; every other control keeps its default
  // context menu.
  for (QWidget* editor : {static_cast<QWidget*>(DBEditReference), static_cast<QWidget*>(DBRichVerse)}) {
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QWidget::customContextMenuRequested, this,
            [this, editor](const QPoint& pos) { PopupMenu1->popup(editor->mapToGlobal(pos)); });
  }
}

// Returns an empty string when nothing is selected; with single selection the first item is the
// only one.
QString TFormAddVerse::SelectedCategory() const {
  const QList<QListWidgetItem*> selected = ListBoxVerseCat->selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->text();
}

// An empty selection resets the shared value, so the verse filter no longer narrows by any
// category.
void TFormAddVerse::PublishSelection() {
  const QList<QListWidgetItem*> selected = ListBoxVerseCat->selectedItems();
  if (selected.isEmpty()) {
    dm_.ListBoxVerseCatSelection.reset();
  } else {
    dm_.ListBoxVerseCatSelection = TextToField(selected.first()->text());
  }
}

// ---- activation and translation ----

void TFormAddVerse::FormActivate() {
  // The list is rebuilt without a selection, so after each activation no category is selected and
  // the check box below ends up disabled.
  ReadCategoryList();
  dm_.TableVerseCategory.Refresh();
  if (dm_.TablePrayers.Active()) dm_.TablePrayers.Refresh();
  MegaPanel5->update();
  // Choosing another item runs RadioGroup1Click, as at every first activation.
  RadioGroup1->SetItemIndex(TranslationIndexFromSetting(ReadIniString("VERSES", "Translation", "0")));
  // The height is set on every activation, not only once.
  ListBoxVerseCat->setFixedHeight(kCategoryListHeight);
  CheckBoxFilterOnCategory->setEnabled(!SelectedCategory().isEmpty());
}

// Emptying the list is no click of the user's: the selection is only handed
// on.
void TFormAddVerse::ReadCategoryList() {
  {
    // The blocker keeps the clear and the refill from triggering dbListboxPrayerCategoryClick;
    // PublishSelection then runs once, after the blocker is gone.
    const QSignalBlocker quiet(ListBoxVerseCat);
    ListBoxVerseCat->clear();
    for (const TLookupEntry& entry : ReadLookupList(dm_.TableCategoriesForVerses, "VERSECAT", "VERSECAT"))
      ListBoxVerseCat->addItem(FieldText(entry.Key));
  }
  PublishSelection();
}

// A negative index saves nothing and leaves the editor's binding as it is.
void TFormAddVerse::RadioGroup1Click() {
  const int index = RadioGroup1->ItemIndex();
  if (index < 0) return;
  // The index is saved as decimal text, which TranslationIndexFromSetting reads back on the next
  // activation.
  WriteIniString("VERSES", "Translation", std::to_string(index));
  // What was typed for the translation shown so far goes into its own field
  // first: the editor, bound anew, shows the other field and forgets it.
  TvyrMemTable& verses = dm_.TableVerseCategory;
  if (verses.State() == dsEdit || verses.State() == dsInsert) verses.UpdateRecord();
  // Choosing radio item 1 binds the editor to kVerseTranslations[1].Field.
  DBRichVerse->DataLink().SetFieldName(kVerseTranslations[index].Field);
}

// ---- category filter ----

void TFormAddVerse::FilterByCategory() {
  // The filter's test is not here: this only turns filtering on or off with the check box and
  // refreshes the table.
  TvyrMemTable& verses = dm_.TableVerseCategory;
  // Bound controls are disabled during the refresh; on an exception they are enabled again before
  // the exception is rethrown, so they are never left disabled.
  verses.DisableControls();
  try {
    verses.SetFiltered(CheckBoxFilterOnCategory->isChecked());
    verses.Refresh();
  } catch (...) {
    verses.EnableControls();
    throw;
  }
  verses.EnableControls();
}

void TFormAddVerse::dbListboxPrayerCategoryClick() {
  // An empty selection returns early and leaves both buttons as they are.
  if (SelectedCategory().isEmpty()) return;
  CheckBoxFilterOnCategory->setEnabled(true);
  ButtonDeleteCategory->setEnabled(true);
  if (CheckBoxFilterOnCategory->isChecked()) FilterByCategory();
}

// ---- categories ----

void TFormAddVerse::EditNewCategoryChange() { ButtonAddCategory->setEnabled(!EditNewCategory->text().isEmpty()); }

// Return in the new-category editor presses Add only while that editor has focus;
// EditNewCategoryExit removes the default again.
void TFormAddVerse::EditNewCategoryEnter() { ButtonAddCategory->setDefault(true); }

void TFormAddVerse::EditNewCategoryExit() { ButtonAddCategory->setDefault(false); }

void TFormAddVerse::ButtonAddCategoryClick() {
  const QString name = EditNewCategory->text();
  if (name.isEmpty()) return;
  TvyrMemTable& categories = dm_.TableCategoriesForVerses;
  // The duplicate test ignores case: with "Psalms" stored, typing "psalms" shows the message,
  // clears the editor and adds nothing.
  if (categories.Locate("VERSECAT", TextToField(name), loCaseInsensitive)) {
    MessageDlg(kCategoryExists, mtConfirmation, mbOK, this);
    EditNewCategory->clear();
    return;
  }
  {
    // The block scope ends the TCategoryTableChange, so the table is read-only again before the
    // list and index steps below run.
    TCategoryTableChange change(categories);
    // Appended, so that the category boxes list the categories in the order
    // they were entered (an insert would put each new one before the
    // current record).
    categories.Append();
    categories.FieldByName("VERSECAT")->SetAsString(TextToField(name));
    categories.Post();
    categories.Refresh();
  }
  // The name goes into the sorted list exactly as typed, without reloading the table.
  ListBoxVerseCat->addItem(name);
  EditNewCategory->clear();
  ButtonAddCategory->setEnabled(false);
  // Runs after the table is read-only again.
  categories.SyncIndexesWithDefs();
}

void TFormAddVerse::ButtonDeleteCategoryClick() {
  const QString name = SelectedCategory();
  if (name.isEmpty()) return;
  // Any answer other than Yes leaves the category and the list untouched.
  if (MessageDlg(kDeleteCategoryQuestion + name + "?", mtConfirmation, mbYes | mbNo, this) != mrYes) return;
  ButtonDeleteCategory->setEnabled(false);
  CheckBoxFilterOnCategory->setEnabled(false);
  // Over the panel's picture a greyed caption would vanish: the box keeps
  // a plain background, and its disabled caption a grey dark enough to read.
  CheckBoxFilterOnCategory->setAutoFillBackground(true);
  QPalette readable = CheckBoxFilterOnCategory->palette();
  readable.setColor(QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96));
  readable.setColor(QPalette::Disabled, QPalette::Window, readable.color(QPalette::Active, QPalette::Window));
  CheckBoxFilterOnCategory->setPalette(readable);
  TvyrMemTable& categories = dm_.TableCategoriesForVerses;
  // The table is saved to its file only when the name was found and deleted there.
  if (categories.Locate("VERSECAT", TextToField(name), 0)) {
    {
      TCategoryTableChange change(categories);
      categories.Delete();
      categories.Refresh();
    }
    // The save uses the data module's binary stream format and the table's own PersistentFile.
    categories.SaveToFileWithFormat(categories.PersistentFile, &dm_.vyrBinaryStreamFormat2);
  }
  // The name leaves the list even when the table held no matching record.
  RemoveCategoryFromList(name);
}

// Every item whose text matches exactly, case included, is removed; the blocker keeps
// dbListboxPrayerCategoryClick from running during the removal.
void TFormAddVerse::RemoveCategoryFromList(const QString& name) {
  const QSignalBlocker quiet(ListBoxVerseCat);
  for (QListWidgetItem* item : ListBoxVerseCat->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive))
    delete ListBoxVerseCat->takeItem(ListBoxVerseCat->row(item));
  // As after a deletion from a list box: nothing stays selected.
  ListBoxVerseCat->clearSelection();
  ListBoxVerseCat->setCurrentRow(-1);
  PublishSelection();
}

// ---- verse and prayer item ----

void TFormAddVerse::DBRichVerseChange() { ButtonAttachVerse->setEnabled(!DBRichVerse->toPlainText().isEmpty()); }

// Stores the verse text in VERSES of the current prayer record, replacing what was there, with CR
// LF line ends.
void TFormAddVerse::ButtonAttachVerseClick() {
  const QString verse = DBRichVerse->toPlainText();
  if (verse.isEmpty()) {
    MessageDlg(kNoVerseSelected, mtConfirmation, mbOK, this);
    return;
  }
  TvyrMemTable& journal = dm_.TablePrayers;
  // With no prayer item there is nothing to attach to: editing would
  // append an item holding nothing but the verse.
  if (!journal.Active() || journal.IsEmpty()) return ButtonCancelAttachVerseClick();
  // On a failed write the edit is cancelled and the exception rethrown, so TablePrayers is not
  // left in edit state; Guarded then reports the error.
  journal.Edit();
  try {
    journal.FieldByName("VERSES")->SetAsString(PlainTextToMemo(verse));
    journal.Post();
  } catch (...) {
    journal.Cancel();
    throw;
  }
  // The main window's verse buttons are enabled only after a successful post.
  hooks_.EnableVerseButtons(true);
  accept();
}

void TFormAddVerse::ButtonCancelAttachVerseClick() {
  // The main window's verse buttons stay enabled only if its own verse editor still holds text.
  hooks_.EnableVerseButtons(!hooks_.VerseEditorText().isEmpty());
  reject();
}

void TFormAddVerse::ButtonHelpClick() { HelpViewer().ShowTopic(kHelpTopicVerseLibrary, THelpWindow::Normal); }

// ---- edit commands: sent to the active control as its own keys, so that a
// data-aware editor starts editing first ----

namespace {

// Uses the first key combination the platform binds to the command (Ctrl+X for Cut on Windows) and
// sends it synchronously; when no widget has focus, nothing happens.
void SendToFocus(QKeySequence::StandardKey command) {
  QWidget* target = QApplication::focusWidget();
  if (!target) return;
  const QKeyCombination keys = QKeySequence(command)[0];
  QKeyEvent press(QEvent::KeyPress, keys.key(), keys.keyboardModifiers());
  QApplication::sendEvent(target, &press);
}

}  // namespace

void TFormAddVerse::Cut1Click() { SendToFocus(QKeySequence::Cut); }

void TFormAddVerse::Copy1Click() { SendToFocus(QKeySequence::Copy); }

void TFormAddVerse::Paste1Click() { SendToFocus(QKeySequence::Paste); }

// ---- events ----

void TFormAddVerse::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // FormActivate runs each time this dialog becomes the active window, including on a return from
  // a message box, not only when it is first shown.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guarded(this, [this] { FormActivate(); });
}

// The filter never consumes an event; the focus changes are only observed and then passed on.
bool TFormAddVerse::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditNewCategory && event->type() == QEvent::FocusIn) EditNewCategoryEnter();
  if (watched == EditNewCategory && event->type() == QEvent::FocusOut) EditNewCategoryExit();
  return QDialog::eventFilter(watched, event);
}

// The optional prepare callback runs after construction and before the dialog is centred and
// shown; it may be empty.
void RunFormAddVerse(TDataModule1& dataModule, TAddVerseHooks& hooks, QWidget* parent,
                     const std::function<void(TFormAddVerse&)>& prepare) {
  auto* form = new TFormAddVerse(dataModule, hooks, parent);
  // The dialog deletes itself once accept or reject ends it, and its destructor then resets the
  // shared category selection.
  form->setAttribute(Qt::WA_DeleteOnClose);
  if (prepare) prepare(*form);
  // The move puts the centre of the dialog's rectangle on the centre of the screen's available
  // area.
  if (const QScreen* screen = form->screen())
    form->move(screen->availableGeometry().center() - form->rect().center());
  // exec blocks until ButtonAttachVerseClick accepts or ButtonCancelAttachVerseClick or Escape
  // rejects.
  form->exec();
}

}  // namespace orisonary
