// TFormMain: the journal's main window. The list of prayer items of the
// signed-in user (filtered by archive state, category and due flag), the
// four rich-text editors of the current item, the format bar, the menus,
// the background tunes and the decorated panels.
//
// The window is split by topic over several sources:
//   FormMain.cpp            construction, layout of the components, menus,
//                           creation and close handlers, TJournalWindow
//   FormMainJournal.cpp     activation, filters, categories, archive view,
//                           "Prayed Item (next)", sort, Bible version,
//                           deleting, empty journal, change of user
//   FormMainAppearance.cpp  tunes, panel pictures and colours, grid and
//                           splitter colours, hints
//   FormMainEditing.cpp     rich-text editing, key states, the commands that
//                           open other windows, the layout rules
//
// The program-wide state of the journal (CurrentUser, CurrentCategory,
// ShowArchived, CategoryFilter, FrequencyFilter) lives in the data module,
// whose record filter reads it; the rest is kept here.
//
// The windows other people build (new prayer request, report set-up, to-do
// list, sign-in, verse library, drill, search, about box, backup dialog) are
// reached through TMainWindowLinks, which the program block fills in.
#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "app/data/DataModule.h"
#include "controls/DbEdits.h"
#include "controls/DbGrid.h"
#include "controls/DbLookupCombo.h"
#include "controls/DbNavigator.h"
#include "controls/DbRichEdit.h"
#include "controls/EZLabel.h"
#include "controls/MegaPanel.h"
#include "controls/SpellCheckDialog.h"
#include "controls/SpellChecker.h"
#include "controls/TunePlayer.h"
#include "platform/Colors.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFontComboBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolButton;

namespace orisonary {

// What a text search asked for and what it found (the search dialog's
// state before and after a search).
struct TFindRequest {
  bool Again = false;       // Find Again: repeat the last search text
  int FindRecNo = 0;        // the journal's current record number
  std::string FindField;    // "REQUEST", "GODSHOWED", "VERSES" or "THOUGHTS"
  int FindStartPos = 0;     // start + length of the editor's selection
};
struct TFindResult {
  bool NoSearchText = false;  // Find Again before any Find
  bool FindFound = false;
  std::string FoundField;
  int FoundPos = 0;
  int FoundLength = 0;
};

// Whether the backup dialog ran a backup and whether a restore put files in
// place (the tables held in memory are then older than their files).
struct TBackupOutcome {
  bool BackedUp = false;
  bool FilesRestored = false;
};

// The windows the main window opens but does not own. Every call runs the
// window modally unless said otherwise and returns when it is done. The
// defaults do nothing, so that tests override only what they use.
class TMainWindowLinks {
 public:
  TMainWindowLinks() = default;
  TMainWindowLinks(const TMainWindowLinks&) = delete;
  TMainWindowLinks& operator=(const TMainWindowLinks&) = delete;
  virtual ~TMainWindowLinks() = default;

  // The new prayer request dialog.
  virtual void ShowAddRequest() {}
  // The sign-in form (Change User); it calls RefreshFilter when a user starts.
  virtual void ShowSignIn() {}
  // The report set-up window with its title box set to Title.
  virtual void ShowSetupReport(const QString& title) { (void)title; }
  // The platform's printer set-up dialog.
  virtual void ShowPrinterSetup() {}
  // The to-do list; its grid takes the list's row and highlight colours.
  virtual void ShowTodoList(TColor rowColor1, TColor rowColor2, TColor highlight) {
    (void)rowColor1, (void)rowColor2, (void)highlight;
  }
  // A new verse library dialog (the "Select" verse button).
  virtual void ShowVerseLibrary() {}
  // The memorisation drill on VerseText; its panel takes Picture when it is
  // not null, else PanelColor.
  virtual void ShowDrill(const QString& verseText, const QPixmap& picture, TColor panelColor) {
    (void)verseText, (void)picture, (void)panelColor;
  }
  // The search dialog, created on the first call and kept; runs a search.
  virtual TFindResult RunFind(const TFindRequest& request) {
    (void)request;
    return {};
  }
  // The about box, shown without waiting.
  virtual void ShowAbout() {}
  // The backup and restore dialog.
  virtual TBackupOutcome ShowBackupDialog() { return {}; }
  // A restore replaced the data files: the tables in memory must not be
  // written over them at the end.
  virtual void FilesRestored() {}
  // The decorated panels of the other windows take a picture (not null) or
  // a plain colour, like the main window's own.
  virtual void ApplyPanelPicture(const QPixmap& picture) { (void)picture; }
  virtual void ApplyPanelColor(TColor color) { (void)color; }
};

class TFormMain : public QMainWindow, public TJournalWindow {
  Q_OBJECT
 public:
  // Links may be nullptr (nothing opens). Runs FormCreate; touches no table.
  explicit TFormMain(TDataModule1& dataModule, TMainWindowLinks* links = nullptr, QWidget* parent = nullptr);
  ~TFormMain() override;
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  TDataModule1& DataModule() { return dm_; }
  void SetLinks(TMainWindowLinks* links) { links_ = links; }

  // ---- state kept by the main window ----
  std::string ExePath;                 // program folder, trailing "/"
  QWidget* ActiveRichEdit = nullptr;   // the editor edit/format commands act on
  std::string LordsPrayerVersion;      // category text column in use (<= 20 chars)
  bool FindDialogCreated = false;
  bool UpdatingFormatControls = false;
  bool InsertMode = true;
  TColor PanelColor = clBlack;
  int PlayAllCounter = 0;

  // ---- components (objectName = the name below) ----
  // Top: the list and the band bar under it.
  QWidget* GridPanel = nullptr;
  TDBGrid* ExRxDBGrid1 = nullptr;
  QLabel* LabelEmptyCategory1 = nullptr;  // behind the list: "This category has no active prayers..."
  QLabel* LabelEmptyCategory2 = nullptr;  // "...filters can be turned off..."
  QWidget* BandBar = nullptr;
  TDBNavigator* KNGDBNavigator1 = nullptr;
  QFontComboBox* FontComboBox1 = nullptr;
  QComboBox* ColorComboBox3 = nullptr;
  QComboBox* OrckaFontSize1 = nullptr;
  QToolButton* BoldButton1 = nullptr;
  QToolButton* ItalicButton1 = nullptr;
  QToolButton* UnderlineButton1 = nullptr;
  QToolButton* BulletButton1 = nullptr;
  QToolButton* AlignLeftButton1 = nullptr;
  QToolButton* AlignCenterButton1 = nullptr;
  QPushButton* ButtonMoveToArchives = nullptr;
  QPushButton* ButtonNewRequest = nullptr;
  // Splitters: Splitter3 under the list, Splitter1 above the thoughts panel,
  // Splitter2 left of the answers panel.
  QSplitter* Splitter3 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QSplitter* Splitter2 = nullptr;
  // Centre: the request.
  TMegaPanel* MegaPanel5 = nullptr;
  // The panel headings and the category caption are shaded labels.
  TEZLabel* LabelPrayerItemsFor = nullptr;  // EZLabel3, "Prayer Items for Category"
  TEZLabel* RxLabelPrayerCategory = nullptr;
  QLabel* LabelDateLastPrayed = nullptr;  // "Date Last Prayed"
  TDBDateEdit* dbDateEditLastPrayed = nullptr;
  QLabel* LabelPrayerFrequency = nullptr;  // "Prayer Frequency"
  TDBLookupComboBox* RxDBLookupCombo2 = nullptr;
  TDBRichEdit* DBRichPrayerItem = nullptr;
  QLabel* LabelPrayerItemCategory = nullptr;  // "Prayer Item Category"
  TDBLookupComboBox* RxDbLookupComboLordsPrayer = nullptr;
  QPushButton* LastCatButton = nullptr;
  QPushButton* PrayedTodayBtn = nullptr;
  QPushButton* NextCatButton = nullptr;
  // Right: God's answers and the attached verse.
  TMegaPanel* MegaPanel8 = nullptr;
  TEZLabel* LabelGodsAnswers = nullptr;  // EZLabel2, "God's Answers"
  TDBRichEdit* DBRichGodsAnswer = nullptr;
  TEZLabel* LabelAttachedVerse = nullptr;  // RxLabel4, "Attached Verse"
  TDBRichEdit* DBMemo1 = nullptr;        // read-only
  QPushButton* Button2 = nullptr;         // "Select"
  QPushButton* PracticeVerseBtn = nullptr;
  QPushButton* ButtonRemoveVerse = nullptr;
  // Bottom: the user's thoughts and the status bar.
  TMegaPanel* MegaPanel9 = nullptr;
  TEZLabel* LabelMyThoughts = nullptr;  // RxLabel5, "My Thoughts"
  TDBRichEdit* DBRichMyThoughts = nullptr;
  QPushButton* BitBtnToDoList = nullptr;
  QStatusBar* AdvStatusBar1 = nullptr;
  QLabel* StatusPanels[5] = {};  // font, caps, num, insert, hints
  // At the status bar's right end, hidden while the saves succeed: the
  // files the running saves could not write and why (ShowSaveProblems).
  QLabel* SaveStatusLabel = nullptr;
  // Timers and the tune player.
  QTimer* TimerKeyStatus = nullptr;  // 1500 ms, key states
  QTimer* Timer1 = nullptr;          // the current tune's length
  std::unique_ptr<TTunePlayer> MediaPlayer1;

  // ---- menus ----
  // File
  QAction* AddPrayerItem1 = nullptr;
  QAction* DeletePrayerItem1 = nullptr;
  QAction* Backup1 = nullptr;
  QAction* MenuChangeUser = nullptr;
  QAction* PrintMenu1 = nullptr;
  QAction* PrinterSetupMenuItem1 = nullptr;
  QAction* ExitProgramMenu1 = nullptr;
  // Edit
  QAction* Undo1 = nullptr;
  QAction* Cut1 = nullptr;
  QAction* Copy1 = nullptr;
  QAction* Paste1 = nullptr;
  QAction* Bold1 = nullptr;
  QAction* Italic1 = nullptr;
  QAction* Underline1 = nullptr;
  QAction* InsertdateMenu1 = nullptr;
  QAction* SpellCheckMenu = nullptr;
  QAction* Find1 = nullptr;
  QAction* FindAgain1 = nullptr;
  // Options › Appearance
  QAction* MenuClouds = nullptr;
  QAction* MenuMarble1 = nullptr;
  QAction* MenuMarble2 = nullptr;
  QAction* MenuPaneled = nullptr;
  QAction* MenuSimplySilver = nullptr;
  QAction* MenuPlainBackgroundColor = nullptr;
  QAction* MenuGridRowColor1 = nullptr;
  QAction* MenuGridRowColor2 = nullptr;
  QAction* Highlight1 = nullptr;
  QAction* HighlightTextColor1 = nullptr;
  QAction* menucustomSplitterColor = nullptr;
  // Options › Bible version, filters, hints, sort, tunes
  QAction* MenuUseDebts = nullptr;
  QAction* MenuUseTrespases = nullptr;
  QAction* MenuNewInternationalVersion = nullptr;
  QAction* MenuNewLivingTranslation = nullptr;
  QAction* MenuByPrayerCategories = nullptr;
  QAction* MenuPrayerCategory = nullptr;
  QAction* MenuPrayerFrequency = nullptr;
  QAction* HintsOn1 = nullptr;
  QAction* MenuByCategory = nullptr;
  QAction* MenuByDateLastPrayed = nullptr;
  QAction* PlayBackroud1 = nullptr;
  QAction* AmazingGraceMIDI = nullptr;  // Tag 502
  QAction* ItIsWellMidi = nullptr;      // Tag 503
  QAction* SweetHourMIDI = nullptr;     // Tag 504
  QAction* PlayAllMIDI = nullptr;       // Tag 505
  // Archives
  QAction* MenuShowArchived = nullptr;
  QAction* MenuShowActive = nullptr;
  QAction* MenuArchiveCurrentPrayer = nullptr;
  // Help
  QAction* Contents1 = nullptr;
  QAction* About1 = nullptr;

  // ---- start-up and shut-down (FormMain.cpp) ----
  void FormCreate();
  // Returns false when the window stays open (Action none).
  bool FormClose();
  void ExitProgramMenu1Click();

  // ---- journal list (FormMainJournal.cpp) ----
  void FormActivate();
  void FormDeactivate();
  // The activation model (FormMainActivation.cpp): whether the user works
  // in the journal window, i.e. its activation steps ran and its
  // deactivation step has not since.
  bool JournalActive() const { return journal_active_; }
  // Runs the activation steps once, now or as soon as the main window may
  // take them (active, no modal window up, no command's dialog running).
  void EnterJournal();
  // Runs the deactivation step once (posts a pending edit). The commands
  // that hand the journal to another window call it before they open it;
  // no other window leaves the journal.
  void LeaveJournal();
  void MenuPrayerCategoryClick();
  void MenuPrayerFrequencyClick();
  void RefreshFilter();
  void CheckForEmptyDataset();
  void setverseBtns(int mode) override;
  void SetRxLabelPrayerCategory();
  // The category caption's whole text, as SetRxLabelPrayerCategory made it;
  // the label shows it, or its beginning when it does not fit (the hint then
  // holds it whole).
  const QString& CategoryCaption() const { return category_caption_; }
  void LastCatButtonClick();
  void NextCatButtonClick();
  void PrayedTodayBtnClick();
  void MenuShowArchivedClick();
  void MenuShowActiveClick();
  void ButtonMoveToArchivesClick();
  void MenuByCategoryClick();
  void MenuByDateLastPrayedClick();
  void MenuUseDebtsClick();
  void MenuUseTrespasesClick();
  void MenuNewInternationalVersionClick();
  void MenuNewLivingTranslationClick();
  void MenuByPrayerCategoriesClick();
  void DeletePrayerItem1Click();
  void KNGDBNavigator1Click(TNavigateBtn button);
  void MenuChangeUserClick();
  void checkRecCount();
  void dbDateEditLastPrayedChange();
  void RxDBLookupCombo2Change();
  void ButtonNewRequestClick();
  // Posts TablePrayers when it is in edit or insert state; nothing while the
  // journal is not ready.
  void PostPendingEdit();
  // True when the journal is open; otherwise says that the command needs
  // it (its file could not be read) and returns false.
  bool CheckJournalOpen();
  // The status bar's save line: Line shown (its tip Details), or hidden
  // when Line is empty. No box: the save is tried again on its own and the
  // user goes on typing.
  void ShowSaveProblems(const QString& line, const QString& details);
  // Runs Handler; an error it raises is shown as a message.
  void Guarded(const std::function<void()>& handler);

  // ---- tunes and appearance (FormMainAppearance.cpp) ----
  void LoadMidi(const std::string& resourceName);
  void StartTunesAtActivation();
  void PlayBackgroundClick();
  void MidiSelectionClick(QAction* sender);
  void Timer1Timer();
  void ChangePanelPictures(const std::string& pictureName);
  void setpanelcolor(const std::string& colorName);
  void MenuChoosePanelPicture(QAction* sender);
  void MenuPlainBackgroundColorClick();
  void MenuGridRowColor1Click(QAction* sender);
  void Highlight1Click();
  void HighlightTextColor1Click();
  void SplitterColorChoose(const std::string& colorName);
  void menucustomSplitterColorClick();
  void HintsOn1Click();
  // The colour a splitter shows.
  TColor SplitterColor(const QSplitter* splitter) const;
  // The colour dialog: opens with Initial, returns false on Cancel. Tests
  // replace it through SetColorChooser.
  bool ChooseColor(TColor initial, TColor& chosen);
  using TColorChooser = std::function<bool(TColor initial, TColor& chosen)>;
  void SetColorChooser(TColorChooser chooser) { color_chooser_ = std::move(chooser); }
  bool HintsShown() const { return hints_shown_; }

  // ---- editing, key states and commands (FormMainEditing.cpp) ----
  void DBRichPrayerItemEnter();
  void DBRichEditSelectionChange() override;
  void richcontrolsrefresh() override;
  void DBRichPrayerItemKeyUp();
  void ControlKeyUp();
  void FontComboBox1Change();
  void ColorComboBox3Change();
  void Bold1Click();
  void Italic1Click();
  void Underline1Click();
  void AlignLeftButton1Click();
  void AlignCenterButton1Click();
  void FormMainKeyDown(QKeyEvent* event);
  void FormKeyPress(QKeyEvent* event);
  void TimerKeyStatusTimer();
  void DisplayKeyState();
  void InsertdateMenu1Click();
  void Cut1Click();
  void Copy1Click();
  void Paste1Click();
  void Undo1Click();
  void UpdateGrid();
  // The list field of Edit (REQUST_TXT for the request) := the first 254
  // characters of its plain text; puts the journal in edit state.
  void UpdateListText(TDBRichEdit& edit);
  void SpellCheckMenuClick();
  void AddictSpell31CompleteCheck();
  void Find1Click(bool again);
  void PrintMenuItem1Click();
  void PrinterSetupMenuItem1Click();
  void Contents1Click();
  void ButtonNewRequestMouseDown();
  void BitBtnToDoListClick();
  void Button2Click();
  void PracticeVerseBtnClick();
  void ButtonRemoveVerseClick();
  void Backup1Click();
  void About1Click();
  void FormResize();
  // The panels' minimum sizes: what their controls need in the font in use.
  void UpdateMinimumSizes();
  void PlaceAtOpening();
  // Moves the window wholly onto its screen when it lies partly off it.
  void KeepOnScreen();
  void SavePlacement();
  // The spell checker of the four editors; null when its dictionary cannot
  // be loaded (spelling is then off and the check command says why).
  std::unique_ptr<TSpellChecker> AddictSpell31;
  std::string SpellingError;
  // The check's questions go to Prompt (tests) instead of the spelling
  // dialog; nullptr returns to the dialog.
  void SetSpellCheckPrompt(TSpellCheckPrompt* prompt) { spell_prompt_ = prompt; }

  // ---- TJournalWindow ----
  void RepaintLastPrayedDate() override;
  bool NavigatorEnabled() override;
  void EnablePrayedNextButton() override;

  // The list's colours as last applied.
  TColor GridRowColor1() const;
  TColor GridRowColor2() const;
  TColor GridHighlightColor() const { return grid_highlight_; }
  TColor GridHighlightTextColor() const { return grid_highlight_text_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Connects the editing handlers (FormMainEditing.cpp) to their controls,
  // actions, timers and events (key preview, resize, splitter moves); runs
  // once, at the end of construction.
  void ConnectEditingHandlers();
  void CreatePanels();
  void CreateBandBar();
  void CreateCentrePanel();
  void CreateRightPanel();
  void CreateBottomPanel();
  void CreateMenus();
  void ConnectHandlers();
  void BindEditors();
  QAction* AddAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key = {});
  // Sets the Bible version: value, its menu item, the category box's column.
  void UseBibleVersion(const std::string& value, bool store);
  void SetSortIndex(const std::string& indexName, QAction* item);
  // Walks the records the filter passes, recomputing each due flag.
  void RecalculateDueFlags();
  void ApplyGridColors(TColor row1, TColor row2, TColor highlight, TColor highlightText);
  // The six decorated panels (three here, three through the links).
  void ApplyPictureToPanels(const QPixmap& picture);
  void ApplyColorToPanels(TColor color);
  void SetHints(bool on);
  // Shows Caption in the category label on one line (see CategoryCaption).
  void ShowCategoryCaption(const QString& caption);
  void FitCategoryCaption();
  // Ticks Item among the background items and notes it as the one in use;
  // nullptr ticks none.
  void TickBackground(QAction* item);
  // Loads, checks and times the tune of Selection; false for an unknown one.
  bool LoadSelectedTune(int selection);
  void StopTunesAfterFailure();

  TDataModule1& dm_;
  TMainWindowLinks* links_ = nullptr;
  TColorChooser color_chooser_;
  TColor last_dialog_color_ = clBlack;
  TColor grid_highlight_ = clRed;
  TColor grid_highlight_text_ = clBlack;
  bool hints_shown_ = true;
  QString category_caption_;
  bool close_confirmed_ = false;
  QActionGroup* background_group_ = nullptr;
  // The background item of the picture or colour the panels wear; the
  // tick goes back to it when the colour dialog is cancelled.
  QAction* background_in_use_ = nullptr;
  // Editing (FormMainEditing.cpp).
  TSpellCheckPrompt* spell_prompt_ = nullptr;
  std::unique_ptr<TSpellCheckDialog> spell_dialog_;
  // Last, so that it goes first: the editing handlers' connections.
  std::unique_ptr<QObject> editing_events_;
  // The activation model's state (FormMainActivation.cpp).
  bool journal_active_ = false;
  bool activation_kept_ = false;
  bool MayEnterJournal() const;
  void RetryKeptActivation();
};

// The Tag of a tune menu item (502 to 505); 0 for another action.
int TuneTag(const QAction* action);

}  // namespace orisonary
