// Spelling of a rich edit: the check that walks its words one by one and
// asks the user about each doubtful one (the check dialog, or a scripted
// prompt in tests), and live spelling, which underlines doubtful words and
// repeated words in red while the user types, offers suggestions and the
// other spelling commands on the editor's pop-up menu, and, with live
// correction on, corrects a word from the auto-correct lists as it ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextEdit>
#include <functional>
#include <vector>

#include "controls/SpellChecker.h"

class QKeyEvent;
class QMenu;

namespace orisonary {

enum class TSpellAction { Ignore, IgnoreAll, Change, ChangeAll, Add, Cancel };

struct TSpellDecision {
  TSpellAction Action = TSpellAction::Ignore;
  QString Replacement;  // for Change and ChangeAll
};

// A doubtful word: misspelt, or the same word twice in a row (Repeated; the
// second one is the doubtful one and a Change with an empty replacement
// removes it with the blanks before it).
struct TSpellProblem {
  QString Word;
  QStringList Suggestions;
  bool Repeated = false;
  int Start = 0;
};

class TSpellCheckPrompt {
 public:
  TSpellCheckPrompt() = default;
  TSpellCheckPrompt(const TSpellCheckPrompt&) = delete;
  TSpellCheckPrompt& operator=(const TSpellCheckPrompt&) = delete;
  virtual ~TSpellCheckPrompt() = default;

  // The word is selected in Edit while the prompt asks.
  virtual TSpellDecision Ask(QTextEdit& edit, const TSpellProblem& problem) = 0;
};

// Runs before the first change of the text; a false result leaves the text
// as it is (e.g. the data set cannot go into edit state).
using TBeforeSpellChange = std::function<bool()>;

// Checks the whole text of Edit from its start, asking Prompt about each
// doubtful word; words the checker knows to change everywhere are changed
// without asking. The cursor and selection return to where they were.
// Returns false when the user cancelled. A word that cannot be added to the
// custom dictionary is ignored for the run and the error is shown. A
// replacement the user chooses for a misspelling is learned (offered first
// next time).
bool CheckSpelling(QTextEdit& edit, TSpellChecker& checker, TSpellCheckPrompt& prompt,
                   const TBeforeSpellChange& before_change = {});

// Underlines, in red, the words of a document that the checker doubts and
// the second of a word written twice. Words in Ignored (when given) count as
// correct in this document.
class TSpellHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  TSpellHighlighter(QTextDocument* document, TSpellChecker& checker, const QSet<QString>* ignored = nullptr);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  TSpellChecker& checker_;
  const QSet<QString>* ignored_;
};

// Live spelling on one editor: the red underlines; on the pop-up menu of a
// doubtful word its suggestions (replace, and learn the pick), "Ignore",
// "Ignore All", "Add to Dictionary", "Change All" and "Auto-correct" (each
// with the suggestions) and "Spelling..." (the check dialog on this
// editor); on a repeated word "Delete Repeated Word". With live correction
// on, a word the checker has an auto-correction for is replaced when the
// word ends (a blank, punctuation or Enter is typed after it); the
// correction is its own step of the editor's undo, so one undo brings the
// typed word back. Owned by the editor.
class TLiveSpelling : public QObject {
  Q_OBJECT
 public:
  enum TCorrection { kNoCorrection, kLiveCorrection };
  // REQUIRES: Checker outlives Edit.
  TLiveSpelling(QTextEdit& edit, TSpellChecker& checker, TBeforeSpellChange before_change = {},
                TCorrection correction = kNoCorrection);

  // The spelling entries for the word at document position Pos, added at
  // the top of Menu (nothing when the word is fine).
  void AddSpellingActions(QMenu& menu, int pos);
  TSpellHighlighter& Highlighter() { return *highlighter_; }
  bool LiveCorrection() const { return correction_ == kLiveCorrection; }

 signals:
  // The live speller changed the editor's text (a correction, or a command
  // of the pop-up menu).
  void TextCorrected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A word (or a repeated word with the blanks before it) as the pop-up
  // menu found it: a cursor on it that follows later edits, and where and
  // what it was.
  struct TWordRange {
    QTextCursor Tracked;
    int Start = 0;
    QString Text;
  };
  TWordRange WordRange(int start, int length) const;
  void ReplaceWord(const TWordRange& range, const QString& replacement);
  void ReplaceEverywhere(const QString& word, const QString& replacement);
  // Notes the word that ends at the caret when Key ends it and the checker
  // has a correction for it; the correction is applied once the editor has
  // typed the key (ApplyCorrection).
  void NoteWordEnd(const QKeyEvent& key);
  void ApplyCorrection();
  void ShowError(const ESpellCheckError& e);

  // A word ended by a key the editor has not typed yet.
  struct TPendingCorrection {
    int Start = 0;
    QString Word;
    QString Correction;
    int Revision = 0;  // the document's revision before the key
  };

  QTextEdit& edit_;
  // Compared with in eventFilter, which may still see the viewport's last
  // events while the edit is being destroyed (edit_.viewport() is then no
  // longer callable).
  QPointer<QWidget> viewport_;
  TSpellChecker& checker_;
  TBeforeSpellChange before_change_;
  TCorrection correction_;
  // Words "Ignore" was chosen for: correct in this editor for the run.
  QSet<QString> ignored_here_;
  TSpellHighlighter* highlighter_;
  std::vector<TPendingCorrection> pending_;
};

// A one-line plain-text box that live spelling can watch (it needs a text
// document, which a line edit lacks). Return and Enter are left to the
// window (its default button); Tab moves the focus; pasted line breaks
// become blanks.
class TSpellLineEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit TSpellLineEdit(QWidget* parent = nullptr);
  QString text() const { return toPlainText(); }
  void setText(const QString& text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace orisonary
