// Spelling of a rich edit: the check that walks its words one by one and
// asks the user about each doubtful one (the check dialog, or a scripted
// prompt in tests), and live spelling, which underlines doubtful words in red
// while the user types and offers suggestions on the editor's pop-up menu.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <functional>

#include "controls/SpellChecker.h"

class QMenu;
class QTextEdit;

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
// custom dictionary is ignored for the run and the error is shown.
bool CheckSpelling(QTextEdit& edit, TSpellChecker& checker, TSpellCheckPrompt& prompt,
                   const TBeforeSpellChange& before_change = {});

// Underlines, in red, the words of a document that the checker doubts.
class TSpellHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  TSpellHighlighter(QTextDocument* document, TSpellChecker& checker);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  TSpellChecker& checker_;
};

// Live spelling on one editor: the red underlines, and on the pop-up menu of
// a doubtful word its suggestions (replace), "Ignore All" and "Add to
// Dictionary". Owned by the editor.
class TLiveSpelling : public QObject {
  Q_OBJECT
 public:
  // REQUIRES: Checker outlives Edit.
  TLiveSpelling(QTextEdit& edit, TSpellChecker& checker, TBeforeSpellChange before_change = {});

  // The spelling entries for the word at document position Pos, added at
  // the top of Menu (nothing when the word is fine).
  void AddSpellingActions(QMenu& menu, int pos);
  TSpellHighlighter& Highlighter() { return *highlighter_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReplaceWord(int start, int length, const QString& replacement);

  QTextEdit& edit_;
  // Compared with in eventFilter, which may still see the viewport's last
  // events while the edit is being destroyed (edit_.viewport() is then no
  // longer callable).
  QPointer<QWidget> viewport_;
  TSpellChecker& checker_;
  TBeforeSpellChange before_change_;
  TSpellHighlighter* highlighter_;
};

}  // namespace orisonary
