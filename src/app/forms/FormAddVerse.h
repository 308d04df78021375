// TFormAddVerse: the verse library dialog. The user browses, adds, edits and
// deletes verses (each with a reference, up to three verse categories and
// one text per translation), keeps the list of verse categories, narrows the
// verses to one category, chooses which translation's text is shown, and
// attaches the shown verse to the current prayer item.
//
// The tables belong to the data module: the verses (TableVerseCategory) and
// the category names (TableCategoriesForVerses, read-only but while this
// dialog adds or deletes a name). Verses change in memory and are written at
// shut-down; deleting a category writes the category file at once. The
// category list's selection is the data module's ListBoxVerseCatSelection,
// which the verse filter reads; a new dialog starts with none selected, and
// the dialog clears it when it goes, so a filtered verse table lists every
// verse again.
//
// The main window shows a new dialog modally for its "Select" command
// (RunFormAddVerse); the dialog frees itself when it closes.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTextEdit;

namespace orisonary {

class TDataModule1;
class TDBEdit;
class TDBLookupComboBox;
class TDBNavigator;
class TDBRichEdit;
class TRadioGroup;

// What the verse library asks of the main window.
class TAddVerseHooks {
 public:
  virtual ~TAddVerseHooks() = default;
  // The plain text of the verse editor DBMemo1 (VERSES of the current item).
  virtual QString VerseEditorText() = 0;
  // Enables or disables the main window's PracticeVerseBtn and ButtonRemoveVerse.
  virtual void EnableVerseButtons(bool enabled) = 0;
  // Live spell checking of Editor through the main window's spell checker.
  virtual void AttachSpellChecker(QTextEdit& editor) = 0;
};

// The translations, in the order of the radio group and of the setting
// VERSES/Translation: the caption and the verse field of each.
struct TVerseTranslation {
  const char* Caption;
  const char* Field;
};
inline constexpr TVerseTranslation kVerseTranslations[] = {
    {"King James Bible", "KJV"}, {"New Living Bile", "NLT"}, {"NIV Bible", "NIV"}, {"User Choice", "USERCHOICE"}};
inline constexpr int kVerseTranslationCount = 4;

// The radio index of a stored VERSES/Translation value: an index above 3
// selects 3, one below 0 none (-1), which leaves the choice as it was. Raises EConvertError for text
// that is not a decimal integer.
int TranslationIndexFromSetting(const std::string& text);

class TFormAddVerse : public QDialog {
  Q_OBJECT
 public:
  TFormAddVerse(TDataModule1& dataModule, TAddVerseHooks& hooks, QWidget* parent = nullptr);
  ~TFormAddVerse() override;
  TFormAddVerse(const TFormAddVerse&) = delete;
  TFormAddVerse& operator=(const TFormAddVerse&) = delete;

  // ---- handlers ----
  // Every time the dialog becomes active: the category list is read anew,
  // the tables refreshed, the translation taken from Main.ini.
  void FormActivate();
  void RadioGroup1Click();
  void FilterByCategory();
  void dbListboxPrayerCategoryClick();
  void EditNewCategoryChange();
  void EditNewCategoryEnter();
  void EditNewCategoryExit();
  void ButtonAddCategoryClick();
  void ButtonDeleteCategoryClick();
  void DBRichVerseChange();
  void ButtonAttachVerseClick();
  void ButtonCancelAttachVerseClick();
  void ButtonHelpClick();
  void Cut1Click();
  void Copy1Click();
  void Paste1Click();

  // ---- components ----
  QFrame* MegaPanel5 = nullptr;  // the upper panel, taking the appearance
  QGroupBox* GroupBoxVerse = nullptr;
  TDBNavigator* DBNavigatorVerse = nullptr;
  TDBEdit* DBEditReference = nullptr;
  TDBRichEdit* DBRichVerse = nullptr;
  TDBLookupComboBox* RxDBLookupCat1 = nullptr;
  TDBLookupComboBox* RxDBLookupCat2 = nullptr;
  TDBLookupComboBox* RxDBLookupCat3 = nullptr;
  QGroupBox* GroupBoxCategories = nullptr;
  QLineEdit* EditNewCategory = nullptr;
  QPushButton* ButtonAddCategory = nullptr;
  QListWidget* ListBoxVerseCat = nullptr;
  QPushButton* ButtonDeleteCategory = nullptr;
  QCheckBox* CheckBoxFilterOnCategory = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;
  QGroupBox* GroupBoxPrayerItem = nullptr;
  TDBRichEdit* DBRichPrayerItem = nullptr;
  QPushButton* ButtonCancelAttachVerse = nullptr;
  QPushButton* ButtonAttachVerse = nullptr;
  QPushButton* ButtonHelp = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Cut1 = nullptr;
  QAction* Copy1 = nullptr;
  QAction* Paste1 = nullptr;

  // The selected category, empty when none is selected.
  QString SelectedCategory() const;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildVerseGroup();
  void BuildCategoryGroup();
  void BuildTranslationGroup();
  void BuildPrayerItemGroup();
  void BuildButtons();
  void BuildPopupMenu();
  // The list box's selection, handed to the data module's verse filter.
  void PublishSelection();
  void ReadCategoryList();
  void RemoveCategoryFromList(const QString& name);

  TDataModule1& dm_;
  TAddVerseHooks& hooks_;
};

// Creates a verse library dialog and shows it modally; it frees itself
// when it closes. Prepare, when given, runs on the dialog before it shows
// (the main window dresses its panel there).
void RunFormAddVerse(TDataModule1& dataModule, TAddVerseHooks& hooks, QWidget* parent = nullptr,
                     const std::function<void(TFormAddVerse&)>& prepare = {});

}  // namespace orisonary
