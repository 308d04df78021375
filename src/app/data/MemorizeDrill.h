// The word-by-word reveal of the memorisation drill, apart from its window:
// the drill's state (the verse, what is still hidden, how many words the
// space bar reveals) and the step that cuts the next word off the hidden
// text. The window only shows what these return.
#pragma once

#include <QString>

namespace orisonary {

// The drill's state. RepeatCount outlives the window: one instance serves
// every opening within a run of the program (MemorizeState()).
struct TMemorizeState {
  QString VerseText;      // the verse being drilled, as the main window gave it
  QString RemainingText;  // the part not yet revealed
  int RepeatCount = 1;    // words one press of the space bar reveals
  QString LastWord;       // the word most recently cut off
};

// The state the drill windows of this run share.
TMemorizeState& MemorizeState();

// Text without its leading and trailing blanks and control characters.
QString TrimVerse(const QString& text);

// Cuts the next word off S: the delimiter is appended to S first, then the
// text up to and including its first delimiter is the word. The rest becomes
// State.RemainingText and the word State.LastWord. MoreWords turns false when
// the rest holds no delimiter or begins with one: the last word has been cut,
// or two delimiters follow each other. Since every call appends a delimiter,
// the rest keeps trailing delimiters, and once the verse is used up each call
// yields one delimiter alone.
// REQUIRES: Delimiter is not empty.
QString GetTheNextWord(TMemorizeState& state, const QString& s, const QString& delimiter, bool& moreWords);

}  // namespace orisonary
