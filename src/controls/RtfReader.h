// Reads a memo of the journal (a prayer item's texts, a verse, a to-do note)
// into a QTextDocument for the rich-text editors. Memos hold RTF as the
// rich-text editors wrote it, or Windows-1252 plain text (a request created
// from the new-request dialog).
//
// Mapping onto the document: fonts, sizes, colours, bold, italic, underline
// and strike-out become character formats; alignment, indents and paragraph
// spacing become block formats, one document unit being 15 twips (a pixel
// at 96 dpi); bulleted and numbered paragraphs become QTextLists of indent 0
// whose text starts at the paragraph's left indent, the marker hanging in
// front of it (a list paragraph without a hanging indent gets
// kRtfBulletRoom more, so that its marker has room); a stretch of list
// paragraphs of one style and level is one QTextList, its numbers running
// on, and reading it is linear in the number of its paragraphs. The
// first-line indent of a list paragraph is kept in
// kRtfListFirstIndentProperty rather than as a text indent, since Qt draws
// the marker before the first line.
#pragma once

#include <QTextFormat>

#include <string_view>

class QTextDocument;

namespace orisonary {

inline constexpr double kTwipsPerDocumentUnit = 15.0;
// The memos' own default font, the font of the journal's rich-text editors:
// text that names no font is this font, and is written with it.
inline constexpr char kRtfDefaultFontFamily[] = "Arial";
inline constexpr int kRtfDefaultHalfPoints = 20;  // 10 pt
// The hanging indent of a bullet made in the rich-edit form: text 200 twips
// in (\li200), the bullet hanging in front of it (\fi-200).
inline constexpr int kRtfBulletIndentTwips = 200;
// Block property (int, twips): the \fi of a list paragraph.
inline constexpr int kRtfListFirstIndentProperty = QTextFormat::UserProperty + 0x5254;
// List property (int): the nesting level (1..8) of a list below the outer
// one; not set for the outer level.
inline constexpr int kRtfListLevelProperty = QTextFormat::UserProperty + 0x5255;
// The room (twips) RichEdit gives a bullet in front of its paragraph's text.
// Qt draws a list marker in front of the text, so a list paragraph needs
// some left indent for its marker to fall on the page and be seen.
inline constexpr int kRtfBulletRoom = 360;

// Replaces the content of Document with the memo Bytes: RTF when IsRtf(Bytes),
// otherwise plain text with CR LF, LF or CR line ends. Any bytes give a
// document; nothing is thrown for damaged input. The undo stack is cleared.
void RtfToDocument(std::string_view bytes, QTextDocument& document);

}  // namespace orisonary
