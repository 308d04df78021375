// Writes a QTextDocument of a rich-text editor as the RTF a memo holds, in
// the Windows rich-edit form: 7-bit text, Windows-1252 characters
// as \'hh, every other character as \uN with a '?' fallback, a font table
// (entry 0 the document's default font) and a colour table (entry 0
// automatic), one \pard group of paragraph attributes per paragraph, and
// bullets and numbers both as {\pntext ...} for readers that know no lists
// and as {\*\pn ...} for those that do. The mapping of attributes is the
// reader's (RtfReader.h), so reading the RTF back gives the same document.
#pragma once

#include <string>

class QTextDocument;

namespace orisonary {

std::string DocumentToRtf(const QTextDocument& document);

}  // namespace orisonary
