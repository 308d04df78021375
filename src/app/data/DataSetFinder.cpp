#include "app/data/DataSetFinder.h"

#include <memory>

#include "controls/FieldDataLink.h"
#include "controls/RtfPlainText.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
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
    case ftMemo: {
      // Most memos of a scan do not hold the text: those whose bytes
      // cannot show it are passed over without reading their markup.
      const std::string stored = StoredMemo(field);
      if (!MayShow(stored, upperText)) return false;
      return Holds(UpperCaseAZ(TextToField(RtfToPlainText(stored))), upperText);
    }
    default:
      return false;
  }
}

namespace {

bool RecordContains(TDataSet& dataSet, const std::vector<int>& fieldPositions, const std::string& upperText) {
  for (int position : fieldPositions) {
    if (position < 0 || position >= dataSet.FieldCount())
      throw ERangeError("Field position " + std::to_string(position) + " out of range");
    if (FieldContains(dataSet.Fields()[position], upperText)) return true;
  }
  return false;
}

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
