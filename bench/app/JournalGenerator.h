// A journal as users make them, for the window benchmarks: Items prayer
// items of one user ("Anna"), a fifth of them archived, spread over the
// eleven categories and the four frequencies, whose memos are rich text
// written by the program's own editor (paragraphs, bold and italic runs, a
// coloured word, now and then a bulleted list). A request on every item,
// an answer on two of five, thoughts on two of five, a verse on one of
// five. The last item alone holds the word kLastItemWord, and is active.
//
// Made once per size in a program folder under the temporary folder
// (data/journal.bin and the settings), and copied from there into a fresh
// folder for each run, so that no run sees what an earlier one changed.
#pragma once

#include <string>

namespace orisonary::benchjournal {

inline constexpr const char* kLastItemWord = "Zephyrine";
inline constexpr const char* kUser = "Anna";

// The folder that holds the made journal of Items items; made on first use.
const std::string& MadeJournalFolder(int items);

// A fresh program folder holding a copy of MadeJournalFolder(Items), with
// ORISONARY_HOME pointing at it; removed by the next call.
std::string FreshProgramFolder(int items);
// Removes the last fresh folder, once the runs are over.
void RemoveProgramFolder();

}  // namespace orisonary::benchjournal
