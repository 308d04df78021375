// The data-set finder: scans the records of any data set from the current
// one (or from the first), forward or backward, for the first record one of
// whose listed fields holds a text, and leaves the data set on it or puts it
// back where it was. Also the text search inside one memo that the search
// dialog runs on the record the scan found. No widgets: the search dialog
// and the tests call it directly.
//
// Matching in the record scan is byte-wise on Windows-1252 text with only
// the letters a to z folded to upper case. Memos are searched as the text
// the editors show (rich text without its markup), so that a control word
// of the stored RTF never counts as a match.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orisonary {

class TDataSet;
class TField;

// Upper-cases the letters a to z only; every other byte stays as it is.
std::string UpperCaseAZ(std::string_view text);

// The whole stored value of a blob or memo field of the current record,
// read through the data set's blob stream (after decompression).
// REQUIRES: Field's data set is open on a record.
std::string ReadBlobAsText(TField* field);

// The text a memo shows in an editor: its rich text without the markup,
// or its plain text, as far as its first zero byte. Positions in it are the
// editors' character positions. With MaxChars >= 0 only the first MaxChars
// characters.
QString MemoDisplayText(TField* field, qsizetype maxChars = -1);

// Whether the current record's value of Field holds UpperText (already
// upper-cased by the caller). By type: strings and memos are upper-cased
// first; integers, floats, currency, dates and times are compared as shown;
// a Boolean matches only as a whole ("TRUE" or "FALSE"); every other type
// never matches. An empty UpperText matches nowhere.
bool FieldContains(TField* field, const std::string& upperText);

// Scans DataSet for a record whose fields at FieldPositions (positions in
// its field list, tested in that order) hold SearchText. Starts at the
// current record, or at the first with FromFirst, and moves forward, or
// backward with Backward; the record the scan starts on is tested first,
// the last (first) record too. On success the data set stays on the record
// found; otherwise, also when an error passes through, it goes back to the
// record that was current. Controls are detached during the scan. A data
// set in browse mode that hands out its blob values
// (TDataSet::ViewBlobsHandedOut) is scanned forward by its view, its memos
// searched on several threads; the cursor then moves only to the record
// found, with the same outcome.
bool FindInDataSet(TDataSet& dataSet, const std::vector<int>& fieldPositions, bool backward, bool fromFirst,
                   const std::string& searchText);

// Told the number of records tested so far, every kScanProgressStep
// records; returning false stops the scan, which then ends as one that
// found nothing.
using TScanProgress = std::function<bool(int tested)>;
inline constexpr int kScanProgressStep = 256;

// FindInDataSet with Progress told how the scan goes (may be empty).
bool FindInDataSet(TDataSet& dataSet, const std::vector<int>& fieldPositions, bool backward, bool fromFirst,
                   const std::string& searchText, const TScanProgress& progress);

// The position of the first occurrence of What in Text at or after
// StartPos, ignoring case; with WholeWord only an occurrence with no letter,
// digit or underscore right before or after it counts. -1 when none, and
// for an empty What.
int FindInText(const QString& text, const QString& what, int startPos, bool wholeWord);

}  // namespace orisonary
