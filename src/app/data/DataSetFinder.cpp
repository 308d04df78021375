#include "app/data/DataSetFinder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "controls/FieldDataLink.h"
#include "controls/RtfPlainText.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/Processors.h"
#include "platform/Streams.h"

namespace orisonary {

std::string UpperCaseAZ(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string ReadBlobAsText(TField* field) {
  std::unique_ptr<TStream> stream = field->DataSet()->CreateBlobStream(field, bmRead);
  std::string bytes(static_cast<size_t>(stream->Size()), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

namespace {

// The stored value as far as its first zero byte.
std::string StoredMemo(TField* field) {
  std::string bytes = ReadBlobAsText(field);
  const size_t end = bytes.find('\0');
  if (end != std::string::npos) bytes.resize(end);
  return bytes;
}

bool Holds(const std::string& text, const std::string& upperText) {
  return text.find(upperText) != std::string::npos;
}

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether the text Stored shows may hold UpperText, told without reading
// its markup: a letter or digit of a memo's shown text is one of its stored
// bytes, in the same order, unless the rich text writes a character as an
// escape (\'hh or \uN); so an UpperText of letters and digits that is not
// even spread, in order, over the stored bytes (a to z folded) is not in
// the shown text. True whenever that cannot be told.
bool MayShow(const std::string& stored, const std::string& upperText) {
  for (char c : upperText)
    if (!IsAsciiLetterOrDigit(c)) return true;
  if (stored.find("\\'") != std::string::npos) return true;
  for (size_t at = stored.find("\\u"); at != std::string::npos; at = stored.find("\\u", at + 2)) {
    const char next = at + 2 < stored.size() ? stored[at + 2] : '\0';
    if (next == '-' || (next >= '0' && next <= '9')) return true;
  }
  size_t wanted = 0;
  for (char c : stored) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == upperText[wanted] && ++wanted == upperText.size()) return true;
  }
  return false;
}

// Whether the text a memo whose whole stored value is Stored shows holds
// UpperText. Touches nothing but its arguments: the view scan runs it on
// several threads.
bool MemoHolds(std::string stored, const std::string& upperText) {
  if (upperText.empty()) return false;
  const size_t end = stored.find('\0');
  if (end != std::string::npos) stored.resize(end);
  // Most memos of a scan do not hold the text: those whose bytes cannot
  // show it are passed over without reading their markup.
  if (!MayShow(stored, upperText)) return false;
  return Holds(UpperCaseAZ(TextToField(RtfToPlainText(stored))), upperText);
}

}  // namespace

QString MemoDisplayText(TField* field, qsizetype maxChars) { return RtfToPlainText(StoredMemo(field), maxChars); }

bool FieldContains(TField* field, const std::string& upperText) {
  if (upperText.empty()) return false;
  switch (field->DataType()) {
    case ftString:
      return Holds(UpperCaseAZ(field->AsString()), upperText);
    case ftInteger:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
      return Holds(field->AsString(), upperText);
    case ftBoolean:
      return UpperCaseAZ(field->AsString()) == upperText;
    case ftMemo:
      return MemoHolds(ReadBlobAsText(field), upperText);
    default:
      return false;
  }
}

namespace {

void CheckPositions(TDataSet& dataSet, const std::vector<int>& fieldPositions) {
  for (int position : fieldPositions)
    if (position < 0 || position >= dataSet.FieldCount())
      throw ERangeError("Field position " + std::to_string(position) + " out of range");
}

bool RecordContains(TDataSet& dataSet, const std::vector<int>& fieldPositions, const std::string& upperText) {
  CheckPositions(dataSet, fieldPositions);
  for (int position : fieldPositions)
    if (FieldContains(dataSet.Fields()[position], upperText)) return true;
  return false;
}

// The forward scan over the rows of a data set that hands out its blob
// values (TDataSet::ViewBlob): chunk by chunk, the memos of the rows are
// expanded and searched on worker threads, the other fields are read on
// this one, and the first row whose fields, taken in their order, hold the
// text ends the scan, as the record-by-record scan would have ended. A
// field that fails counts as that scan would meet it: its error is raised
// unless an earlier field or row holds the text. The cursor does not move.
//
// Thread safety: the data set belongs to this thread, which only waits
// while the workers run (no event is handled, no record changes); the
// workers read the values handed out for the chunk, which stay as they are
// until the data set changes, expand them through the handler the data set
// declares safe on several threads, and write only their own cells.
class TViewScan {
 public:
  TViewScan(TDataSet& dataSet, const std::vector<int>& fieldPositions, const std::string& upperText)
      : data_set_(dataSet), upper_text_(upperText) {
    for (int position : fieldPositions) fields_.push_back(dataSet.Fields()[position]);
  }

  // The first row from From on that holds the text; -1 when none does or
  // when Progress stops the scan.
  int Find(int from, const TScanProgress& progress) {
    int tested = 0;
    // The count is asked anew for each chunk: Progress may handle events.
    for (int first = from, size = kFirstChunk; first < data_set_.ViewCount(); size = std::min(size * 2, kMaxChunk)) {
      const int last = std::min(data_set_.ViewCount(), first + size);
      const int found = FindInChunk(first, last);
      if (found >= 0) return found;
      const int steps = (tested + (last - first)) / kScanProgressStep - tested / kScanProgressStep;
      tested += last - first;
      first = last;
      if (!progress || steps == 0) continue;
      // The events Progress handles may change the rows: the scan goes on
      // after the last record it tested, wherever that record is now.
      const TPlace place = Place(last);
      for (int step = tested - tested % kScanProgressStep - (steps - 1) * kScanProgressStep; step <= tested;
           step += kScanProgressStep)
        if (!progress(step)) return -1;
      first = RowAfter(place);
    }
    return -1;
  }

 private:
  // Small chunks first: a match a few rows on costs few expansions; later
  // ones spread the thread starts over many memos.
  static constexpr int kFirstChunk = 64;
  static constexpr int kMaxChunk = 4096;

  // Where the scan stands before Progress runs: the view's version, and
  // the records on either side of the next row to test.
  struct TPlace {
    uint64_t Version = 0;
    int Next = 0;
    TBookmark LastTested, NextToTest;
  };

  TPlace Place(int next) {
    TPlace place;
    place.Version = data_set_.ViewVersion();
    place.Next = next;
    place.LastTested = data_set_.ViewBookmark(next - 1);
    if (next < data_set_.ViewCount()) place.NextToTest = data_set_.ViewBookmark(next);
    return place;
  }

  // The row to test next after Progress: as before when the rows did not
  // change; else the one after the last record tested, or, when that
  // record is gone or no longer shown, the row of the next record to test.
  // Only when both are gone is the row number kept.
  int RowAfter(const TPlace& place) {
    if (data_set_.ViewVersion() == place.Version) return place.Next;
    if (const int row = data_set_.ViewRowOf(place.LastTested); row >= 0) return row + 1;
    if (const int row = data_set_.ViewRowOf(place.NextToTest); row >= 0) return row;
    return place.Next;
  }

  enum TOutcome : char { kNotTested, kAbsent, kPresent, kFailed };
  struct TCell {
    TOutcome Outcome = kNotTested;
    TDataSet::TViewBlob Blob;  // memos only
    std::exception_ptr Error;
  };

  int FindInChunk(int first, int last) {
    const size_t width = fields_.size();
    std::vector<TCell> cells(static_cast<size_t>(last - first) * width);
    bool otherFields = false;
    for (int row = first; row < last; ++row)
      for (size_t f = 0; f < width; ++f)
        if (fields_[f]->DataType() == ftMemo)
          cells[Cell(row - first, f)].Blob = data_set_.ViewBlob(row, *fields_[f]);
        else
          otherFields = true;
    if (otherFields) ReadOtherFields(first, last, cells);
    ExpandMemos(first, last, cells);
    for (int row = first; row < last; ++row)
      for (size_t f = 0; f < width; ++f) {
        TCell& cell = cells[Cell(row - first, f)];
        if (cell.Outcome == kPresent) return row;
        if (cell.Outcome == kFailed) std::rethrow_exception(cell.Error);
      }
    return -1;
  }

  size_t Cell(int rowInChunk, size_t field) const { return static_cast<size_t>(rowInChunk) * fields_.size() + field; }

  void ReadOtherFields(int first, int last, std::vector<TCell>& cells) {
    for (int row = first; row < last; ++row)
      data_set_.ReadViewRow(row, [&] {
        for (size_t f = 0; f < fields_.size(); ++f) {
          if (fields_[f]->DataType() == ftMemo) continue;
          TCell& cell = cells[Cell(row - first, f)];
          try {
            cell.Outcome = FieldContains(fields_[f], upper_text_) ? kPresent : kAbsent;
          } catch (...) {
            cell.Outcome = kFailed;
            cell.Error = std::current_exception();
          }
        }
      });
  }

  // Each worker takes the next row of the chunk; rows after one that holds
  // the text or fails are left untested (the scan ends there).
  void ExpandMemos(int first, int last, std::vector<TCell>& cells) {
    std::atomic<int> next{first};
    std::atomic<int> ended{INT_MAX};
    auto work = [&] {
      for (int row; (row = next.fetch_add(1)) < last && row < ended.load();) {
        for (size_t f = 0; f < fields_.size(); ++f) {
          TCell& cell = cells[Cell(row - first, f)];
          if (cell.Outcome != kNotTested) continue;
          try {
            const TDataSet::TViewBlob& blob = cell.Blob;
            std::string value = blob.Expand ? blob.Expand(blob.Held) : std::string(blob.Held);
            cell.Outcome = MemoHolds(std::move(value), upper_text_) ? kPresent : kAbsent;
          } catch (...) {
            cell.Outcome = kFailed;
            cell.Error = std::current_exception();
          }
          if (cell.Outcome != kAbsent) {
            for (int seen = ended.load(); row < seen && !ended.compare_exchange_weak(seen, row);) {
            }
            break;
          }
        }
      }
    };
    std::vector<std::thread> workers;
    const int helpers = std::min<int>(Workers() - 1, (last - first) / kRowsPerWorker);
    try {
      for (int i = 0; i < helpers; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // The workers that could be made share the rows with this thread.
    }
    work();
    for (std::thread& worker : workers) worker.join();
  }

  // Fewer rows than this per thread cost more to start than they save.
  static constexpr int kRowsPerWorker = 8;
  static int Workers() { return static_cast<int>(std::clamp(ProcessorsAvailable(), 1u, 8u)); }

  TDataSet& data_set_;
  const std::string& upper_text_;
  std::vector<TField*> fields_;
};

// Detaches the controls and notes the current record; on leaving, attaches
// them again and, unless the scan found a record, goes back to the record.
class TScanGuard {
 public:
  explicit TScanGuard(TDataSet& dataSet) : data_set_(dataSet) {
    data_set_.DisableControls();
    bookmark_ = data_set_.GetBookmark();
  }
  ~TScanGuard() {
    data_set_.EnableControls();
    if (!Found) {
      try {
        data_set_.GotoBookmark(bookmark_);
      } catch (...) {
        // The record is gone; the data set stays where the scan left it.
      }
    }
  }
  TScanGuard(const TScanGuard&) = delete;
  TScanGuard& operator=(const TScanGuard&) = delete;

  bool Found = false;

 private:
  TDataSet& data_set_;
  TBookmark bookmark_;
};

}  // namespace

bool FindInDataSet(TDataSet& dataSet, const std::vector<int>& fieldPositions, bool backward, bool fromFirst,
                   const std::string& searchText) {
  return FindInDataSet(dataSet, fieldPositions, backward, fromFirst, searchText, TScanProgress());
}

bool FindInDataSet(TDataSet& dataSet, const std::vector<int>& fieldPositions, bool backward, bool fromFirst,
                   const std::string& searchText, const TScanProgress& progress) {
  TScanGuard guard(dataSet);
  const std::string upperText = UpperCaseAZ(searchText);
  // A data set that hands out its blob values is scanned by its view, its
  // memos on several threads; one being edited goes the way that posts it.
  const bool byView = !backward && dataSet.State() == dsBrowse && dataSet.ViewBlobsHandedOut();
  const int from = !byView ? -1 : fromFirst ? 0 : dataSet.ViewRow();
  if (from >= 0) {
    if (dataSet.ViewCount() > from) CheckPositions(dataSet, fieldPositions);
    const int row = TViewScan(dataSet, fieldPositions, upperText).Find(from, progress);
    if (row < 0) return false;
    dataSet.GotoBookmark(dataSet.ViewBookmark(row));
    guard.Found = true;
    return true;
  }
  if (fromFirst) dataSet.First();
  int tested = 0;
  while (!(backward ? dataSet.Bof() : dataSet.Eof())) {
    if (RecordContains(dataSet, fieldPositions, upperText)) {
      guard.Found = true;
      return true;
    }
    if (++tested % kScanProgressStep == 0 && progress && !progress(tested)) return false;
    if (backward)
      dataSet.Prior();
    else
      dataSet.Next();
  }
  return false;
}

int FindInText(const QString& text, const QString& what, int startPos, bool wholeWord) {
  if (what.isEmpty() || startPos < 0) return -1;
  auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == '_'; };
  for (qsizetype at = text.indexOf(what, startPos, Qt::CaseInsensitive); at >= 0;
       at = text.indexOf(what, at + 1, Qt::CaseInsensitive)) {
    const qsizetype end = at + what.size();
    if (!wholeWord || ((at == 0 || !isWordChar(text[at - 1])) && (end == text.size() || !isWordChar(text[end]))))
      return static_cast<int>(at);
  }
  return -1;
}

}  // namespace orisonary
