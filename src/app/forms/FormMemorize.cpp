/*
 * Runs a word-by-word memorisation drill over a verse kept in a shared TMemorizeState. The
 * constructor builds a read-only text box, a three-button bar and a status bar, and filters the
 * box's keys and the reveal button's focus changes. Each time the window is activated, the box is
 * emptied and RemainingText is reset to the trimmed verse. Each reveal then cuts one word off
 * RemainingText through the free GetTheNextWord and appends it to the box. RunFormMemorize
 * creates, styles, fills and runs one window, which deletes itself on close.
 */
#include "app/forms/FormMemorize.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "controls/QtColors.h"

namespace orisonary {

namespace {

// Top margin of the text box, in pixels; FormActivate also leaves the same gap below it before the
// button bar.
constexpr int kRichEditTop = 40;
constexpr int kHelpContextDrill = 50;

// autoFillBackground is needed, or the frame would not paint its Window brush; a pixmap brush
// tiles the picture across the frame.
void SetBackground(QWidget& widget, const QBrush& brush) {
  QPalette palette = widget.palette();
  palette.setBrush(QPalette::Window, brush);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

}  // namespace

TFormMemorize::TFormMemorize(TMemorizeHooks& hooks, TMemorizeState& state, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      hooks_(hooks),
      state_(state) {
  setObjectName("FormMemorize");
  setWindowTitle("Memorize Verse");
  setToolTip("Push the space bar\nto see the next word.");

  MegaPanel1 = new QFrame(this);
  MegaPanel1->setObjectName("MegaPanel1");
  MegaPanel1->setMinimumSize(520, 420);
  MegaPanel1->setProperty("HelpContext", kHelpContextDrill);

  // Read-only, so keys in the box only reveal words through the event filter and never change the
  // text.
  RichEdit1 = new QTextEdit(MegaPanel1);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setReadOnly(true);
  RichEdit1->setProperty("HelpContext", kHelpContextDrill);
  RichEdit1->setGeometry(0, kRichEditTop, 500, 350);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setFocusPolicy(Qt::ClickFocus);  // not reachable by Tab
  RichEdit1->setToolTip("Push the space bar\nor a number key to\nreveal words.");
  QFont font("Arial");
  font.setPixelSize(19);
  RichEdit1->setFont(font);
  RichEdit1->installEventFilter(this);

  Panel1 = new QFrame(MegaPanel1);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedSize(346, 41);
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(4, 4, 4, 4);
  BitBtnShowWord = new QPushButton("Show Next Word", Panel1);
  BitBtnShowWord->setObjectName("BitBtnShowWord");
  // Default button, so Enter anywhere except in the box, which eats Enter, reveals a word.
  BitBtnShowWord->setDefault(true);
  BitBtnShowWord->setToolTip("Click here or \npush the space bar\nto see the next word.");
  // Filtered for focus in and out, which switch the status bar text.
  BitBtnShowWord->installEventFilter(this);
  BitBtn1 = new QPushButton("Start Again", Panel1);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setToolTip("Clear and restart.");
  BitBtn2 = new QPushButton("Close", Panel1);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setToolTip("Exit Memorize Verse");
  for (QPushButton* b : {BitBtnShowWord, BitBtn1, BitBtn2}) buttons->addWidget(b);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->showMessage(kMemorizeStartStatus);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(MegaPanel1, 1);
  layout->addWidget(StatusBar1);

  connect(BitBtnShowWord, &QPushButton::clicked, this, [this] { BitBtnShowWordClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TFormMemorize::SetPanelPicture(const QPixmap& picture) { SetBackground(*MegaPanel1, QBrush(picture)); }

void TFormMemorize::SetPanelColor(TColor color) { SetBackground(*MegaPanel1, QBrush(ToQColor(color))); }

// Positions are centred horizontally on the panel's current width. With a 520-wide panel, the box
// goes to x 10 and the 346-wide bar to x 87. The bar's top is 350 + 2 × 40 = 430, leaving a
// 40-pixel gap under the box.
void TFormMemorize::FormActivate() {
  const int panelWidth = MegaPanel1->width();
  RichEdit1->move((panelWidth - RichEdit1->width()) / 2, RichEdit1->y());
  Panel1->move((panelWidth - Panel1->width()) / 2, RichEdit1->height() + 2 * RichEdit1->y());
  RichEdit1->clear();
  state_.VerseText = TrimVerse(state_.VerseText);
  RestartFrom(state_.VerseText);
}

// Re-enables the reveal button, which GetTheNextWord may have disabled, and focuses it so that
// Space and Enter reveal words again.
void TFormMemorize::RestartFrom(const QString& verse) {
  state_.RemainingText = verse;
  BitBtnShowWord->setEnabled(true);
  BitBtnShowWord->setFocus();
}

// moreWords is preset to true, so the button is disabled only when the drill function clears it.
QString TFormMemorize::GetTheNextWord(const QString& s, const QString& delimiter) {
  bool moreWords = true;
  QString word = orisonary::GetTheNextWord(state_, s, delimiter, moreWords);
  if (!moreWords) BitBtnShowWord->setEnabled(false);
  return word;
}

// Always appends at the end of the text, wherever the user clicked in the box; setting the cursor
// back scrolls the box to the new word.
void TFormMemorize::BitBtnShowWordClick() {
  QTextCursor cursor = RichEdit1->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(GetTheNextWord(state_.RemainingText, " "));
  RichEdit1->setTextCursor(cursor);
}

void TFormMemorize::BitBtnShowWordEnter() { StatusBar1->showMessage(kMemorizeButtonStatus); }

void TFormMemorize::BitBtnShowWordExit() { StatusBar1->clearMessage(); }

// VerseText keeps the editor's untrimmed text, while the drill restarts from a trimmed copy.
void TFormMemorize::BitBtn1Click() {
  state_.VerseText = hooks_.VerseEditorText();
  RichEdit1->clear();
  RestartFrom(TrimVerse(state_.VerseText));
}

void TFormMemorize::BitBtn2Click() { close(); }

bool TFormMemorize::FormKeyPress(QChar key) {
  // A digit stays in RepeatCount, so later spaces reveal that many words. After pressing 3, each
  // space reveals three; 0 is not taken and returns false.
  if (key >= QChar('1') && key <= QChar('9')) {
    state_.RepeatCount = key.digitValue();
  } else if (key != QChar(' ')) {
    return false;
  }
  // Also when "Show Next Word" is off already: the box reveals on.
  for (int i = 0; i < state_.RepeatCount; ++i) BitBtnShowWordClick();
  return true;
}

// Runs FormActivate on every activation, so switching to another window and back empties the box
// and restarts the verse.
void TFormMemorize::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

bool TFormMemorize::eventFilter(QObject* watched, QEvent* event) {
  if (watched == RichEdit1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter in the box is no press of the default button.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
    // Keys that FormKeyPress does not use fall through to the default handling below.
    if (key->text().size() == 1 && FormKeyPress(key->text()[0])) return true;
  } else if (watched == BitBtnShowWord && event->type() == QEvent::FocusIn) {
    BitBtnShowWordEnter();
  } else if (watched == BitBtnShowWord && event->type() == QEvent::FocusOut) {
    BitBtnShowWordExit();
  }
  return QDialog::eventFilter(watched, event);
}

void RunFormMemorize(TMemorizeHooks& hooks, const QString& verse, const QPixmap& picture, TColor color,
                     QWidget* parent) {
  // The window is deleted on close, so it must not be touched after exec returns.
  auto* form = new TFormMemorize(hooks, MemorizeState(), parent);
  form->setAttribute(Qt::WA_DeleteOnClose);
  // A null picture falls back to the plain colour.
  if (!picture.isNull()) {
    form->SetPanelPicture(picture);
  } else {
    form->SetPanelColor(color);
  }
  form->SetVerseText(verse);
  form->setWindowState(Qt::WindowMaximized);
  form->exec();
}

}  // namespace orisonary
