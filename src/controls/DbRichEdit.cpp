#include "controls/DbRichEdit.h"

#include <QKeyEvent>

#include "controls/DbEdits.h"
#include "controls/RtfReader.h"
#include "controls/RtfWriter.h"

namespace orisonary {

TDBRichEdit::TDBRichEdit(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(true);
  // The document's default font is the editor's: text without a font of its
  // own shows, and is written, in the memos' font rather than this machine's.
  QFont font(QString::fromLatin1(kRtfDefaultFontFamily), kRtfDefaultHalfPoints / 2);
  // Text is laid out without shaping where its script does not need it (the
  // memos' text is Latin: shaping adds only kerning and ligatures, which
  // the memos' own editor never drew): a third of the window's work at each
  // move to another item, and of each key's repaint. The fonts of the
  // text's own formats keep this, as they set no strategy of their own.
  font.setStyleStrategy(QFont::PreferNoShaping);
  setFont(font);
  link_.OnDataChange = [this] { LoadField(); };
  link_.OnUpdateData = [this] {
    std::string rtf = DocumentToRtf(*document());
    link_.Field()->SetAsString(rtf);
    // The field now holds what the document shows: the post that follows
    // announces the record with this value, and the document stays as it
    // is, caret and scroll position too (see LoadField).
    loaded_value_ = std::move(rtf);
    document()->setModified(false);
  };
  connect(document(), &QTextDocument::contentsChanged, this, [this] {
    if (!loading_ && link_.Editing()) link_.Modified();
  });
}

TDBRichEdit::~TDBRichEdit() { link_.SetDataSource(nullptr); }

// The same value again, into a document not changed since it was loaded
// or written to the field (the table was only read through, as a save
// does, or posted what the editor holds): the document, its caret and its
// scroll position stay as the user left them.
void TDBRichEdit::LoadField() {
  loading_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{loading_};
  TField* f = link_.Field();
  std::optional<std::string> value;
  if (f) value = f->AsString();
  if (value && value == loaded_value_ && !document()->isModified()) return;
  if (value)
    RtfToDocument(*value, *document());
  else
    document()->clear();
  document()->setModified(false);
  loaded_value_ = value;
}

void TDBRichEdit::keyPressEvent(QKeyEvent* event) {
  if (PrepareEditKey(link_, event, true)) QTextEdit::keyPressEvent(event);
}

void TDBRichEdit::insertFromMimeData(const QMimeData* source) {
  if (!link_.Edit()) return;
  link_.Modified();
  QTextEdit::insertFromMimeData(source);
}

void TDBRichEdit::focusOutEvent(QFocusEvent* event) {
  UpdateRecordShowingErrors(link_, this);
  QTextEdit::focusOutEvent(event);
}

}  // namespace orisonary
