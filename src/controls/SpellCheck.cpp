#include "controls/SpellCheck.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "controls/MessageBoxes.h"

namespace orisonary {
namespace {

bool OnlyBlanks(const QString& text, int from, int to) {
  for (int i = from; i < to; ++i) {
    if (!text[i].isSpace()) return false;
  }
  return true;
}

// Whether Words[Index] repeats the word before it with only blanks between.
bool IsRepeat(const QString& text, const std::vector<TSpellWord>& words, size_t index) {
  if (index == 0) return false;
  const TSpellWord& prev = words[index - 1];
  const TSpellWord& word = words[index];
  return OnlyBlanks(text, prev.Start + prev.Length, word.Start) &&
         text.mid(prev.Start, prev.Length).compare(text.mid(word.Start, word.Length), Qt::CaseInsensitive) == 0;
}

void ReplaceRange(QTextDocument& doc, int start, int end, const QString& replacement) {
  QTextCursor c(&doc);
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.insertText(replacement);
}

// The cursor's anchor and position, put back after the check changed the
// text before them.
class SavedSelection {
 public:
  explicit SavedSelection(QTextEdit& edit)
      : edit_(edit), anchor_(edit.textCursor().anchor()), position_(edit.textCursor().position()) {}
  void Restore() {
    const int last = edit_.document()->characterCount() - 1;
    QTextCursor c(edit_.document());
    c.setPosition(std::clamp(anchor_, 0, last));
    c.setPosition(std::clamp(position_, 0, last), QTextCursor::KeepAnchor);
    edit_.setTextCursor(c);
  }

 private:
  QTextEdit& edit_;
  int anchor_;
  int position_;
};

}  // namespace

bool CheckSpelling(QTextEdit& edit, TSpellChecker& checker, TSpellCheckPrompt& prompt,
                   const TBeforeSpellChange& before_change) {
  SavedSelection saved(edit);
  QTextDocument& doc = *edit.document();
  bool may_change = true;
  bool asked_to_change = false;
  auto change = [&](int start, int end, const QString& replacement) {
    if (!asked_to_change) {
      asked_to_change = true;
      may_change = !before_change || before_change();
    }
    if (may_change) ReplaceRange(doc, start, end, replacement);
    return may_change ? start + static_cast<int>(replacement.size()) : end;
  };

  int from = 0;
  for (;;) {
    const QString text = doc.toPlainText();
    const std::vector<TSpellWord> words = SpellWords(text);
    size_t i = 0;
    while (i < words.size() && words[i].Start < from) ++i;
    if (i == words.size()) break;
    const TSpellWord w = words[i];
    const QString word = text.mid(w.Start, w.Length);
    const int end = w.Start + w.Length;
    const bool repeated = IsRepeat(text, words, i);
    if (!repeated) {
      if (checker.IsCorrect(word)) {
        from = end;
        continue;
      }
      if (const QString to = checker.ChangeAllReplacement(word); !to.isNull()) {
        from = change(w.Start, end, to);
        continue;
      }
    }
    QTextCursor sel(&doc);
    sel.setPosition(w.Start);
    sel.setPosition(end, QTextCursor::KeepAnchor);
    edit.setTextCursor(sel);
    const TSpellProblem problem{word, repeated ? QStringList() : checker.Suggestions(word), repeated, w.Start};
    const TSpellDecision d = prompt.Ask(edit, problem);
    switch (d.Action) {
      case TSpellAction::Cancel:
        saved.Restore();
        return false;
      case TSpellAction::Ignore:
        from = end;
        break;
      case TSpellAction::IgnoreAll:
        if (!repeated) checker.IgnoreAll(word);
        from = end;
        break;
      case TSpellAction::Add:
        try {
          checker.AddToCustom(word);
        } catch (const ESpellCheckError& e) {
          MessageDlg(QString::fromStdString(e.Message()), mtError, mbOK, &edit);
        }
        from = end;
        break;
      case TSpellAction::ChangeAll:
        if (!repeated) checker.ChangeAll(word, d.Replacement);
        [[fallthrough]];
      case TSpellAction::Change:
        if (repeated && d.Replacement.isEmpty()) {
          const TSpellWord& prev = words[i - 1];
          from = change(prev.Start + prev.Length, end, QString());
        } else {
          from = change(w.Start, end, d.Replacement);
        }
        break;
    }
  }
  saved.Restore();
  return true;
}

TSpellHighlighter::TSpellHighlighter(QTextDocument* document, TSpellChecker& checker)
    : QSyntaxHighlighter(document), checker_(checker) {}

void TSpellHighlighter::highlightBlock(const QString& text) {
  const std::vector<TSpellWord> words = SpellWords(text);
  for (size_t i = 0; i < words.size(); ++i) {
    const TSpellWord& w = words[i];
    if (!IsRepeat(text, words, i) && checker_.IsCorrect(text.mid(w.Start, w.Length))) continue;
    QTextCharFormat doubtful = format(w.Start);
    doubtful.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    doubtful.setUnderlineColor(Qt::red);
    setFormat(w.Start, w.Length, doubtful);
  }
}

TLiveSpelling::TLiveSpelling(QTextEdit& edit, TSpellChecker& checker, TBeforeSpellChange before_change)
    : QObject(&edit),
      edit_(edit),
      viewport_(edit.viewport()),
      checker_(checker),
      before_change_(std::move(before_change)),
      highlighter_(new TSpellHighlighter(edit.document(), checker)) {
  highlighter_->setParent(this);
  viewport_->installEventFilter(this);
}

bool TLiveSpelling::eventFilter(QObject* watched, QEvent* event) {
  if (watched != viewport_ || event->type() != QEvent::ContextMenu) return false;
  auto* e = static_cast<QContextMenuEvent*>(event);
  std::unique_ptr<QMenu> menu(edit_.createStandardContextMenu(e->pos()));
  AddSpellingActions(*menu, edit_.cursorForPosition(e->pos()).position());
  menu->exec(e->globalPos());
  return true;
}

void TLiveSpelling::AddSpellingActions(QMenu& menu, int pos) {
  const QTextBlock block = edit_.document()->findBlock(pos);
  const QString text = block.text();
  const int in_block = pos - block.position();
  for (const TSpellWord& w : SpellWords(text)) {
    if (in_block < w.Start || in_block > w.Start + w.Length) continue;
    const QString word = text.mid(w.Start, w.Length);
    if (checker_.IsCorrect(word)) return;
    const int start = block.position() + w.Start;
    QAction* first = menu.actions().isEmpty() ? nullptr : menu.actions().first();
    QList<QAction*> added;
    for (const QString& s : checker_.Suggestions(word).mid(0, 8)) {
      auto* a = new QAction(s, &menu);
      connect(a, &QAction::triggered, this, [this, start, len = w.Length, s] { ReplaceWord(start, len, s); });
      added.push_back(a);
    }
    auto* ignore = new QAction(tr("Ignore All"), &menu);
    connect(ignore, &QAction::triggered, this, [this, word] {
      checker_.IgnoreAll(word);
      highlighter_->rehighlight();
    });
    auto* add = new QAction(tr("Add to Dictionary"), &menu);
    connect(add, &QAction::triggered, this, [this, word] {
      try {
        checker_.AddToCustom(word);
      } catch (const ESpellCheckError& e) {
        MessageDlg(QString::fromStdString(e.Message()), mtError, mbOK, &edit_);
      }
      highlighter_->rehighlight();
    });
    added << ignore << add;
    menu.insertActions(first, added);
    if (first) menu.insertSeparator(first);
    return;
  }
}

void TLiveSpelling::ReplaceWord(int start, int length, const QString& replacement) {
  if (before_change_ && !before_change_()) return;
  ReplaceRange(*edit_.document(), start, start + length, replacement);
}

}  // namespace orisonary
