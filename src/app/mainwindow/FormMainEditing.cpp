// The main window's editing: which editor the commands act on, the format
// bar, insert and overwrite typing, the key-state panels, the date stamp,
// clipboard and undo, the list text of the request, spelling, Find, the
// commands that open other windows, and the layout rules of the panels.
#include <QApplication>
#include <QFontInfo>
#include <QTextEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <QComboBox>
#include <QFontComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QPixmap>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include "app/mainwindow/FormMain.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "controls/QtColors.h"
#include "controls/RichEditCommands.h"
#include "controls/SpellCheck.h"
#include "platform/Cp1252.h"
#include "platform/DateParse.h"
#include "platform/MyUnit.h"

namespace orisonary {
namespace {

// The family the text at the cursor is drawn in: the one the system
// matched, which the font box shows too, not the name asked for ("Sans
// Serif" is drawn as "DejaVu Sans").
QString UsedFontFamily(const QTextEdit& edit) { return QFontInfo(edit.currentFont()).family(); }


enum TStatusPanel { spFont = 0, spCaps = 1, spNum = 2, spInsert = 3 };

// The editors in the order of their Tag (1 request, 2 answers, 3 verse,
// 4 thoughts).
std::array<TDBRichEdit*, 4> Editors(const TFormMain& f) {
  return {f.DBRichPrayerItem, f.DBRichGodsAnswer, f.DBMemo1, f.DBRichMyThoughts};
}

int TagOf(const TFormMain& f, const QWidget* editor) {
  const auto editors = Editors(f);
  for (size_t i = 0; i < editors.size(); ++i) {
    if (editors[i] == editor) return static_cast<int>(i) + 1;
  }
  return 0;
}

TDBRichEdit* EditorOfTag(const TFormMain& f, int tag) {
  switch (tag) {
    case 1: return f.DBRichPrayerItem;
    case 2: return f.DBRichGodsAnswer;
    case 3: return f.DBMemo1;
    default: return f.DBRichMyThoughts;
  }
}

const char* FindFieldOfTag(int tag) {
  switch (tag) {
    case 1: return "REQUEST";
    case 2: return "GODSHOWED";
    case 3: return "VERSES";
    default: return "THOUGHTS";
  }
}

TDBRichEdit* EditorOfFoundField(const TFormMain& f, const std::string& field) {
  if (field == "REQUEST") return f.DBRichPrayerItem;
  if (field == "GODSHOWED") return f.DBRichGodsAnswer;
  if (field == "VERSES") return f.DBMemo1;
  return f.DBRichMyThoughts;
}

// The journal field that holds the beginning of an editor's text.
const char* ListFieldOf(const TFormMain& f, const QWidget* editor) {
  if (editor == f.DBRichPrayerItem) return "REQUST_TXT";
  if (editor == f.DBRichGodsAnswer) return "GOD_SH_TXT";
  if (editor == f.DBRichMyThoughts) return "MY_THO_TXT";
  return "ATTACHED_V";
}

TDBRichEdit& ActiveEditor(const TFormMain& f) {
  auto* edit = qobject_cast<TDBRichEdit*>(f.ActiveRichEdit);
  return edit ? *edit : *f.DBRichPrayerItem;
}

// Puts the journal in edit state through its data source, by way of
// Editor's link so that Editor keeps its cursor and selection. An empty
// journal stays as it is: going into edit state there would append a blank
// item that belongs to no user.
bool EditJournal(TFormMain& f, TDBRichEdit& editor) {
  TvyrMemTable& table = f.DataModule().TablePrayers;
  if (table.State() == dsEdit || table.State() == dsInsert) return true;
  if (!table.Active() || table.IsEmpty()) return false;
  if (!editor.DataLink().Edit()) f.DataModule().DataSourcePrayers.Edit();
  return table.State() == dsEdit;
}

bool EditJournal(TFormMain& f) { return EditJournal(f, ActiveEditor(f)); }

// Detaches the journal's data-aware controls for a scope.
class ControlsDetached {
 public:
  explicit ControlsDetached(TDataSet& table) : table_(table) { table_.DisableControls(); }
  ~ControlsDetached() { table_.EnableControls(); }
  ControlsDetached(const ControlsDetached&) = delete;
  ControlsDetached& operator=(const ControlsDetached&) = delete;

 private:
  TDataSet& table_;
};

QColor ComboColor(const QComboBox& box) {
  const QVariant data = box.currentData();
  if (data.canConvert<QColor>() && data.value<QColor>().isValid()) return data.value<QColor>();
  if (data.isValid()) return ToQColor(static_cast<TColor>(data.toLongLong()));
  return QColor(box.currentText());
}

// The colour box's item showing Color, or -1.
int ComboIndexOf(const QComboBox& box, const QColor& color) {
  for (int i = 0; i < box.count(); ++i) {
    const QVariant data = box.itemData(i);
    const QColor item = data.canConvert<QColor>() && data.value<QColor>().isValid()
                            ? data.value<QColor>()
                            : ToQColor(static_cast<TColor>(data.toLongLong()));
    if (item.rgb() == color.rgb()) return i;
  }
  return -1;
}

void SetButtonDown(QToolButton* button, bool down) {
  if (button) button->setChecked(down);
}

// The window's key preview, the editors' focus and key releases, the right
// button on "New Prayer" and the window's resizes.
class TEditingEvents : public QObject {
 public:
  explicit TEditingEvents(TFormMain& form) : form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        // Ctrl+A is "Add New Prayer Item" wherever the focus is in the
        // window; the text controls would keep it for selecting all.
        if (IsAddPrayerKey(*static_cast<QKeyEvent*>(event)) && InForm(watched)) {
          event->ignore();
          return true;
        }
        break;
      case QEvent::KeyPress:
        if (TagOf(form_, qobject_cast<QWidget*>(watched)) != 0)
          keys_down_.insert({watched, static_cast<QKeyEvent*>(event)->key()});
        // The application sees a key once for each widget it travels up
        // through; the window handles it once, for the focus widget.
        if (IsFocusWidgetOfForm(watched)) {
          auto* key = static_cast<QKeyEvent*>(event);
          form_.FormMainKeyDown(key);
          form_.FormKeyPress(key);
        }
        break;
      case QEvent::KeyRelease: {
        // Only the release of a key pressed in the editor is its key-up: the
        // Enter that closed a message box comes back up in the editor the
        // box returns the focus to, and must not open the box again.
        if (keys_down_.erase({watched, static_cast<QKeyEvent*>(event)->key()}) == 0) break;
        if (watched == form_.DBRichPrayerItem) form_.DBRichPrayerItemKeyUp();
        else if (TagOf(form_, qobject_cast<QWidget*>(watched)) != 0) form_.ControlKeyUp();
        break;
      }
      case QEvent::FocusIn:
        if (TagOf(form_, qobject_cast<QWidget*>(watched)) != 0) form_.DBRichPrayerItemEnter();
        break;
      case QEvent::MouseButtonPress:
        if (watched == static_cast<QObject*>(form_.ButtonNewRequest) && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
          form_.ButtonNewRequestMouseDown();
        break;
      case QEvent::Resize:
        // The window's own resize comes before its panels take their new
        // sizes; the rules read the panels, so they follow those too.
        if (watched == &form_ || watched == form_.BandBar || watched == form_.MegaPanel5 ||
            watched == form_.MegaPanel8 || watched == form_.MegaPanel9)
          form_.FormResize();
        break;
      default: break;
    }
    return false;
  }

 private:
  static bool IsAddPrayerKey(const QKeyEvent& key) {
    return key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_A);
  }
  bool InForm(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == &form_;
  }
  bool IsFocusWidgetOfForm(QObject* watched) const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return watched == &form_;
    return watched == focus && focus->window() == &form_;
  }

  TFormMain& form_;
  // The keys pressed in an editor and not yet released there.
  std::set<std::pair<QObject*, int>> keys_down_;
};

}  // namespace

void TFormMain::ConnectEditingHandlers() {
  if (!ActiveRichEdit) ActiveRichEdit = DBRichPrayerItem;
  // The filter, the connections below and live spelling end with this
  // member, before the window's children go: nothing here then runs on a
  // window half destroyed.
  auto* events = new TEditingEvents(*this);
  editing_events_.reset(events);
  QObject* context = events;
  // One application-wide filter sees every event once per receiver: the key
  // preview, and the editors', the button's and the window's own events.
  qApp->installEventFilter(events);
  for (TDBRichEdit* edit : Editors(*this)) {
    connect(edit, &QTextEdit::selectionChanged, context, [this] { DBRichEditSelectionChange(); });
    connect(edit, &QTextEdit::cursorPositionChanged, context, [this] { DBRichEditSelectionChange(); });
    connect(edit, &QTextEdit::textChanged, context, [this] { richcontrolsrefresh(); });
  }

  // The format bar. The colour box offers the sixteen standard colours as
  // swatches without names.
  const QRgb kColors[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                          0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (QRgb rgb : kColors) {
    QPixmap swatch(24, 12);
    swatch.fill(QColor(rgb));
    ColorComboBox3->addItem(QIcon(swatch), QString(), QColor(rgb));
  }
  connect(FontComboBox1, &QFontComboBox::currentFontChanged, context, [this] { FontComboBox1Change(); });
  connect(ColorComboBox3, &QComboBox::currentIndexChanged, context, [this] { ColorComboBox3Change(); });
  connect(OrckaFontSize1, &QComboBox::currentTextChanged, context, [this](const QString& text) {
    bool ok = false;
    const double size = text.toDouble(&ok);
    if (UpdatingFormatControls || !ok || size <= 0 || size > 1638) return;
    if (EditJournal(*this)) SetSelectionFontSize(ActiveEditor(*this), size);
  });
  const std::pair<QToolButton*, TFontStyle> styles[] = {
      {BoldButton1, TFontStyle::Bold}, {ItalicButton1, TFontStyle::Italic}, {UnderlineButton1, TFontStyle::Underline}};
  for (const auto& [button, style] : styles) {
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, context, [this, style = style] {
      if (EditJournal(*this)) ToggleFontStyle(ActiveEditor(*this), style);
      richcontrolsrefresh();
    });
  }
  BulletButton1->setCheckable(true);
  connect(BulletButton1, &QToolButton::clicked, context, [this](bool down) {
    if (EditJournal(*this)) SetBullet(ActiveEditor(*this), down);
    richcontrolsrefresh();
  });
  AlignLeftButton1->setCheckable(true);
  AlignCenterButton1->setCheckable(true);
  connect(AlignLeftButton1, &QToolButton::clicked, context, [this] { AlignLeftButton1Click(); });
  connect(AlignCenterButton1, &QToolButton::clicked, context, [this] { AlignCenterButton1Click(); });

  // Menus and buttons.
  const std::pair<QAction*, void (TFormMain::*)()> actions[] = {
      {Undo1, &TFormMain::Undo1Click},
      {Cut1, &TFormMain::Cut1Click},
      {Copy1, &TFormMain::Copy1Click},
      {Paste1, &TFormMain::Paste1Click},
      {Bold1, &TFormMain::Bold1Click},
      {Italic1, &TFormMain::Italic1Click},
      {Underline1, &TFormMain::Underline1Click},
      {InsertdateMenu1, &TFormMain::InsertdateMenu1Click},
      {SpellCheckMenu, &TFormMain::SpellCheckMenuClick},
      {PrintMenu1, &TFormMain::PrintMenuItem1Click},
      {PrinterSetupMenuItem1, &TFormMain::PrinterSetupMenuItem1Click},
      {Contents1, &TFormMain::Contents1Click},
      {Backup1, &TFormMain::Backup1Click},
      {About1, &TFormMain::About1Click}};
  for (const auto& [action, handler] : actions) connect(action, &QAction::triggered, context, [this, handler = handler] { (this->*handler)(); });
  connect(Find1, &QAction::triggered, context, [this] { Find1Click(false); });
  connect(FindAgain1, &QAction::triggered, context, [this] { Find1Click(true); });
  const std::pair<QPushButton*, void (TFormMain::*)()> buttons[] = {{BitBtnToDoList, &TFormMain::BitBtnToDoListClick},
                                                                    {Button2, &TFormMain::Button2Click},
                                                                    {PracticeVerseBtn, &TFormMain::PracticeVerseBtnClick},
                                                                    {ButtonRemoveVerse, &TFormMain::ButtonRemoveVerseClick}};
  for (const auto& [button, handler] : buttons) connect(button, &QPushButton::clicked, context, [this, handler = handler] { (this->*handler)(); });

  TimerKeyStatus->setInterval(1500);
  connect(TimerKeyStatus, &QTimer::timeout, context, [this] { TimerKeyStatusTimer(); });
  for (QSplitter* splitter : {Splitter1, Splitter2, Splitter3})
    connect(splitter, &QSplitter::splitterMoved, context, [this] { FormResize(); });

  // Spelling: off, with the reason kept, when the dictionary is missing.
  try {
    AddictSpell31 = std::make_unique<TSpellChecker>(TSpellChecker::DefaultFiles());
  } catch (const ESpellCheckError& e) {
    SpellingError = e.Message();
  }
  // Live spelling and live correction in every editor; a correction of the
  // request reaches the list text at once, as typing does.
  if (AddictSpell31) {
    for (TDBRichEdit* edit : Editors(*this)) {
      auto* live = new TLiveSpelling(*edit, *AddictSpell31, [this, edit] { return EditJournal(*this, *edit); },
                                     TLiveSpelling::kLiveCorrection);
      live->setParent(context);
      connect(live, &TLiveSpelling::TextCorrected, context, [this, edit] {
        if (edit == DBRichPrayerItem && dm_.TablePrayers.State() == dsEdit) UpdateListText(*edit);
      });
    }
  }
}

// ---- active editor and format bar ----

void TFormMain::DBRichPrayerItemEnter() {
  ActiveRichEdit = DBRichGodsAnswer;
  for (TDBRichEdit* edit : {DBRichPrayerItem, DBRichMyThoughts, DBMemo1}) {
    if (edit->hasFocus()) {
      ActiveRichEdit = edit;
      break;
    }
  }
  // The format buttons and the size box act on ActiveRichEdit at each use;
  // they show its state from now on.
  DBRichEditSelectionChange();
}

void TFormMain::DBRichEditSelectionChange() {
  if (!FontComboBox1 || !ColorComboBox3 || !OrckaFontSize1) return;
  UpdatingFormatControls = true;
  const TSelectionFormat format = SelectionFormat(ActiveEditor(*this));
  FontComboBox1->setCurrentFont(QFont(format.FontName));
  ColorComboBox3->setCurrentIndex(ComboIndexOf(*ColorComboBox3, format.Color));
  if (format.PointSize > 0) OrckaFontSize1->setCurrentText(QString::number(format.PointSize));
  richcontrolsrefresh();
  if (StatusPanels[spFont]) StatusPanels[spFont]->setText(UsedFontFamily(ActiveEditor(*this)));
  if (ColorComboBox3->currentText().isEmpty() && ColorComboBox3->currentIndex() < 0)
    ColorComboBox3->setCurrentIndex(ComboIndexOf(*ColorComboBox3, Qt::black));
  UpdatingFormatControls = false;
}

void TFormMain::richcontrolsrefresh() {
  if (!BoldButton1) return;
  const TSelectionFormat format = SelectionFormat(ActiveEditor(*this));
  SetButtonDown(BoldButton1, format.Bold);
  SetButtonDown(ItalicButton1, format.Italic);
  SetButtonDown(UnderlineButton1, format.Underline);
  SetButtonDown(BulletButton1, format.Bullet);
  SetButtonDown(AlignLeftButton1, format.Alignment == Qt::AlignLeft);
  SetButtonDown(AlignCenterButton1, format.Alignment == Qt::AlignHCenter);
}

void TFormMain::FontComboBox1Change() {
  // Only a change the user makes edits the item: the box also follows every
  // selection and move of the journal.
  if (UpdatingFormatControls) return;
  if (EditJournal(*this)) SetSelectionFontName(ActiveEditor(*this), FontComboBox1->currentFont().family());
}

void TFormMain::ColorComboBox3Change() {
  ColorComboBox3->setFixedHeight(30);
  if (UpdatingFormatControls) return;
  if (EditJournal(*this)) SetCurrentTextColor(ActiveEditor(*this), ComboColor(*ColorComboBox3));
}

void TFormMain::Bold1Click() { BoldButton1->click(); }
void TFormMain::Italic1Click() { ItalicButton1->click(); }
void TFormMain::Underline1Click() { UnderlineButton1->click(); }

void TFormMain::AlignLeftButton1Click() {
  AlignLeftButton1->setChecked(true);
  AlignCenterButton1->setChecked(false);
  if (EditJournal(*this)) SetParagraphAlignment(ActiveEditor(*this), Qt::AlignLeft);
}

void TFormMain::AlignCenterButton1Click() {
  AlignCenterButton1->setChecked(true);
  AlignLeftButton1->setChecked(false);
  if (EditJournal(*this)) SetParagraphAlignment(ActiveEditor(*this), Qt::AlignHCenter);
}

// ---- keys ----

void TFormMain::FormMainKeyDown(QKeyEvent* event) {
  const bool shifted = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (event->key() == Qt::Key_Insert && !shifted) {
    InsertMode = !InsertMode;
    StatusPanels[spInsert]->setText(InsertModeText(InsertMode));
  } else if (event->key() == Qt::Key_NumLock || event->key() == Qt::Key_CapsLock) {
    DisplayKeyState();
  }
}

void TFormMain::FormKeyPress(QKeyEvent* event) {
  const QString text = event->text();
  if (text.isEmpty() || text[0] == QChar(8) || text[0] == QLatin1Char('%')) return;
  if (!InsertMode) SelectCharacterToOverwrite(ActiveEditor(*this));
}

void TFormMain::TimerKeyStatusTimer() { DisplayKeyState(); }

void TFormMain::DisplayKeyState() {
  TDBRichEdit& edit = ActiveEditor(*this);
  StatusPanels[spFont]->setText(UsedFontFamily(edit));
  StatusPanels[spCaps]->setText(CapsLockText(KeyLocks().CapsLock()));
  StatusPanels[spNum]->setText(NumLockText(KeyLocks().NumLock()));
  StatusPanels[spInsert]->setText(InsertModeText(InsertMode));
  edit.update();
}

void TFormMain::DBRichPrayerItemKeyUp() {
  const TDataSetState state = dm_.TablePrayers.State();
  if (state == dsEdit) UpdateGrid();
  checkRecCount();
}

void TFormMain::ControlKeyUp() { checkRecCount(); }

// ---- date stamp, clipboard, undo, list text ----

void TFormMain::InsertdateMenu1Click() {
  if (!EditJournal(*this)) return;
  ReplaceSelection(ActiveEditor(*this), DateStamp(QDateTime::currentDateTime()));
}

void TFormMain::Cut1Click() {
  if (!EditJournal(*this)) return;
  ActiveEditor(*this).cut();
  if (ActiveRichEdit == DBRichPrayerItem) UpdateGrid();
}

void TFormMain::Copy1Click() {
  EditJournal(*this);
  ActiveEditor(*this).copy();
}

void TFormMain::Paste1Click() {
  if (!EditJournal(*this)) return;
  ActiveEditor(*this).paste();
  if (ActiveRichEdit == DBRichPrayerItem) UpdateGrid();
}

void TFormMain::Undo1Click() {
  TDBRichEdit& edit = ActiveEditor(*this);
  // An undone change is a change of the item: it must reach the field.
  if (edit.document()->isUndoAvailable() && !EditJournal(*this)) return;
  edit.undo();
  if (ActiveRichEdit == DBRichPrayerItem) UpdateGrid();
}

void TFormMain::UpdateGrid() {
  QApplication::processEvents();
  UpdateListText(ActiveEditor(*this));
}

void TFormMain::UpdateListText(TDBRichEdit& edit) {
  if (!EditJournal(*this, edit)) return;
  const std::string text = Utf8ToCp1252(LeadingPlainText(edit, 254).toStdString());
  // A key past the list text's end (or one that changed nothing there)
  // leaves the field as it is: no control is told of a change, the list
  // does not paint its row again.
  TField* field = dm_.TablePrayers.FieldByName(ListFieldOf(*this, &edit));
  if (field->AsString() != text) field->SetAsString(text);
}

// ---- spelling ----

void TFormMain::SpellCheckMenuClick() {
  if (!CheckJournalOpen()) return;
  if (!AddictSpell31) {
    MessageDlg(QString::fromStdString(SpellingError), mtError, mbOK, this);
    return;
  }
  if (!spell_prompt_ && !spell_dialog_) spell_dialog_ = std::make_unique<TSpellCheckDialog>(this);
  TSpellCheckPrompt& prompt = spell_prompt_ ? *spell_prompt_ : *spell_dialog_;
  for (TDBRichEdit* edit : {DBRichPrayerItem, DBRichGodsAnswer, DBMemo1, DBRichMyThoughts}) {
    const QString before = edit->toPlainText();
    const bool completed = CheckSpelling(*edit, *AddictSpell31, prompt, [this, edit] { return EditJournal(*this, *edit); });
    // The list shows the request as corrected, as it does after typing.
    if (edit == DBRichPrayerItem && edit->toPlainText() != before) UpdateListText(*edit);
    AddictSpell31CompleteCheck();
    EditJournal(*this, *edit);
    if (!completed) return;
  }
  MessageDlg("The spell check for this prayer request is complete.", mtInformation, mbOK, this);
}

void TFormMain::AddictSpell31CompleteCheck() {
  TvyrMemTable& table = dm_.TablePrayers;
  if (table.State() == dsEdit || table.State() == dsInsert) table.Post();
}

// ---- Find and Find Again ----

void TFormMain::Find1Click(bool again) {
  if (!CheckJournalOpen()) return;
  if (!isVisible()) return;
  PostPendingEdit();
  TvyrMemTable& table = dm_.TablePrayers;
  TFindResult result;
  TDBRichEdit& before = ActiveEditor(*this);
  const int tag = TagOf(*this, &before);
  // Positions, not a cursor: the editors reload when the controls are
  // attached again, which moves every cursor of their documents.
  const int old_anchor = before.textCursor().anchor();
  const int old_position = before.textCursor().position();
  {
    ControlsDetached detached(table);
    FindDialogCreated = true;
    TFindRequest request;
    request.Again = again;
    request.FindRecNo = table.RecNo();
    request.FindField = FindFieldOfTag(tag);
    request.FindStartPos = std::max(old_anchor, old_position);
    if (links_) result = links_->RunFind(request);
  }
  if (again && result.NoSearchText) {
    MessageDlg("You must use \"Find\" (Ctrl F) before \"Find Again\".", mtInformation, mbOK, this);
    return;
  }
  if (!result.FindFound) {
    TDBRichEdit* edit = EditorOfTag(*this, tag);
    ActiveRichEdit = edit;
    edit->setFocus();
    QTextCursor back(edit->document());
    const int last = edit->document()->characterCount() - 1;
    back.setPosition(std::min(old_anchor, last));
    back.setPosition(std::min(old_position, last), QTextCursor::KeepAnchor);
    edit->setTextCursor(back);
    return;
  }
  TDBRichEdit* edit = EditorOfFoundField(*this, result.FoundField);
  ActiveRichEdit = edit;
  edit->setFocus();
  QApplication::processEvents();
  const int last = edit->document()->characterCount() - 1;
  QTextCursor found(edit->document());
  found.setPosition(std::clamp(result.FoundPos, 0, last));
  found.setPosition(std::clamp(result.FoundPos + result.FoundLength, 0, last), QTextCursor::KeepAnchor);
  edit->setTextCursor(found);
}

// ---- commands that open other windows ----

void TFormMain::PrintMenuItem1Click() {
  if (!CheckJournalOpen()) return;
  LeaveJournal();
  const QString today =
      QLocale::c().toString(QDate::currentDate(), QString::fromLatin1(DefaultShortDateFormat.data(),
                                                                      static_cast<int>(DefaultShortDateFormat.size())));
  const QString title = QString::fromStdString(Cp1252ToUtf8(dm_.CurrentUser)) + "'s Prayer List for " + today;
  if (links_) links_->ShowSetupReport(title);
}

void TFormMain::PrinterSetupMenuItem1Click() {
  if (links_) links_->ShowPrinterSetup();
}

void TFormMain::Contents1Click() { HelpViewer().ShowTopic(6, THelpWindow::Normal); }

void TFormMain::ButtonNewRequestMouseDown() { HelpViewer().ShowTopic(17, THelpWindow::Normal); }

void TFormMain::BitBtnToDoListClick() {
  LeaveJournal();
  if (links_) links_->ShowTodoList(GridRowColor1(), GridRowColor2(), GridHighlightColor());
}

void TFormMain::Button2Click() {
  if (!CheckJournalOpen()) return;
  LeaveJournal();
  if (links_) links_->ShowVerseLibrary();
}

void TFormMain::PracticeVerseBtnClick() {
  if (!CheckJournalOpen()) return;
  LeaveJournal();
  // The main window's panels carry the picture the settings name.
  const bool picture = ReadIniString("PANELS", "PICTURE", "none") != "none";
  if (links_) links_->ShowDrill(DBMemo1->toPlainText(), picture ? MegaPanel5->Picture() : QPixmap(), PanelColor);
}

void TFormMain::ButtonRemoveVerseClick() {
  if (MessageDlg("Do you want to delete the verse?", mtConfirmation, mbYes | mbNo, this) == mrNo) return;
  if (!EditJournal(*this)) return;
  dm_.TablePrayers.FieldByName("VERSES")->SetAsString("");
  dm_.TablePrayers.Post();
  PracticeVerseBtn->setEnabled(false);
  ButtonRemoveVerse->setEnabled(false);
}

void TFormMain::Backup1Click() {
  LeaveJournal();
  if (!links_) return;
  if (links_->ShowBackupDialog().FilesRestored) links_->FilesRestored();
}

void TFormMain::About1Click() {
  if (links_) links_->ShowAbout();
}

// ---- layout ----

void TFormMain::FormResize() {
  const int w = BandBar->width();
  const int m = w / 75;
  const int g = w <= 700 ? 2 : w <= 900 ? 10 : 20;

  // Band bar: "New Prayer" at g, the archive button g + 83 further, the
  // navigator 81 + g after that. The bar's row keeps them there: the two
  // buttons are 83 and 81 wide and the row's margin and gaps are g.
  ButtonNewRequest->setFixedWidth(83);
  ButtonMoveToArchives->setFixedWidth(81);
  if (QLayout* bar = BandBar->layout()) {
    const QMargins margins = bar->contentsMargins();
    bar->setContentsMargins(g, margins.top(), margins.right(), margins.bottom());
    bar->setSpacing(g);
    bar->setGeometry(BandBar->rect());
  } else {
    ButtonNewRequest->move(g, ButtonNewRequest->y());
    ButtonMoveToArchives->move(ButtonNewRequest->x() + g + 83, ButtonMoveToArchives->y());
    KNGDBNavigator1->move(ButtonMoveToArchives->x() + 81 + g, KNGDBNavigator1->y());
  }

  UpdateMinimumSizes();

  // Labels stand above their controls by their own height, so that no
  // caption runs into the box under it whatever the font.
  const int lh = LabelDateLastPrayed->sizeHint().height();
  {  // Centre panel.
    const int p = MegaPanel5->width();
    const int h = MegaPanel5->height();
    const int left = m;
    LabelDateLastPrayed->move(left, 40);
    dbDateEditLastPrayed->move(left, LabelDateLastPrayed->y() + lh);
    RxDBLookupCombo2->move(p - (RxDBLookupCombo2->width() + m), dbDateEditLastPrayed->y());
    LabelPrayerFrequency->move(RxDBLookupCombo2->x(), 40);
    const int buttons_top = h - m - 29;
    LastCatButton->move(left, buttons_top);
    NextCatButton->move(p - (NextCatButton->width() + m), buttons_top);
    PrayedTodayBtn->move((p - PrayedTodayBtn->width()) / 2, buttons_top);
    RxDbLookupComboLordsPrayer->setGeometry(left, buttons_top - m + 1 - RxDbLookupComboLordsPrayer->height(),
                                            p - 2 * m, RxDbLookupComboLordsPrayer->height());
    LabelPrayerItemCategory->move(left, RxDbLookupComboLordsPrayer->y() - lh);
    const int top = dbDateEditLastPrayed->geometry().bottom() + 2;
    DBRichPrayerItem->setGeometry(left, top, p - 2 * m, LabelPrayerItemCategory->y() - 2 - top);
    // The category caption fills the row after its title, inside the panel.
    const int captionLeft = LabelPrayerItemsFor->geometry().right() + 8;
    RxLabelPrayerCategory->setGeometry(captionLeft, 2, std::max(0, p - captionLeft - m), 30);
    FitCategoryCaption();
  }
  {  // Bottom panel.
    const int p = MegaPanel9->width();
    const int h = MegaPanel9->height();
    const int left = 2 * m + BitBtnToDoList->width();
    DBRichMyThoughts->setGeometry(left, 24, p - left - m, h - 24 - m);
    BitBtnToDoList->move(m, (DBRichMyThoughts->y() - 14) + DBRichMyThoughts->height() / 2);
  }
  {  // Right panel.
    const int p = MegaPanel8->width();
    const int h = MegaPanel8->height();
    const int verse_height = h > 150 ? h / 3 : 50;
    DBMemo1->setGeometry(m, h - m - verse_height, p - 2 * m, verse_height);
    Button2->move(m, DBMemo1->y() - Button2->height() - 2);
    PracticeVerseBtn->move(p - (PracticeVerseBtn->width() + m), Button2->y());
    ButtonRemoveVerse->move(PracticeVerseBtn->x() - ButtonRemoveVerse->width() - 2, Button2->y());
    LabelAttachedVerse->move(Button2->geometry().right() + 6,
                             Button2->y() + (Button2->height() - LabelAttachedVerse->height()) / 2);
    DBRichGodsAnswer->setGeometry(m, 26, p - 2 * m, Button2->y() - m - 26);
  }
  dbDateEditLastPrayed->hide();
  dbDateEditLastPrayed->show();
}

// Each panel is at least as large as its controls need at their own sizes
// with three lines in every editor; the splitters and the window then stop
// there, so controls never overlap and editors never collapse.
void TFormMain::UpdateMinimumSizes() {
  const int w = BandBar->width();
  const int m = std::max(w / 75, 8);
  const int lines = 3 * DBRichPrayerItem->fontMetrics().lineSpacing() + 2 * DBRichPrayerItem->frameWidth() + 8;
  const int lh = LabelDateLastPrayed->sizeHint().height();
  GridPanel->setMinimumHeight(std::max(90, BandBar->sizeHint().height() + 60));
  // Centre: the title row, the date row, the request, the category and the
  // button row; as wide as its three buttons or its top row.
  const int centreHeight = 40 + lh + dbDateEditLastPrayed->height() + 2 + lines + 2 + lh +
                           RxDbLookupComboLordsPrayer->height() + m - 1 + 29 + m;
  const int buttonsWidth = LastCatButton->width() + PrayedTodayBtn->width() + NextCatButton->width() + 2 * m + 16;
  const int topRowWidth = dbDateEditLastPrayed->width() + RxDBLookupCombo2->width() + 2 * m + 16;
  MegaPanel5->setMinimumSize(std::max({345, buttonsWidth, topRowWidth}), std::max(160, centreHeight));
  // Right: the answers, the verse buttons with their caption, the verse.
  const int verseRow = Button2->width() + 6 + LabelAttachedVerse->sizeHint().width() + 6 +
                       ButtonRemoveVerse->width() + 2 + PracticeVerseBtn->width() + 2 * m;
  MegaPanel8->setMinimumSize(std::max(280, verseRow), 26 + lines + m + Button2->height() + 2 + 50 + m);
  // Bottom: the to-do button beside three lines of thoughts.
  MegaPanel9->setMinimumHeight(std::max(90, 24 + lines + m));
}

}  // namespace orisonary
