/*
 * Spelling support for QTextEdit, built on the word spans from SpellWords and the TSpellChecker.
 * CheckSpelling walks the whole document and asks a prompt about each doubtful word.
 * TSpellHighlighter underlines doubtful words in red. TLiveSpelling adds spelling entries to the
 * editor's context menu and can auto-correct a word after the key that ends it. TSpellLineEdit is
 * a one-line QTextEdit. A word that repeats the word just before it, with only blanks between, is
 * always doubtful, whatever the checker says. Changes to the text go through a before_change
 * callback, which can refuse them.
 */
#include "controls/SpellCheck.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "controls/MessageBoxes.h"
#include "controls/SpellCheckDialog.h"

namespace orisonary {
namespace {

// An empty range (from >= to) counts as blanks only.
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
  // The comparison ignores case, so "The the" is a repeat.
  return OnlyBlanks(text, prev.Start + prev.Length, word.Start) &&
         text.mid(prev.Start, prev.Length).compare(text.mid(word.Start, word.Length), Qt::CaseInsensitive) == 0;
}

// A single insertText replaces the selected range; an empty replacement deletes it.
void ReplaceRange(QTextDocument& doc, int start, int end, const QString& replacement) {
  QTextCursor c(&doc);
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.insertText(replacement);
}

// Whether a typed character ends the word before it: a blank, a line end or
// punctuation; an apostrophe stays inside a word ("don't").
bool EndsWord(QChar c) {
  // U+2019, the typographic apostrophe, is treated like the plain one.
  if (c == QLatin1Char('\'') || c == QChar(0x2019)) return false;
  return c.isSpace() || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.isPunct() || c.isSymbol();
}

// The cursor's anchor and position, put back after the check, moved with
// the corrections made before them: a caret after a corrected word stays
// after it, whatever the correction's length, so that typing goes on where
// it stopped. A place before a corrected word stays where it was; one
// inside it goes to the correction's end.
class SavedSelection {
 public:
  explicit SavedSelection(QTextEdit& edit)
      : edit_(edit), anchor_(edit.textCursor().anchor()), position_(edit.textCursor().position()) {}
  // The text from Start to End became Length characters.
  void Replaced(int start, int end, int length) {
    // Example: a word at 10..14 becomes 6 characters. A caret at 16 moves to 18, one at 12 moves
    // to 16, and one at 8 stays at 8.
    for (int* place : {&anchor_, &position_}) {
      if (*place >= end) *place += length - (end - start);
      else if (*place > start) *place = start + length;
    }
  }
  void Restore() {
    // characterCount includes the closing paragraph separator, so the last valid position is one
    // less. Clamping covers text that shrank during the check.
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
  // Taken before the loop moves the selection onto each word. It is restored both on Cancel and at
  // the end.
  SavedSelection saved(edit);
  QTextDocument& doc = *edit.document();
  bool may_change = true;
  bool asked_to_change = false;
  // before_change is asked once, at the first change, and its answer holds for the rest of the
  // check. The lambda returns where scanning resumes: after the replacement, or after the
  // untouched word when the change was refused, so that word is not looked at again.
  auto change = [&](int start, int end, const QString& replacement) {
    if (!asked_to_change) {
      asked_to_change = true;
      may_change = !before_change || before_change();
    }
    if (may_change) {
      ReplaceRange(doc, start, end, replacement);
      saved.Replaced(start, end, static_cast<int>(replacement.size()));
    }
    return may_change ? start + static_cast<int>(replacement.size()) : end;
  };

  int from = 0;
  // Each round re-reads the text and re-splits it because earlier changes shift positions. The
  // round then takes the first word starting at or after from.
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
    // A repeated word skips the checker and always goes to the prompt.
    if (!repeated) {
      if (checker.IsCorrect(word)) {
        from = end;
        continue;
      }
      // A stored Change All replacement is applied without asking. A null string means there is
      // none; an empty but non-null one deletes the word.
      if (const QString to = checker.ChangeAllReplacement(word); !to.isNull()) {
        from = change(w.Start, end, to);
        continue;
      }
    }
    QTextCursor sel(&doc);
    sel.setPosition(w.Start);
    sel.setPosition(end, QTextCursor::KeepAnchor);
    // Selecting the word lets the prompt show it in place.
    edit.setTextCursor(sel);
    // A repeated word gets no suggestions.
    const TSpellProblem problem{word, repeated ? QStringList() : checker.Suggestions(word), repeated, w.Start};
    const TSpellDecision d = prompt.Ask(edit, problem);
    switch (d.Action) {
      case TSpellAction::Cancel:
        // Changes made before Cancel stay in the document; only the selection is put back.
        saved.Restore();
        return false;
      case TSpellAction::Ignore:
        from = end;
        break;
      case TSpellAction::IgnoreAll:
        // For a repeat, Ignore All and Change All act on this occurrence only and tell the checker
        // nothing.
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
        // A suggestion is learnt only when it is a real, different word.
        if (!repeated && !d.Replacement.isEmpty() && d.Replacement != word) {
          try {
            checker.LearnSuggestion(word, d.Replacement);
          } catch (const ESpellCheckError& e) {
            MessageDlg(QString::fromStdString(e.Message()), mtError, mbOK, &edit);
          }
        }
        // Deleting a repeat removes the range from the end of the previous word, so the blanks
        // between go too: "the  the" becomes "the".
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

TSpellHighlighter::TSpellHighlighter(QTextDocument* document, TSpellChecker& checker, const QSet<QString>* ignored)
    : QSyntaxHighlighter(document), checker_(checker), ignored_(ignored) {}

// Works one block at a time, so repeats are found only within a paragraph. ignored_ may be null.
void TSpellHighlighter::highlightBlock(const QString& text) {
  const std::vector<TSpellWord> words = SpellWords(text);
  for (size_t i = 0; i < words.size(); ++i) {
    const TSpellWord& w = words[i];
    if (!IsRepeat(text, words, i)) {
      const QString word = text.mid(w.Start, w.Length);
      if ((ignored_ && ignored_->contains(word)) || checker_.IsCorrect(word)) continue;
    }
    // Starts from the format already at the word's start and only adds the wavy red underline.
    QTextCharFormat doubtful = format(w.Start);
    doubtful.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    doubtful.setUnderlineColor(Qt::red);
    setFormat(w.Start, w.Length, doubtful);
  }
}

TLiveSpelling::TLiveSpelling(QTextEdit& edit, TSpellChecker& checker, TBeforeSpellChange before_change,
                             TCorrection correction)
    : QObject(&edit),
      edit_(edit),
      viewport_(edit.viewport()),
      checker_(checker),
      before_change_(std::move(before_change)),
      correction_(correction),
      highlighter_(new TSpellHighlighter(edit.document(), checker, &ignored_here_)) {
  // The highlighter is owned by this object, which is itself a child of the edit, so both go when
  // the edit does.
  highlighter_->setParent(this);
  // Context menus arrive at the viewport. Key presses are watched on the edit only when live
  // correction is on.
  viewport_->installEventFilter(this);
  if (correction_ == kLiveCorrection) edit_.installEventFilter(this);
}

bool TLiveSpelling::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &edit_ && event->type() == QEvent::KeyPress) {
    NoteWordEnd(static_cast<const QKeyEvent&>(*event));
    // Returning false lets the key still reach the editor.
    return false;
  }
  if (watched != viewport_ || event->type() != QEvent::ContextMenu) return false;
  auto* e = static_cast<QContextMenuEvent*>(event);
  // The unique_ptr deletes the menu after exec, and with it the actions parented to it.
  std::unique_ptr<QMenu> menu(edit_.createStandardContextMenu(e->pos()));
  menu->setObjectName("SpellingPopupMenu");
  AddSpellingActions(*menu, edit_.cursorForPosition(e->pos()).position());
  menu->exec(e->globalPos());
  // The event is consumed, so the editor does not show its own menu as well.
  return true;
}

void TLiveSpelling::NoteWordEnd(const QKeyEvent& key) {
  // Keys pressed with Ctrl, Alt or Meta are shortcuts and end no word.
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return;
  if (edit_.isReadOnly() || key.text().isEmpty() || !EndsWord(key.text().front())) return;
  // In overwrite mode the character after the caret is selected: the word
  // still ends where the selection starts.
  const int caret = edit_.textCursor().selectionStart();
  const QTextBlock block = edit_.document()->findBlock(caret);
  const int in_block = caret - block.position();
  const QString before = block.text().left(in_block);
  const std::vector<TSpellWord> words = SpellWords(before);
  // The last word must end right at the caret. Example: after "teh" the caret sits at 3 and the
  // word spans 0..3, so it qualifies.
  if (words.empty() || words.back().Start + words.back().Length != in_block) return;
  const QString word = before.mid(words.back().Start, words.back().Length);
  const QString correction = checker_.AutoCorrection(word);
  if (correction.isNull() || correction == word) return;
  // The revision is recorded so ApplyCorrection can tell whether the key was actually typed.
  pending_.push_back({block.position() + words.back().Start, word, correction, edit_.document()->revision()});
  // After the editor has typed the key (the filter runs before it).
  if (pending_.size() == 1) QMetaObject::invokeMethod(this, &TLiveSpelling::ApplyCorrection, Qt::QueuedConnection);
}

void TLiveSpelling::ApplyCorrection() {
  // Takes the batch and empties pending_, so a later note schedules a fresh call.
  std::vector<TPendingCorrection> pending = std::exchange(pending_, {});
  // From the end, so that a correction of another length leaves the
  // positions before it as they were.
  std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.Start > b.Start; });
  QTextDocument& doc = *edit_.document();
  bool changed = false;
  for (const TPendingCorrection& p : pending) {
    const int end = p.Start + static_cast<int>(p.Word.size());
    // The key was typed (the document changed) and the word still stands
    // there, ended by a character that is not the document's end.
    if (doc.revision() == p.Revision || end >= doc.characterCount() - 1) continue;
    // Skipped when the word is now the tail of a longer word.
    if (p.Start > 0 && doc.characterAt(p.Start - 1).isLetterOrNumber()) continue;
    const QChar after = doc.characterAt(end);
    if (after.isLetterOrNumber() || after == QLatin1Char('\'') || after == QChar(0x2019)) continue;
    QTextCursor c(&doc);
    c.setPosition(p.Start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    // Skipped when the text at that place is no longer the word.
    if (c.selectedText() != p.Word) continue;
    // A refusal abandons the rest of the batch.
    if (before_change_ && !before_change_()) return;
    // One step of the undo: the typed word comes back with one undo. The
    // character that ended the word is replaced with it (unless it ended
    // the paragraph), so that the undo leaves the caret after it, where the
    // typing goes on.
    const bool with_end = after != QChar::ParagraphSeparator && after != QChar::LineSeparator &&
                          after != QChar::ObjectReplacementCharacter;
    if (with_end) c.setPosition(end + 1, QTextCursor::KeepAnchor);
    c.beginEditBlock();
    c.insertText(with_end ? p.Correction + after : p.Correction);
    c.endEditBlock();
    changed = true;
  }
  if (changed) emit TextCorrected();
}

void TLiveSpelling::ShowError(const ESpellCheckError& e) {
  MessageDlg(QString::fromStdString(e.Message()), mtError, mbOK, &edit_);
}

// Finds the word that holds pos, where a pos right at the word's end counts. The entries go before
// the editor's standard ones, and the method returns after that first word. A correct word, or one
// ignored here, adds nothing.
void TLiveSpelling::AddSpellingActions(QMenu& menu, int pos) {
  const QTextBlock block = edit_.document()->findBlock(pos);
  const QString text = block.text();
  const int in_block = pos - block.position();
  const std::vector<TSpellWord> words = SpellWords(text);
  for (size_t i = 0; i < words.size(); ++i) {
    const TSpellWord& w = words[i];
    if (in_block < w.Start || in_block > w.Start + w.Length) continue;
    const QString word = text.mid(w.Start, w.Length);
    const bool repeated = IsRepeat(text, words, i);
    // ignored_here_ lasts only as long as this object, unlike checker.IgnoreAll.
    if (!repeated && (ignored_here_.contains(word) || checker_.IsCorrect(word))) return;
    const int start = block.position() + w.Start;
    QAction* first = menu.actions().isEmpty() ? nullptr : menu.actions().first();
    QList<QAction*> added;
    if (repeated) {
      // The second word goes with the blanks before it.
      const int from = block.position() + words[i - 1].Start + words[i - 1].Length;
      auto* remove = new QAction(tr("Delete Repeated Word"), &menu);
      connect(remove, &QAction::triggered, this,
              [this, range = WordRange(from, start + w.Length - from)] { ReplaceWord(range, QString()); });
      added << remove;
    } else {
      // At most eight suggestions are offered.
      const QStringList suggestions = checker_.Suggestions(word).mid(0, 8);
      const TWordRange range = WordRange(start, w.Length);
      for (const QString& s : suggestions) {
        auto* a = new QAction(s, &menu);
        connect(a, &QAction::triggered, this, [this, range, word, s] {
          ReplaceWord(range, s);
          try {
            checker_.LearnSuggestion(word, s);
          } catch (const ESpellCheckError& e) {
            ShowError(e);
          }
        });
        added.push_back(a);
      }
      auto* ignore = new QAction(tr("Ignore"), &menu);
      connect(ignore, &QAction::triggered, this, [this, word] {
        ignored_here_.insert(word);
        highlighter_->rehighlight();
      });
      auto* ignore_all = new QAction(tr("Ignore All"), &menu);
      connect(ignore_all, &QAction::triggered, this, [this, word] {
        checker_.IgnoreAll(word);
        highlighter_->rehighlight();
      });
      auto* add = new QAction(tr("Add to Dictionary"), &menu);
      connect(add, &QAction::triggered, this, [this, word] {
        try {
          checker_.AddToCustom(word);
        } catch (const ESpellCheckError& e) {
          ShowError(e);
        }
        highlighter_->rehighlight();
      });
      // Both submenus list the same suggestions and are disabled when there are none.
      auto* change_all = new QMenu(tr("Change All"), &menu);
      change_all->setObjectName("SpellingChangeAllMenu");
      auto* auto_correct = new QMenu(tr("Auto-correct"), &menu);
      auto_correct->setObjectName("SpellingAutoCorrectMenu");
      for (const QString& s : suggestions) {
        connect(change_all->addAction(s), &QAction::triggered, this, [this, word, s] {
          checker_.ChangeAll(word, s);
          // Besides telling the checker, every matching word already in this document is replaced
          // at once.
          ReplaceEverywhere(word, s);
          try {
            checker_.LearnSuggestion(word, s);
          } catch (const ESpellCheckError& e) {
            ShowError(e);
          }
        });
        connect(auto_correct->addAction(s), &QAction::triggered, this, [this, range, word, s] {
          ReplaceWord(range, s);
          try {
            checker_.AddAutoCorrect(word, s);
          } catch (const ESpellCheckError& e) {
            ShowError(e);
          }
        });
      }
      change_all->setEnabled(!suggestions.isEmpty());
      auto_correct->setEnabled(!suggestions.isEmpty());
      auto* dialog = new QAction(tr("Spelling..."), &menu);
      // After the menu has closed: the check runs its own dialog.
      connect(dialog, &QAction::triggered, this, [this] {
        // Queued so it runs after the menu's exec has returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
              TSpellCheckDialog prompt(edit_.window());
              CheckSpelling(edit_, checker_, prompt, before_change_);
              highlighter_->rehighlight();
              emit TextCorrected();
            },
            Qt::QueuedConnection);
      });
      added << ignore << ignore_all << add << change_all->menuAction() << auto_correct->menuAction() << dialog;
    }
    menu.insertActions(first, added);
    if (first) menu.insertSeparator(first);
    return;
  }
}

// The tracked cursor follows later edits; Start and the selected text are kept as a fallback.
TLiveSpelling::TWordRange TLiveSpelling::WordRange(int start, int length) const {
  QTextCursor tracked(edit_.document());
  tracked.setPosition(start);
  tracked.setPosition(start + length, QTextCursor::KeepAnchor);
  return {tracked, start, tracked.selectedText()};
}

// The menu runs its own event loop: until an entry is chosen, the text may
// change under it (a live correction waiting for its key, the editor
// showing its record again). The range follows the edits; after a reload,
// which collapses it, the same text at the same place still counts.
void TLiveSpelling::ReplaceWord(const TWordRange& range, const QString& replacement) {
  QTextCursor target = range.Tracked;
  // The tracked range no longer holds the original text.
  if (target.selectedText() != range.Text) {
    target = QTextCursor(edit_.document());
    const int last = edit_.document()->characterCount() - 1;
    target.setPosition(std::min(range.Start, last));
    target.setPosition(std::min(range.Start + static_cast<int>(range.Text.size()), last), QTextCursor::KeepAnchor);
    // Gone: nothing is replaced rather than the wrong text.
    if (target.selectedText() != range.Text) return;
  }
  const int start = target.selectionStart();
  const int end = target.selectionEnd();
  if (before_change_ && !before_change_()) return;
  ReplaceRange(*edit_.document(), start, end, replacement);
  emit TextCorrected();
}

void TLiveSpelling::ReplaceEverywhere(const QString& word, const QString& replacement) {
  if (before_change_ && !before_change_()) return;
  QTextDocument& doc = *edit_.document();
  QTextCursor c(&doc);
  c.beginEditBlock();
  // From the end, so that earlier positions stay where they were.
  for (QTextBlock block = doc.lastBlock(); block.isValid(); block = block.previous()) {
    const QString text = block.text();
    const std::vector<TSpellWord> words = SpellWords(text);
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
      // Only exact, case-sensitive matches are replaced.
      if (text.mid(it->Start, it->Length) != word) continue;
      c.setPosition(block.position() + it->Start);
      c.setPosition(block.position() + it->Start + it->Length, QTextCursor::KeepAnchor);
      // All replacements fall inside one edit block, so a single undo brings every word back.
      c.insertText(replacement);
    }
  }
  c.endEditBlock();
  emit TextCorrected();
}

// ---- TSpellLineEdit ----

namespace {

QString OneLine(QString text) {
  // "\r\n" is handled first so a pair becomes one blank, not two.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  for (QChar& c : text)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
        c == QChar::LineSeparator)
      c = QLatin1Char(' ');
  return text;
}

}  // namespace

TSpellLineEdit::TSpellLineEdit(QWidget* parent) : QTextEdit(parent) {
  // Only plain text is accepted.
  setAcceptRichText(false);
  setTabChangesFocus(true);
  setLineWrapMode(QTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  document()->setDocumentMargin(2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TSpellLineEdit::setText(const QString& text) { setPlainText(OneLine(text)); }

// One line of the font in use, in the frame, as a line edit is high.
QSize TSpellLineEdit::sizeHint() const {
  const int frame = 2 * frameWidth();
  const int margin = 2 * static_cast<int>(document()->documentMargin());
  return QSize(fontMetrics().averageCharWidth() * 24 + frame + margin, fontMetrics().lineSpacing() + frame + margin + 1);
}

QSize TSpellLineEdit::minimumSizeHint() const {
  // At least six average characters wide, and always one line high.
  return QSize(fontMetrics().averageCharWidth() * 6, sizeHint().height());
}

void TSpellLineEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return and Enter are passed on to the parent, for example a dialog's default button, and
    // insert no line break.
    event->ignore();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void TSpellLineEdit::insertFromMimeData(const QMimeData* source) {
  // Pasted or dropped text is flattened to one line; data without text is dropped.
  if (source && source->hasText()) insertPlainText(OneLine(source->text()));
}

}  // namespace orisonary
