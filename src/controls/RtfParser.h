// The RTF parser: reads RTF bytes and hands their text, character and
// paragraph attributes to a TRtfSink (RtfFormat.h). Used by the document
// reader and by the plain-text extraction.
//
// What it understands: the header (\ansi, \ansicpg, \deff), the font table
// with \fcharset and \cpg, the colour table (entry 0 automatic), character
// attributes (\plain \f \fs \cf \b \i \ul* \ulnone \strike, and \afs after
// \dbch as the size of East Asian characters), paragraph attributes (\pard
// \ql \qc \qr \qj \li \ri \fi \sb \sa), breaks (\par \line \tab, section
// and page breaks as paragraph ends; a table's cells as paragraphs), \'hh in
// the code page of the current font, \uN with \ucN skipping, the special
// characters (\emdash, \~, ...), bullets and numbering from \pn groups and
// from the \listtable and \listoverridetable that \ls refers to, and the
// Unicode text of \upr groups. Everything else is skipped: {\*...}
// destinations it does not know, pictures, objects, headers, \binN data.
//
// Any byte string is accepted. Nesting deeper than kRtfMaxGroupDepth is read
// as if the extra groups were not there; numbers are clamped; a \bin length
// past the end skips to the end; text after the outermost group closes is
// ignored. Time is linear in the input, and memory beyond the output is
// bounded by the input size.
#pragma once

#include <string_view>

#include "controls/RtfFormat.h"

namespace orisonary {

inline constexpr int kRtfMaxGroupDepth = 256;

// Parses Input and reports it to Sink. Returns when the outermost group
// closes, the input ends, or Sink reports Done().
void ParseRtf(std::string_view input, TRtfSink& sink);

// True when Bytes is RTF ("{\rtf" at the start), false for plain text.
bool IsRtf(std::string_view bytes);

}  // namespace orisonary
