// The plain text of a memo without building a document: for the list
// columns (the first 100 or 254 characters of a request) and for the text
// search. The text equals DocumentPlainText() of the document RtfToDocument
// makes of the same bytes: paragraphs and line breaks are '\n', tabs '\t',
// no-break spaces stay U+00A0, and list markers are not part of it, so its
// positions are the editors' character positions.
#pragma once

#include <QString>

#include <string_view>

class QTextDocument;

namespace orisonary {

// The text of an editor's document as the list columns and the search see
// it: QTextDocument::toPlainText(), except that a no-break space stays
// U+00A0 rather than becoming a space, so that it reaches the stored text
// (Windows-1252 byte A0) as the user typed it.
QString DocumentPlainText(const QTextDocument& document);
// Its first MaxChars characters, read from the document's start only: a key
// in a long memo does not copy the whole text.
QString DocumentPlainText(const QTextDocument& document, qsizetype maxChars);

// The plain text of Bytes (RTF, or Windows-1252 plain text with CR LF, LF or
// CR line ends). With MaxChars >= 0 only the first MaxChars UTF-16 units are
// returned, and reading stops as soon as they are known.
QString RtfToPlainText(std::string_view bytes, qsizetype maxChars = -1);

// The text of a memo held as plain text: Windows-1252 with CR LF, LF or CR
// line ends, each becoming '\n'; other control bytes but the tab are
// dropped, as the RTF reader drops them.
QString PlainMemoText(std::string_view bytes);

}  // namespace orisonary
