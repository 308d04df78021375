/*
 * Keeps the drill state shared across the run and the two text steps the drill window calls:
 * trimming the verse, then cutting off one word per call, where each call reads the rest that the
 * previous call stored.
 */
#include "app/data/MemorizeDrill.h"

namespace orisonary {

TMemorizeState& MemorizeState() {
  static TMemorizeState state;
  return state;
}

QString TrimVerse(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] <= QChar(' ')) ++begin;
  while (end > begin && text[end - 1] <= QChar(' ')) --end;
  return text.mid(begin, end - begin);
}

QString GetTheNextWord(TMemorizeState& state, const QString& s, const QString& delimiter, bool& moreWords) {
  QString rest = s + delimiter;
  // Never -1, because the delimiter was just appended; e.g. s "in the" with delimiter " " gives
  // wordLength 3, word "in " and rest "the ", and MoreWords is true since the rest's space is at
  // 3.
  const qsizetype wordLength = rest.indexOf(delimiter) + 1;  // the delimiter included
  QString word = rest.left(wordLength);
  rest.remove(0, wordLength);
  // No delimiter left (position 0), or the rest starts with one (position 1).
  moreWords = rest.indexOf(delimiter) > 0;
  state.RemainingText = rest;
  state.LastWord = word;
  return word;
}

}  // namespace orisonary
