// The main window's construction: panels, list, editors, band bar, menus;
// its creation and close handlers and the Exit command.
#include "app/mainwindow/FormMain.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include "app/data/Application.h"
#include "controls/BalloonHints.h"
#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

// The pixel heights of the headings' fonts and of the category caption's.
constexpr int kHeadingHeight = 16;
constexpr int kCategoryCaptionHeight = 18;

// Sets the Qt object name from a Latin-1 string and hands back the same pointer, so a widget can
// be created, named and stored in one expression. The names are the ones the rest of the window
// looks its widgets up by.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A button of the given width and 25 high, or wider and higher when its
// caption needs more in the font in use.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int width) {
  auto* button = Named(new QPushButton(caption, parent), name);
  const QSize needed = button->minimumSizeHint();
  // Each side is the larger of the asked size and the font's need. For example, a 80-wide "New
  // Prayer" whose hint is 95 by 23 becomes 95 by 25.
  button->resize(std::max(width, needed.width()), std::max(25, needed.height()));
  return button;
}

// A label with no layout: it is moved to the given point and then sized to its caption.
QLabel* Label(QWidget* parent, const char* name, const QString& caption, QPoint at) {
  auto* label = Named(new QLabel(caption, parent), name);
  label->move(at);
  label->adjustSize();
  return label;
}

// A panel heading: a shaded label in red bold italic, at its own size
// (NormalFit), with a shade one pixel right and down. Height is the font's
// pixel height.
TEZLabel* Heading(QWidget* parent, const char* name, const QString& caption, int height) {
  auto* label = Named(new TEZLabel(parent), name);
  label->SetCaption(caption);
  label->SetAFitType(NormalFit);
  label->SetAStyle3D(Shadowed3d);
  label->SetAShadeLeftTop(clNavy);
  label->SetAHShadeOffSet(1);
  label->SetAVShadeOffSet(1);
  label->SetColor(clWhite);
  label->SetFontColor(clRed);
  label->SetAlignment(Qt::AlignHCenter);
  QFont font = label->font();
  font.setBold(true);
  font.setItalic(true);
  // A pixel size, not a point size: a height of 16 gives 16-pixel glyphs, whatever the screen's
  // resolution.
  font.setPixelSize(height);
  label->setFont(font);
  return label;
}

// The font is set inside Heading before adjustSize runs here, so the label is sized for its bold
// italic caption; sizing it earlier would fit the default font and cut the caption.
TEZLabel* HeadingAt(QWidget* parent, const char* name, const QString& caption, QPoint at) {
  TEZLabel* label = Heading(parent, name, caption, kHeadingHeight);
  label->move(at);
  label->adjustSize();
  return label;
}

// Checkable, so the button stays down while it is on; its text is its caption.
QToolButton* FormatButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = Named(new QToolButton(parent), name);
  button->setText(text);
  button->setCheckable(true);
  return button;
}

}  // namespace

// The order matters. Panels and menus create the widgets and actions, BindEditors binds the
// editors and grid that CreatePanels made, and the two Connect calls need both. FormCreate comes
// last because it points ActiveRichEdit at an editor that must already exist.
TFormMain::TFormMain(TDataModule1& dataModule, TMainWindowLinks* links, QWidget* parent)
    : QMainWindow(parent), dm_(dataModule), links_(links) {
  setObjectName("FormMain");
  setWindowTitle("Orisonary");
  MediaPlayer1 = std::make_unique<TTunePlayer>();
  CreatePanels();
  CreateMenus();
  BindEditors();
  ConnectHandlers();
  ConnectEditingHandlers();
  FormCreate();
}

TFormMain::~TFormMain() {
  // Clears the data module's window pointer only when it still names this window, so the module
  // keeps no pointer to a destroyed window and a different window it names is left alone.
  if (dm_.JournalWindow == this) dm_.JournalWindow = nullptr;
}

// ---- construction ----

void TFormMain::CreatePanels() {
  // The window's vertical split: the list's panel on top and, below it, Splitter1 with the editing
  // panels.
  Splitter3 = Named(new QSplitter(Qt::Vertical, this), "Splitter3");
  setCentralWidget(Splitter3);

  GridPanel = Named(new QWidget(Splitter3), "GridPanel");
  // The minimum keeps the list from being dragged to nothing.
  GridPanel->setMinimumSize(127, 127);
  auto* grid_layout = new QVBoxLayout(GridPanel);
  grid_layout->setContentsMargins(0, 0, 0, 0);
  grid_layout->setSpacing(0);
  // The list covers the two labels; hiding it uncovers them.
  auto* list_area = new QWidget(GridPanel);
  auto* list_stack = new QGridLayout(list_area);
  list_stack->setContentsMargins(0, 0, 0, 0);
  auto* labels = new QWidget(list_area);
  auto* labels_layout = new QVBoxLayout(labels);
  LabelEmptyCategory1 = Named(new QLabel(
      "This category has no active prayers. To add one click on the \"New Prayer\" Button.", labels),
      "LabelEmptyCategory1");
  LabelEmptyCategory2 = Named(new QLabel(
      "Or turn the filters off in the Options menu, or choose another category.", labels), "LabelEmptyCategory2");
  for (QLabel* label : {LabelEmptyCategory1, LabelEmptyCategory2}) {
    label->setAlignment(Qt::AlignCenter);
    labels_layout->addWidget(label);
  }
  // Created after the labels' widget, the grid lies above it in the stacking order of their shared
  // parent. That is what lets it cover them in the same grid cell.
  ExRxDBGrid1 = Named(new TDBGrid(list_area), "ExRxDBGrid1");
  list_stack->addWidget(labels, 0, 0);
  list_stack->addWidget(ExRxDBGrid1, 0, 0);
  // Stretch 1 gives the list area all spare height; the band bar below keeps its natural height.
  grid_layout->addWidget(list_area, 1);
  // Must come before the band bar is added and before its minimum width is read.
  CreateBandBar();
  grid_layout->addWidget(BandBar);
  // The list's panel is never narrower than its band bar, whose buttons
  // and boxes would be cut.
  GridPanel->setMinimumWidth(std::max(GridPanel->minimumWidth(), BandBar->minimumSizeHint().width()));

  // Splitter2 sets the centre panel beside the right panel, and MegaPanel9 sits under both.
  Splitter1 = Named(new QSplitter(Qt::Vertical, Splitter3), "Splitter1");
  Splitter2 = Named(new QSplitter(Qt::Horizontal, Splitter1), "Splitter2");
  MegaPanel5 = Named(new TMegaPanel(Splitter2), "MegaPanel5");
  MegaPanel8 = Named(new TMegaPanel(Splitter2), "MegaPanel8");
  MegaPanel9 = Named(new TMegaPanel(Splitter1), "MegaPanel9");
  // Dragging a handle stops at a panel's minimum size instead of collapsing it to zero.
  for (QSplitter* splitter : {Splitter1, Splitter2, Splitter3}) splitter->setChildrenCollapsible(false);
  // The colour is kept as a property on the splitter as well as painted on its handle by the style
  // sheet.
  Splitter3->setProperty("splitterColor", clRed);
  Splitter3->setStyleSheet("QSplitter::handle { background-color: #ff0000; }");
  // Spare size goes to the second pane of the outer split and to the first pane of each inner one.
  // On a resize, the editing area grows, and within it the centre panel and the upper row grow
  // while the right and bottom panels keep their size.
  Splitter3->setStretchFactor(1, 1);
  Splitter1->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(0, 1);
  // These fill MegaPanel5, MegaPanel8 and MegaPanel9, so they must follow the panels' creation.
  CreateCentrePanel();
  CreateRightPanel();
  CreateBottomPanel();

  TimerKeyStatus = Named(new QTimer(this), "TimerKeyStatus");
  // Neither timer is started here; only their intervals are set: 1500 ms, and 180000 ms, that is
  // three minutes.
  TimerKeyStatus->setInterval(1500);
  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(180000);

  // Runs before placement, because PlaceAtOpening grows the window to minimumSizeHint().
  UpdateMinimumSizes();
  PlaceAtOpening();

  // F1 opens the topic of the control that has the focus, else the window's.
  setProperty("HelpContext", 1);
  ExRxDBGrid1->setProperty("HelpContext", 114);
  ButtonMoveToArchives->setProperty("HelpContext", 104);
  ButtonNewRequest->setProperty("HelpContext", 19);
}

// One row in this order; the stretch at the end packs the widgets to the left when the bar is
// wider than they need.
void TFormMain::CreateBandBar() {
  BandBar = Named(new QWidget(GridPanel), "BandBar");
  auto* bar = new QHBoxLayout(BandBar);
  bar->setContentsMargins(2, 2, 2, 2);
  ButtonNewRequest = Button(BandBar, "ButtonNewRequest", "New Prayer", 80);
  ButtonMoveToArchives = Button(BandBar, "ButtonMoveToArchives", " Archive", 78);
  ButtonMoveToArchives->setToolTip("Click Moves Item To Archived");
  KNGDBNavigator1 = Named(new TDBNavigator(BandBar), "KNGDBNavigator1");
  FontComboBox1 = Named(new QFontComboBox(BandBar), "FontComboBox1");
  // As wide as a usual font name, not as the longest one installed: the
  // band bar keeps room for its buttons on a small screen.
  FontComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FontComboBox1->setMinimumContentsLength(18);
  ColorComboBox3 = Named(new QComboBox(BandBar), "ColorComboBox3");
  OrckaFontSize1 = Named(new QComboBox(BandBar), "OrckaFontSize1");
  // Editable, so a size not in the list can be typed.
  OrckaFontSize1->setEditable(true);
  for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
    OrckaFontSize1->addItem(QString::number(size));
  BoldButton1 = FormatButton(BandBar, "BoldButton1", "B");
  ItalicButton1 = FormatButton(BandBar, "ItalicButton1", "I");
  UnderlineButton1 = FormatButton(BandBar, "UnderlineButton1", "U");
  BulletButton1 = FormatButton(BandBar, "BulletButton1", QString::fromUtf8("\u2022"));
  AlignLeftButton1 = FormatButton(BandBar, "AlignLeftButton1", "L");
  AlignCenterButton1 = FormatButton(BandBar, "AlignCenterButton1", "C");
  // The list names its element type because the widgets are of different pointer types and a bare
  // braced list would have no single type to deduce.
  for (QWidget* w : std::initializer_list<QWidget*>{ButtonNewRequest, ButtonMoveToArchives, KNGDBNavigator1,
                                                    FontComboBox1, ColorComboBox3, OrckaFontSize1, BoldButton1,
                                                    ItalicButton1, UnderlineButton1, BulletButton1,
                                                    AlignLeftButton1, AlignCenterButton1})
    bar->addWidget(w);
  bar->addStretch(1);
}

// No layout here: every child has a fixed place, and the 290-wide editors at x 8 fit inside the
// panel's 300-pixel minimum width.
void TFormMain::CreateCentrePanel() {
  QWidget* p = MegaPanel5;
  p->setMinimumSize(300, 160);
  LabelPrayerItemsFor = HeadingAt(p, "EZLabel3", "Prayer Items for Category", {8, 6});
  // Created with an empty caption and a larger font (18 pixels) than the other headings, in a
  // fixed 300 by 24 box beside them.
  RxLabelPrayerCategory = Heading(p, "RxLabelPrayerCategory", QString(), kCategoryCaptionHeight);
  RxLabelPrayerCategory->setGeometry(170, 2, 300, 24);
  LabelDateLastPrayed = Label(p, "LabelDateLastPrayed", "Date Last Prayed", {8, 40});
  dbDateEditLastPrayed = Named(new TDBDateEdit(p), "dbDateEditLastPrayed");
  dbDateEditLastPrayed->setGeometry(8, 53, 110, 21);
  dbDateEditLastPrayed->setToolTip("Type T for today's date, or pick a date from the pop-up calendar.");
  LabelPrayerFrequency = Label(p, "LabelPrayerFrequency", "Prayer Frequency", {200, 40});
  RxDBLookupCombo2 = Named(new TDBLookupComboBox(p), "RxDBLookupCombo2");
  RxDBLookupCombo2->setGeometry(200, 53, 100, 21);
  DBRichPrayerItem = Named(new TDBRichEdit(p), "DBRichPrayerItem");
  DBRichPrayerItem->setGeometry(8, 75, 290, 60);
  DBRichPrayerItem->setToolTip("Edit your prayer here.");
  LabelPrayerItemCategory = Label(p, "LabelPrayerItemCategory", "Prayer Item Category", {8, 138});
  RxDbLookupComboLordsPrayer = Named(new TDBLookupComboBox(p), "RxDbLookupComboLordsPrayer");
  RxDbLookupComboLordsPrayer->setGeometry(8, 150, 290, 21);
  LastCatButton = Button(p, "LastCatButton", "Last Category", 90);
  // Starts disabled; only the next-category button is usable at first.
  LastCatButton->setEnabled(false);
  PrayedTodayBtn = Button(p, "PrayedTodayBtn", "Prayed Item (next)", 110);
  NextCatButton = Button(p, "NextCatButton", "Next Category", 90);
}

// A minimum width of 280 keeps the verse and answer editors and the three buttons from being
// squeezed.
void TFormMain::CreateRightPanel() {
  QWidget* p = MegaPanel8;
  p->setMinimumWidth(280);
  LabelGodsAnswers = HeadingAt(p, "EZLabel2", "God's Answers", {8, 5});
  DBRichGodsAnswer = Named(new TDBRichEdit(p), "DBRichGodsAnswer");
  DBRichGodsAnswer->setToolTip("If you see how God is answering");
  LabelAttachedVerse = HeadingAt(p, "RxLabel4", "Attached Verse", {60, 0});
  DBMemo1 = Named(new TDBRichEdit(p), "DBMemo1");
  // The widget refuses typing here, and the data link is made read-only in BindEditors, so the
  // verse field is not changed from this editor either way.
  DBMemo1->setReadOnly(true);
  DBMemo1->setToolTip("Display a verse related to your prayer item.");
  Button2 = Button(p, "Button2", "Select", 50);
  PracticeVerseBtn = Button(p, "PracticeVerseBtn", "Practice", 60);
  ButtonRemoveVerse = Button(p, "ButtonRemoveVerse", "Remove", 44);
}

// Creates the bottom panel and the window's status bar with its panels.
void TFormMain::CreateBottomPanel() {
  QWidget* p = MegaPanel9;
  p->setMinimumHeight(90);
  LabelMyThoughts = HeadingAt(p, "RxLabel5", "My Thoughts", {8, 4});
  DBRichMyThoughts = Named(new TDBRichEdit(p), "DBRichMyThoughts");
  DBRichMyThoughts->setToolTip("Display insights or struggles you face");
  BitBtnToDoList = Button(p, "BitBtnToDoList", "Open To Do List", 120);
  AdvStatusBar1 = Named(new QStatusBar(this), "AdvStatusBar1");
  setStatusBar(AdvStatusBar1);
  const int widths[5] = {72, 54, 52, 55, 800};
  for (int i = 0; i < 5; ++i) {
    StatusPanels[i] = new QLabel(AdvStatusBar1);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    // The first four panels keep minimum widths of 72, 54, 52 and 55 pixels; the fifth has none
    // and stretch 1, so it takes the bar's remaining width.
    StatusPanels[i]->setMinimumWidth(i < 4 ? widths[i] : 0);
    AdvStatusBar1->addWidget(StatusPanels[i], i == 4 ? 1 : 0);
  }
  StatusPanels[3]->setText(" Insert");
  SaveStatusLabel = Named(new QLabel(AdvStatusBar1), "SaveStatusLabel");
  SaveStatusLabel->setStyleSheet("QLabel { color: #b00000; font-weight: bold; }");
  // A long line is cut at the window's edge, never widens the window; its
  // tip holds it whole.
  SaveStatusLabel->setMinimumWidth(1);
  SaveStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  SaveStatusLabel->hide();
  // A permanent widget at the right, with stretch 10 against the fifth panel's 1, so it gets most
  // of any spare width when shown.
  AdvStatusBar1->addPermanentWidget(SaveStatusLabel, 10);
}

// An empty line hides the label; any other line shows it, with the details in its tooltip.
void TFormMain::ShowSaveProblems(const QString& line, const QString& details) {
  SaveStatusLabel->setText(line);
  SaveStatusLabel->setToolTip(details);
  SaveStatusLabel->setVisible(!line.isEmpty());
}

// The action's parent is the window, not the menu, and it is put in the given menu in call order.
QAction* TFormMain::AddAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key) {
  auto* action = Named(new QAction(caption, this), name);
  action->setShortcut(key);
  menu->addAction(action);
  return action;
}

void TFormMain::CreateMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("&File");
  AddPrayerItem1 = AddAction(file, "AddPrayerItem1", "Add New Prayer Item", QKeySequence("Ctrl+A"));
  DeletePrayerItem1 = AddAction(file, "DeletePrayerItem1", "Delete Prayer Item");
  Backup1 = AddAction(file, "Backup1", "&Backup and Restore", QKeySequence(Qt::Key_F5));
  MenuChangeUser = AddAction(file, "MenuChangeUser", "Change &User", QKeySequence("Ctrl+U"));
  PrintMenu1 = AddAction(file, "PrintMenu1", "&Print", QKeySequence("Ctrl+P"));
  PrinterSetupMenuItem1 = AddAction(file, "PrinterSetupMenuItem1", "Printer &Setup");
  ExitProgramMenu1 = AddAction(file, "ExitProgramMenu1", "E&xit Program", QKeySequence("Ctrl+Alt+X"));

  QMenu* edit = bar->addMenu("&Edit");
  Undo1 = AddAction(edit, "Undo1", "&Undo", QKeySequence("Ctrl+Z"));
  Cut1 = AddAction(edit, "Cut1", "Cu&t", QKeySequence("Ctrl+X"));
  Copy1 = AddAction(edit, "Copy1", "&Copy", QKeySequence("Ctrl+C"));
  Paste1 = AddAction(edit, "Paste1", "&Paste", QKeySequence("Ctrl+V"));
  Bold1 = AddAction(edit, "Bold1", "&Bold", QKeySequence("Ctrl+B"));
  Italic1 = AddAction(edit, "Italic1", "&Italic", QKeySequence("Ctrl+I"));
  // Ctrl+U belongs to Change User, the first in menu order.
  Underline1 = AddAction(edit, "Underline1", "Under&line");
  InsertdateMenu1 = AddAction(edit, "InsertdateMenu1", "Insert &Date", QKeySequence("Ctrl+D"));
  SpellCheckMenu = AddAction(edit, "SpellCheckMenu", "&Spell Check Prayer Item", QKeySequence(Qt::Key_F2));
  Find1 = AddAction(edit, "Find1", "&Find", QKeySequence("Ctrl+F"));
  FindAgain1 = AddAction(edit, "FindAgain1", "Find &Again", QKeySequence(Qt::Key_F3));

  QMenu* options = bar->addMenu("&Options");
  QMenu* appearance = options->addMenu("&Appearance");
  QMenu* background = appearance->addMenu("&Background");
  MenuClouds = AddAction(background, "MenuClouds", "&Clouds");
  MenuMarble1 = AddAction(background, "MenuMarble1", "Marble &1");
  MenuMarble2 = AddAction(background, "MenuMarble2", "Marble &2");
  MenuPaneled = AddAction(background, "MenuPaneled", "&Paneled");
  MenuSimplySilver = AddAction(background, "MenuSimplySilver", "Simply &Silver");
  MenuPlainBackgroundColor = AddAction(background, "MenuPlainBackgroundColor", "Plain C&olor");
  background_group_ = new QActionGroup(this);
  // Optional, so that a picture name of no item can leave them all unticked.
  background_group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // All six background items, Plain Color among them, become checkable and join the group, so
  // choosing any one unticks the others.
  for (QAction* a : background->actions()) {
    a->setCheckable(true);
    background_group_->addAction(a);
  }
  QMenu* rows = appearance->addMenu("&Grid Row Colors");
  MenuGridRowColor1 = AddAction(rows, "MenuGridRowColor1", "Row Color 1");
  MenuGridRowColor2 = AddAction(rows, "MenuGridRowColor2", "Row Color 2");
  Highlight1 = AddAction(rows, "Highlight1", "Highlight Color");
  HighlightTextColor1 = AddAction(rows, "HighlightTextColor1", "Highlight Text Color");
  menucustomSplitterColor = AddAction(appearance, "menucustomSplitterColor", "&Splitter Color");

  QMenu* version = options->addMenu("&Bible Version for Lord's Prayer Categories");
  MenuUseDebts = AddAction(version, "MenuUseDebts", "King James (Traditional, using \"Debts\")");
  MenuUseTrespases = AddAction(version, "MenuUseTrespases", "King James (Traditional, Using \"Trespases\")");
  MenuNewInternationalVersion = AddAction(version, "MenuNewInternationalVersion", "New International Version (NIV)");
  MenuNewLivingTranslation = AddAction(version, "MenuNewLivingTranslation", "New Living Bible");
  MenuByPrayerCategories = AddAction(version, "MenuByPrayerCategories", "By Descriptive Reminders");

  QMenu* filters = options->addMenu("&Filters");
  MenuPrayerCategory = AddAction(filters, "MenuPrayerCategory", "Prayer Category", QKeySequence("Ctrl+Alt+C"));
  MenuPrayerFrequency = AddAction(filters, "MenuPrayerFrequency", "Prayer Frequency", QKeySequence("Ctrl+Alt+F"));
  HintsOn1 = AddAction(options, "HintsOn1", "Hints On", QKeySequence("Ctrl+H"));
  QMenu* sort = options->addMenu("&Sort");
  MenuByCategory = AddAction(sort, "MenuByCategory", "By &Category");
  MenuByDateLastPrayed = AddAction(sort, "MenuByDateLastPrayed", "By &Date Last Prayed");
  PlayBackroud1 = AddAction(options, "PlayBackroud1", "Play Backround Music", QKeySequence("Ctrl+M"));
  QMenu* tunes = options->addMenu("Select Backround Music");
  AmazingGraceMIDI = AddAction(tunes, "AmazingGraceMIDI", "\"Amazing Grace\"");
  ItIsWellMidi = AddAction(tunes, "ItIsWellMidi", "\"&It Is Well With My Soul\"");
  SweetHourMIDI = AddAction(tunes, "SweetHourMIDI", "\"Sweet Hour of Prayer\"");
  PlayAllMIDI = AddAction(tunes, "PlayAllMIDI", "Play All");
  // Tags follow menu order: Amazing Grace 502, It Is Well 503, Sweet Hour 504, Play All 505. That
  // is the 505 that FormClose stores when Play All is ticked.
  int tag = 502;
  for (QAction* a : tunes->actions()) a->setProperty("Tag", tag++);

  QMenu* archives = bar->addMenu("&Archives");
  MenuShowArchived = AddAction(archives, "MenuShowArchived", "Show A&rchived Prayer Items");
  MenuShowActive = AddAction(archives, "MenuShowActive", "Show &Active Prayer Items");
  MenuArchiveCurrentPrayer = AddAction(archives, "MenuArchiveCurrentPrayer", "Archive Current Prayer");

  QMenu* help = bar->addMenu("&Help");
  Contents1 = AddAction(help, "Contents1", "&Contents");
  About1 = AddAction(help, "About1", "&About");

  // Items of one sub-menu uncheck each other.
  for (QMenu* radio : {version, sort, tunes}) {
    auto* group = new QActionGroup(this);
    for (QAction* a : radio->actions()) {
      a->setCheckable(true);
      group->addAction(a);
    }
  }
  // Archived and active views exclude each other; the active view is ticked at start.
  auto* views = new QActionGroup(this);
  for (QAction* a : {MenuShowArchived, MenuShowActive}) {
    a->setCheckable(true);
    views->addAction(a);
  }
  MenuShowActive->setChecked(true);
  // These four are independent on/off items, in no group.
  for (QAction* a : {MenuPrayerCategory, MenuPrayerFrequency, HintsOn1, PlayBackroud1}) a->setCheckable(true);
}

// The grid, the navigator and every editor use the same prayers data source, so they all follow
// one current record.
void TFormMain::BindEditors() {
  TDataSource* prayers = &dm_.DataSourcePrayers;
  ExRxDBGrid1->SetDataSource(prayers);
  TDbGridColumn column;
  // The field name is used as spelled; it must match the table's field.
  column.FieldName = "REQUST_TXT";
  column.Title = "PRAYER ITEM";
  ExRxDBGrid1->SetColumns({column});
  // A read-only grid with 17-pixel rows and no vertical scroll bar; the single column stretches to
  // the grid's width.
  ExRxDBGrid1->SetReadOnly(true);
  ExRxDBGrid1->verticalHeader()->setDefaultSectionSize(17);
  ExRxDBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ExRxDBGrid1->horizontalHeader()->setStretchLastSection(true);
  ExRxDBGrid1->horizontalHeader()->setStyleSheet("color: red;");
  // The list's texts are Windows-1252 (Latin), and the current row is
  // painted again at each key typed in the request: its texts are laid out
  // without shaping, which Latin text needs only for kerning and ligatures,
  // at half the cost.
  QFont list_font = ExRxDBGrid1->font();
  list_font.setStyleStrategy(QFont::PreferNoShaping);
  ExRxDBGrid1->setFont(list_font);
  ExRxDBGrid1->setToolTip(
      "Displays or navigate prayer items.\nUse the Options menu's filters to choose which items show:\n"
      "by prayer category, or only those due for prayer.");

  KNGDBNavigator1->SetDataSource(prayers);
  // Only these seven buttons show, with no insert or refresh button.
  KNGDBNavigator1->SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbPost, nbCancel}));
  KNGDBNavigator1->ConfirmCancel = true;
  KNGDBNavigator1->CancelQuestion = "Are you sure you want to cancel the Changes to the Record ?";
  KNGDBNavigator1->DeleteQuestion = "Are you sure you want to Delete the Record(s) ?";
  KNGDBNavigator1->SetHint(nbDelete, "Delete Prayer Item (permanent)");

  dbDateEditLastPrayed->DataLink().SetDataSource(prayers);
  dbDateEditLastPrayed->DataLink().SetFieldName("DATE_LAST");
  // A fixed list of choices for the FREQUENCY field, not one read from a table.
  RxDBLookupCombo2->SetItems({"Always", "Daily", "Weekly", "Monthly", "Yearly"});
  RxDBLookupCombo2->DataLink().SetDataSource(prayers);
  RxDBLookupCombo2->DataLink().SetFieldName("FREQUENCY");
  // The combo lists the Lord_TRES texts of the prayer categories and stores the chosen row's
  // MY_ORDER into the prayer's LORDS_ORD; an empty first choice, in yellow, is offered as well.
  RxDbLookupComboLordsPrayer->SetListSource(&dm_.DataSourcePrayerCat);
  RxDbLookupComboLordsPrayer->SetKeyField("MY_ORDER");
  RxDbLookupComboLordsPrayer->SetListField("Lord_TRES");
  RxDbLookupComboLordsPrayer->SetShowEmptyItem(true, clYellow);
  RxDbLookupComboLordsPrayer->DataLink().SetDataSource(prayers);
  RxDbLookupComboLordsPrayer->DataLink().SetFieldName("LORDS_ORD");

  const std::pair<TDBRichEdit*, const char*> editors[] = {
      {DBRichPrayerItem, "REQUEST"}, {DBRichGodsAnswer, "GODSHOWED"}, {DBMemo1, "VERSES"}, {DBRichMyThoughts, "THOUGHTS"}};
  // Tags follow the array: REQUEST 1, GODSHOWED 2, VERSES 3, THOUGHTS 4.
  int tag = 1;
  for (auto [editor, field] : editors) {
    editor->setProperty("Tag", tag++);
    // Tab types a tab character in these editors instead of moving the focus.
    editor->setTabChangesFocus(false);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->DataLink().SetDataSource(prayers);
    editor->DataLink().SetFieldName(field);
  }
  // The link is read-only as well as the widget.
  DBMemo1->DataLink().ReadOnly = true;
}

void TFormMain::ConnectHandlers() {
  // The member pointer is captured by value in the connected lambda; the inner lambda may capture
  // by reference because Guarded runs it at once.
  auto on = [this](QAction* action, void (TFormMain::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  auto click = [this](QPushButton* button, void (TFormMain::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  // The toggle handlers look at the state before the click, as the menu
  // showed it; Qt has already flipped it when triggered arrives.
  auto toggle = [this](QAction* action, void (TFormMain::*handler)()) {
    connect(action, &QAction::triggered, this, [this, action, handler] {
      // For example, when an unticked item is clicked, Qt has ticked it; this line unticks it
      // again, so the handler sees it unticked.
      action->setChecked(!action->isChecked());
      Guarded([&] { (this->*handler)(); });
    });
  };
  on(AddPrayerItem1, &TFormMain::ButtonNewRequestClick);
  click(ButtonNewRequest, &TFormMain::ButtonNewRequestClick);
  on(DeletePrayerItem1, &TFormMain::DeletePrayerItem1Click);
  on(MenuChangeUser, &TFormMain::MenuChangeUserClick);
  on(ExitProgramMenu1, &TFormMain::ExitProgramMenu1Click);

  // The five picture items share one handler, which is told which action fired; Plain Color has
  // its own handler.
  for (QAction* a : {MenuClouds, MenuMarble1, MenuMarble2, MenuPaneled, MenuSimplySilver})
    connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { MenuChoosePanelPicture(a); }); });
  on(MenuPlainBackgroundColor, &TFormMain::MenuPlainBackgroundColorClick);
  // Both row-colour items go to the same handler, which receives the action.
  for (QAction* a : {MenuGridRowColor1, MenuGridRowColor2})
    connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { MenuGridRowColor1Click(a); }); });
  on(Highlight1, &TFormMain::Highlight1Click);
  on(HighlightTextColor1, &TFormMain::HighlightTextColor1Click);
  on(menucustomSplitterColor, &TFormMain::menucustomSplitterColorClick);

  on(MenuUseDebts, &TFormMain::MenuUseDebtsClick);
  on(MenuUseTrespases, &TFormMain::MenuUseTrespasesClick);
  on(MenuNewInternationalVersion, &TFormMain::MenuNewInternationalVersionClick);
  on(MenuNewLivingTranslation, &TFormMain::MenuNewLivingTranslationClick);
  on(MenuByPrayerCategories, &TFormMain::MenuByPrayerCategoriesClick);
  toggle(MenuPrayerCategory, &TFormMain::MenuPrayerCategoryClick);
  toggle(MenuPrayerFrequency, &TFormMain::MenuPrayerFrequencyClick);
  toggle(HintsOn1, &TFormMain::HintsOn1Click);
  on(MenuByCategory, &TFormMain::MenuByCategoryClick);
  on(MenuByDateLastPrayed, &TFormMain::MenuByDateLastPrayedClick);
  toggle(PlayBackroud1, &TFormMain::PlayBackgroundClick);
  // Each tune passes its action, whose Tag (502 to 505) TuneTag reads.
  for (QAction* a : {AmazingGraceMIDI, ItIsWellMidi, SweetHourMIDI, PlayAllMIDI})
    connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { MidiSelectionClick(a); }); });

  on(MenuShowArchived, &TFormMain::MenuShowArchivedClick);
  on(MenuShowActive, &TFormMain::MenuShowActiveClick);
  on(MenuArchiveCurrentPrayer, &TFormMain::ButtonMoveToArchivesClick);
  click(ButtonMoveToArchives, &TFormMain::ButtonMoveToArchivesClick);
  click(LastCatButton, &TFormMain::LastCatButtonClick);
  click(NextCatButton, &TFormMain::NextCatButtonClick);
  click(PrayedTodayBtn, &TFormMain::PrayedTodayBtnClick);

  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([&] { Timer1Timer(); }); });
  // The navigator reports clicks through its OnClick member, not a Qt signal, so it is assigned
  // here rather than connected.
  KNGDBNavigator1->OnClick = [this](TDBNavigator&, TNavigateBtn button) {
    Guarded([&] { KNGDBNavigator1Click(button); });
  };
  // textEdited fires only when the user types, not when the data link sets the text, so moving to
  // another record does not run the handler.
  connect(dbDateEditLastPrayed, &QLineEdit::textEdited, this, [this] { Guarded([&] { dbDateEditLastPrayedChange(); }); });
  // activated fires only on the user's choice, not when the value is set from code.
  connect(RxDBLookupCombo2, &QComboBox::activated, this, [this] { Guarded([&] { RxDBLookupCombo2Change(); }); });
}

// An error escaping a handler would end the program from inside the event
// loop, before the journal is saved: it is shown and the program goes on.
void TFormMain::Guarded(const std::function<void()>& handler) {
  // Only std::exception and types derived from it are caught here; anything else thrown leaves
  // this function.
  try {
    handler();
  } catch (const std::exception& e) {
    Application().HandleException(e, this);
  }
}

// ---- creation, close and exit ----

void TFormMain::FormCreate() {
  ExePath = ProgramFolder();
  ActiveRichEdit = DBRichPrayerItem;
  // The application's hints, in every window: balloons that stay up
  // 3800 ms (TBalloonHints).
  TBalloonHints::Instance();
}

// The window opens where it was left (Main.ini, FormMain/Geometry: the
// window system's own record of the frame's place, the window's size and
// whether it was maximised) when that place is still on a screen, moved
// wholly onto it when it lies partly off; else it takes most of the
// screen, centred. Storing the client area's origin and restoring it as
// the frame's place would move the window by its frame at every start.
// It is never smaller than its panels' minimum sizes.
void TFormMain::PlaceAtOpening() {
  const std::string stored = ReadIniString("FormMain", "Geometry", "");
  // restoreGeometry returns false for bytes it cannot read, and then the older four numbers are
  // tried.
  if (!stored.empty() && restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(stored)))) {
    // The restored size is kept but grown to the panels' minimum.
    resize(size().expandedTo(minimumSizeHint()));
    KeepOnScreen();
    return;
  }
  // A place stored as four numbers by earlier versions (the client area).
  const QRect saved(ReadIniInteger("FormMain", "Left", 0), ReadIniInteger("FormMain", "Top", 0),
                    ReadIniInteger("FormMain", "Width", 0), ReadIniInteger("FormMain", "Height", 0));
  const QScreen* screen = QGuiApplication::screenAt(saved.center());
  if (saved.width() > 0 && saved.height() > 0 && screen && screen->availableGeometry().intersects(saved)) {
    const QRect area = screen->availableGeometry();
    resize(saved.size().boundedTo(area.size()).expandedTo(minimumSizeHint()));
    // For example, with an area of 0,0 and 1920 by 1040, a saved x of 1800 and a width of 800:
    // clamp(1800, 0, 1120) gives 1120. The max keeps the upper bound from falling below the lower
    // one, which std::clamp needs.
    move(std::clamp(saved.x(), area.left(), std::max(area.left(), area.right() + 1 - width())),
         std::clamp(saved.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
    return;
  }
  screen = QGuiApplication::primaryScreen();
  if (!screen) {
    // No screen at all: a fixed 812 by 534, at least the minimum, left where the window system
    // puts it.
    resize(QSize(812, 534).expandedTo(minimumSizeHint()));
    return;
  }
  const QRect area = screen->availableGeometry();
  // For example, a 1920 by 1040 area gives 1728 by 936. An 800 by 600 area gives 720 by 540,
  // raised to 812 by 540 and then cut to 800 by 540.
  resize(QSize(area.width() * 9 / 10, area.height() * 9 / 10).expandedTo(QSize(812, 534)).boundedTo(area.size()));
  // Moves the window so that its centre falls on the area's centre.
  move(area.center() - rect().center());
}

// Before the window is shown its frame is not known: the restored place is
// the frame's, and the window's own rectangle must lie on the screen. A
// window wider or taller than the screen keeps its place in that direction.
void TFormMain::KeepOnScreen() {
  const QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // A hidden window has no known frame, so no margin is taken off the screen's area then.
  const QMargins frame = isVisible() ? QMargins(geometry().left() - frameGeometry().left(),
                                                geometry().top() - frameGeometry().top(),
                                                frameGeometry().right() - geometry().right(),
                                                frameGeometry().bottom() - geometry().bottom())
                                     : QMargins();
  const QRect room = area.marginsRemoved(frame);
  const QRect now = geometry();
  auto inside = [](int at, int size, int first, int last) {
    // A window larger than the room keeps its position; otherwise it is clamped. For example, with
    // room from 0 to 1919 and a width of 800, x 1500 becomes clamp(1500, 0, 1120), that is 1120.
    if (size > last + 1 - first) return at;
    return std::clamp(at, first, last + 1 - size);
  };
  const int x = inside(now.x(), now.width(), room.left(), room.right());
  const int y = inside(now.y(), now.height(), room.top(), room.bottom());
  // Moves only when something changed.
  if (x != now.x() || y != now.y()) setGeometry(QRect(QPoint(x, y), now.size()));
}

// Written as base64 text in the ini file; PlaceAtOpening decodes it with QByteArray::fromBase64.
void TFormMain::SavePlacement() { WriteIniString("FormMain", "Geometry", saveGeometry().toBase64().toStdString()); }

void TFormMain::PostPendingEdit() {
  // Before the journal is ready there is nothing to post.
  if (!dm_.JournalReady()) return;
  TvyrMemTable& t = dm_.TablePrayers;
  // Posts only in edit or insert state; in any other state nothing happens.
  if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
}

// Returns true when the window may close, false when the user refused; nothing after the question
// is stored on a refusal.
bool TFormMain::FormClose() {
  // Stored before the question, so that the next start plays all tunes
  // again even when the close is refused.
  if (PlayAllMIDI->isChecked()) WriteIniInteger("MIDI", "SELECTION", 505);
  // The question deactivates the window, which posts a pending edit.
  FormDeactivate();
  if (MessageDlg("Close application?", mtConfirmation, mbYes | mbNo, this) != mrYes) return false;
  // Hidden only after the Yes, so closeEvent can tell from the window's visibility whether the
  // close was agreed to when a later step throws.
  hide();
  dm_.TablePrayers.DisableControls();
  // The right panel's width and the bottom panel's height are stored under Splitter.
  WriteIniInteger("Splitter", "MP8WIDTH", MegaPanel8->width());
  WriteIniInteger("Splitter", "MP9Height", MegaPanel9->height());
  SavePlacement();
  const TDateTime today = Date();
  // With no stored date the default is 15 days ago, so the first close offers a backup. After that
  // it is offered once more than 14 days have passed.
  const TDateTime last = ReadIniDateTime("Backup", "Date", today - 15);
  if (today - last > 14 &&
      MessageDlg("Do you want to backup your Orisonary files?", mtInformation, mbYes | mbNo, this) == mrYes &&
      links_) {
    // With no links the question is still asked, but a Yes does nothing.
    if (links_->ShowBackupDialog().FilesRestored) links_->FilesRestored();
  }
  return true;
}

// Posts the edit and disables the table's controls before close(), which goes through closeEvent
// and the question.
void TFormMain::ExitProgramMenu1Click() {
  PostPendingEdit();
  dm_.TablePrayers.DisableControls();
  close();
  // Still visible means the close was refused, so the controls are enabled again.
  if (isVisible()) dm_.TablePrayers.EnableControls();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // Once a close has been agreed to, later close events are accepted without asking again.
  if (close_confirmed_) {
    event->accept();
    return;
  }
  bool closing = false;
  try {
    closing = FormClose();
  } catch (const std::exception& e) {
    // A setting that cannot be written must not keep the program (and the
    // saving of the journal at its end) from closing.
    Application().HandleException(e, this);
    closing = !isVisible();
  }
  close_confirmed_ = closing;
  if (closing)
    event->accept();
  else
    event->ignore();
}

// ---- what the data module tells the window ----

// A repaint asked for, not a hide and a show: those would take the focus
// from the editor, and each asks the display where the pointer is (every
// move to another item came here).
void TFormMain::RepaintLastPrayedDate() { dbDateEditLastPrayed->update(); }

// Reports the navigator's own enabled state.
bool TFormMain::NavigatorEnabled() { return KNGDBNavigator1->isEnabled(); }

void TFormMain::EnablePrayedNextButton() { PrayedTodayBtn->setEnabled(true); }

// A null action gives 0, as does an action with no Tag, since an empty QVariant converts to 0; the
// tune items give 502 to 505.
int TuneTag(const QAction* action) { return action ? action->property("Tag").toInt() : 0; }

}  // namespace orisonary
