// TFormMemorize: the memorisation drill. It starts with an empty box and
// reveals the verse attached to the current prayer item one word at a time
// ("Show Next Word", Enter or the space bar on that button), or several at a
// time (the space bar and the digit keys in the box); "Start Again" takes the
// verse from the main window's verse editor anew and starts over. The
// reveal itself lives in MemorizeDrill.h.
//
// The main window creates the window for each drill, gives its panel the
// current appearance (SetPanelPicture or SetPanelColor), sets the verse
// (SetVerseText) and shows it modally (RunFormMemorize); the window frees
// itself when it closes.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

#include "app/data/MemorizeDrill.h"
#include "platform/Colors.h"

class QFrame;
class QPushButton;
class QStatusBar;
class QTextEdit;

namespace orisonary {

// What the drill asks of the main window.
class TMemorizeHooks {
 public:
  virtual ~TMemorizeHooks() = default;
  // The plain text of the verse editor DBMemo1 (VERSES of the current item).
  virtual QString VerseEditorText() = 0;
};

// The status bar's first text.
inline constexpr const char* kMemorizeStartStatus =
    "Reveal a word by clicking the \"Show Next Word\" button or by pushing the space bar. Number keys will "
    "reveal that number of words.";
// The status bar's text while "Show Next Word" has the focus.
inline constexpr const char* kMemorizeButtonStatus =
    "Reveal the verse word by word by clicking the \"Show Next Word\" button or by pushing the enter key.";

class TFormMemorize : public QDialog {
  Q_OBJECT
 public:
  // State is the drill state of this run (MemorizeState() in the program).
  TFormMemorize(TMemorizeHooks& hooks, TMemorizeState& state, QWidget* parent = nullptr);
  TFormMemorize(const TFormMemorize&) = delete;
  TFormMemorize& operator=(const TFormMemorize&) = delete;

  void SetVerseText(const QString& text) { state_.VerseText = text; }
  void SetPanelPicture(const QPixmap& picture);
  void SetPanelColor(TColor color);

  // ---- handlers ----
  // Every time the window becomes active: centres the box and the button
  // bar, empties the box and starts the verse from its first word.
  void FormActivate();
  void BitBtnShowWordClick();
  void BitBtnShowWordEnter();
  void BitBtnShowWordExit();
  void BitBtn1Click();  // Start Again
  void BitBtn2Click();  // Close
  // A key typed in RichEdit1: the space bar reveals RepeatCount words, a
  // digit 1 to 9 becomes RepeatCount and reveals that many. True when the
  // key was used.
  bool FormKeyPress(QChar key);
  // Cuts the next word off S (MemorizeDrill.h) and disables "Show Next
  // Word" when no further word follows.
  QString GetTheNextWord(const QString& s, const QString& delimiter);

  // ---- components ----
  QFrame* MegaPanel1 = nullptr;
  QTextEdit* RichEdit1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* BitBtnShowWord = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Start Again"
  QPushButton* BitBtn2 = nullptr;  // "Close"
  QStatusBar* StatusBar1 = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RestartFrom(const QString& verse);

  TMemorizeHooks& hooks_;
  TMemorizeState& state_;
};

// Creates a drill on Verse, with Picture on its panel when it is not null
// and Color otherwise, and shows it modally; it frees itself when closed.
void RunFormMemorize(TMemorizeHooks& hooks, const QString& verse, const QPixmap& picture, TColor color,
                     QWidget* parent = nullptr);

}  // namespace orisonary
