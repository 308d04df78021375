#include "app/forms/FormAddRequest.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QScreen>

#include "app/data/Application.h"
#include "app/data/DataModule.h"
#include "controls/HelpViewer.h"
#include "controls/DbLookupCombo.h"
#include "controls/FieldDataLink.h"
#include "controls/MessageBoxes.h"
#include "controls/RtfPlainText.h"
#include "controls/X11Desktop.h"
#include "platform/DateTime.h"

namespace orisonary {

namespace {

constexpr int kHelpContext = 6;

// REQUST_TXT, the list's short form of a request, holds its first 100 characters.
constexpr size_t kShortRequestLength = 100;

// The data-aware controls of a data set stay detached while the object lives.
class TControlsDetached {
 public:
  explicit TControlsDetached(TDataSet& dataSet) : data_set_(dataSet) { data_set_.DisableControls(); }
  ~TControlsDetached() { data_set_.EnableControls(); }
  TControlsDetached(const TControlsDetached&) = delete;
  TControlsDetached& operator=(const TControlsDetached&) = delete;

 private:
  TDataSet& data_set_;
};

QLabel* AddLabel(QGridLayout* grid, const QString& text, QWidget* buddy, int row, int column) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  grid->addWidget(label, row, column);
  return label;
}

}  // namespace

TFormAddRequest::TFormAddRequest(TDataModule1& dataModule, TAddRequestHooks& hooks, QWidget* parent)
    : QDialog(parent), dm_(dataModule), hooks_(hooks) {
  setObjectName("FormAddRequest");
  setWindowTitle("Add Request");
  setProperty("HelpContext", kHelpContext);
  // A fixed frame whose title bar offers no close box: the dialog ends
  // through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint);
  setFixedSize(622, 447);
  BuildControls();
}

TFormAddRequest::~TFormAddRequest() {
  // Never leave a half-made record behind in the journal.
  if (inserted_ && dm_.TablePrayers.State() == dsInsert) dm_.TablePrayers.Cancel();
}

void TFormAddRequest::BuildControls() {
  auto* outer = new QGridLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  panel_ = new QFrame(this);
  panel_->setObjectName("MegaPanel1");
  panel_->setFrameShape(QFrame::Panel);
  panel_->setFrameShadow(QFrame::Raised);
  panel_->setToolTip("The \"Create Request\" Button will\nactivate only if all fields are entered.");
  panel_->installEventFilter(this);
  outer->addWidget(panel_, 0, 0);

  auto* grid = new QGridLayout(panel_);
  rich_ = new QTextEdit(panel_);
  rich_->setObjectName("RichAddPrayerRequest");
  rich_->setToolTip("Type your prayer here.");
  rich_->setAcceptRichText(false);
  // A request holds no tabs: Tab goes on to "Prayer Frequency", as in the
  // main window's editors.
  rich_->setTabChangesFocus(true);
  rich_->installEventFilter(this);
  AddLabel(grid, "Prayer Item", rich_, 0, 0);
  grid->addWidget(rich_, 1, 0, 1, 2);

  frequency_ = new TDBLookupComboBox(panel_);
  frequency_->setObjectName("RxDBComboFrequency");
  frequency_->setToolTip("Click to pick how often to pray this prayer.");
  frequency_->SetItems({"Always", "Daily", "Weekly", "Monthly", "Yearly"});
  frequency_->setMaxVisibleItems(5);
  frequency_->DataLink().SetDataSource(&dm_.DataSourcePrayers);
  frequency_->DataLink().SetFieldName("FREQUENCY");
  AddLabel(grid, "Prayer Frequency", frequency_, 2, 0);
  grid->addWidget(frequency_, 3, 0);

  category_ = new TDBLookupComboBox(panel_);
  category_->setObjectName("RxDbComboLordsPrayer");
  category_->setToolTip("Choose the category that fits best.");
  category_->SetShowEmptyItem(true, clYellow);
  category_->setMaxVisibleItems(8);
  category_->SetListSource(&dm_.DataSourcePrayerCat);
  category_->SetKeyField("MY_ORDER");
  category_->DataLink().SetDataSource(&dm_.DataSourcePrayers);
  category_->DataLink().SetFieldName("LORDS_ORD");
  AddLabel(grid, "Lord's Prayer Category", category_, 2, 1);
  grid->addWidget(category_, 3, 1);

  post_ = new QPushButton("Create Request", panel_);
  post_->setObjectName("ButtonPostNewRequest");
  post_->setToolTip("Click to save the new prayer.");
  post_->setDefault(true);
  post_->setEnabled(false);
  post_->setFocusPolicy(Qt::NoFocus);
  cancel_ = new QPushButton("Cancel New Request", panel_);
  cancel_->setObjectName("ButtonCancelRequest");
  cancel_->setToolTip("Exit form without saving the prayer.");
  grid->addWidget(post_, 4, 0);
  grid->addWidget(cancel_, 4, 1);

  connect(rich_, &QTextEdit::textChanged, this, &TFormAddRequest::ActivateButtonIfReady);
  for (TDBLookupComboBox* box : {frequency_, category_})
    connect(box, &QComboBox::currentIndexChanged, this, &TFormAddRequest::ActivateButtonIfReady);
  connect(post_, &QPushButton::clicked, this, &TFormAddRequest::ButtonPostNewRequestClick);
  connect(cancel_, &QPushButton::clicked, this, &TFormAddRequest::ButtonCancelRequestClick);
}

// Before the window is mapped: it opens in the middle of its screen, at
// the same place every time, wherever it was left or moved to. The client
// area is what is centred: the frame a window manager adds is not known
// before the first map, and one rule for every opening keeps the place.
void TFormAddRequest::CentreOnScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area(QPoint(), size());
  area.moveCenter(screen->availableGeometry().center());
  setGeometry(area);
}

void TFormAddRequest::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CentreOnScreen();
    OfferMovingOnly(*this);
  }
  QDialog::showEvent(event);
  // The activation steps run when the dialog is shown, not at every window
  // activation: a message box or spelling dialog closing over it must not
  // insert a second record over the pending one.
  if (!event->spontaneous()) FormActivate();
}

void TFormAddRequest::FormActivate() {
  TvyrMemTable& table = dm_.TablePrayers;
  if (table.ControlsDisabled()) table.EnableControls();  // the main window detached them
  table.Insert();
  inserted_ = true;
  category_->SetListField(hooks_.LordsPrayerVersion());
  post_->setEnabled(false);
  post_->setFocusPolicy(Qt::NoFocus);
  rich_->setPlainText(FromTodo ? TodoRequestText : QString());
  rich_->setFocus();
}

void TFormAddRequest::ActivateButtonIfReady() {
  if (post_->isEnabled()) return;
  if (frequency_->currentText().isEmpty() || category_->currentText().isEmpty() ||
      rich_->toPlainText().isEmpty())
    return;
  post_->setEnabled(true);
  post_->setFocusPolicy(Qt::StrongFocus);
}

std::string TFormAddRequest::StoredRequestText(const QString& editorText) {
  QString text = editorText;
  text.replace('\n', "\r\n");
  return TextToField(text);
}

void TFormAddRequest::ButtonPostNewRequestClick() {
  TvyrMemTable& table = dm_.TablePrayers;
  try {
    TControlsDetached detached(table);
    const std::string request = StoredRequestText(DocumentPlainText(*rich_->document()));
    table.FieldByName("REQUEST")->SetAsString(request);
    table.FieldByName("REQUST_TXT")->SetAsString(request.substr(0, kShortRequestLength));
    table.FieldByName("ARCHIVE")->SetAsBoolean(false);
    table.FieldByName("DATE_ENTER")->SetAsDateTime(Date());
    // Never prayed: empty, the form a zero date takes whenever the journal
    // is read back, so that the item's stored bytes stay as they are each
    // time the journal is written again.
    table.FieldByName("DATE_LAST")->Clear();
    table.FieldByName("USER_NAME")->SetAsString(dm_.CurrentUser);
    table.Post();
    inserted_ = false;
  } catch (const std::exception& e) {
    // The record stays pending: the user may try again or cancel it.
    Application().HandleException(e, this);
    return;
  }
  FromTodo = false;
  if (MessageDlg("Create another request?", mtConfirmation, mbYes | mbNo, this) == mrYes)
    FormActivate();
  else
    CloseDialog();
}

void TFormAddRequest::ButtonCancelRequestClick() {
  if (inserted_) dm_.TablePrayers.Cancel();
  inserted_ = false;
  CloseDialog();
}

void TFormAddRequest::reject() { ButtonCancelRequestClick(); }

void TFormAddRequest::closeEvent(QCloseEvent* event) {
  event->ignore();
  ButtonCancelRequestClick();
}

void TFormAddRequest::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    HelpViewer().ShowTopic(kHelpContext, THelpWindow::Normal);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFormAddRequest::CloseDialog() {
  QDialog::done(QDialog::Accepted);
  FormClose();
}

void TFormAddRequest::FormClose() {
  if (FromTodo) setWindowFlag(Qt::WindowStaysOnTopHint, false);
  hooks_.ShowMainWindow();
  hooks_.CheckForEmptyDataset();
  FromTodo = false;
}

bool TFormAddRequest::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::MouseButtonPress) {
    ActivateButtonIfReady();
  } else if (watched == rich_ && event->type() == QEvent::KeyPress) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (RichAddPrayerRequestKeyDown(key)) return true;
    RichAddPrayerRequestKeyPress(key);
  }
  return QDialog::eventFilter(watched, event);
}

bool TFormAddRequest::RichAddPrayerRequestKeyDown(const QKeyEvent& key) {
  const auto modifiers = key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (key.key() != Qt::Key_Insert || modifiers != Qt::NoModifier) return false;
  hooks_.SetInsertMode(!hooks_.InsertMode());
  return true;
}

// Overwrite mode: the typed character replaces the one after the caret.
// Backspace and the percent sign never overwrite; neither do keys that type
// nothing (Delete, Escape and Ctrl combinations give control characters).
void TFormAddRequest::RichAddPrayerRequestKeyPress(const QKeyEvent& key) {
  const QString text = key.text();
  if (text.isEmpty() || hooks_.InsertMode()) return;
  const QChar ch = text.front();
  const bool types = ch == '\r' || ch.unicode() >= 0x20;
  if (!types || ch == '%' || key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete) return;
  QTextCursor cursor = rich_->textCursor();
  if (cursor.hasSelection()) return;
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  rich_->setTextCursor(cursor);
}

}  // namespace orisonary
