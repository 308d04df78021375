// TDbfTable: Locate, key ranges and key searches on the selected index, the
// master link's range, and the conversion of text between code pages.
#include <cstring>

#include "dbf/DbfFile.h"
#include "dbf/DbfIndexCursor.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfMasterLink.h"
#include "dbf/DbfTable.h"
#include "platform/CodePages.h"
#include "platform/DataSource.h"

namespace orisonary {

namespace {

// Every key buffer in this file has this size, whether PadKey fills it from given bytes or
// KeyFromValue builds a key in it from a value.
constexpr size_t kKeyBufferSize = 101;  // the longest key and its terminator

// Locate compares only these field types as text, where the case and partial-key options apply.
bool IsTextField(const TField* field) {
  return field->DataType() == ftString || field->DataType() == ftFixedChar || field->DataType() == ftWideString;
}

bool EqualText(const std::string& a, const std::string& b, bool caseInsensitive) {
  return caseInsensitive ? SameText(a, b) : a == b;
}

bool StartsWithText(const std::string& text, const std::string& prefix, bool caseInsensitive) {
  return text.size() >= prefix.size() && EqualText(text.substr(0, prefix.size()), prefix, caseInsensitive);
}

bool IsNumber(const Variant& v) { return v.Type() == varInt64 || v.Type() == varDouble || v.Type() == varBoolean; }

// Null or empty matches only null or empty. Numbers, booleans included, compare by value: two
// Int64s exactly, any other pair as doubles, so 1 matches 1.0 and true matches 1. Other values try
// Variant equality, then their text; a value with no text form does not match.
bool EqualValues(const Variant& fieldValue, const Variant& value) {
  if (fieldValue.IsNullOrEmpty() || value.IsNullOrEmpty()) return fieldValue.IsNullOrEmpty() && value.IsNullOrEmpty();
  if (IsNumber(fieldValue) && IsNumber(value)) {
    if (fieldValue.Type() == varInt64 && value.Type() == varInt64) return fieldValue.AsInt64() == value.AsInt64();
    return fieldValue.AsDouble() == value.AsDouble();
  }
  if (fieldValue == value) return true;
  try {
    return fieldValue.AsString() == value.AsString();
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// ---- Locate ----

bool TDbfTable::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool answered = false;
  // The index answers only when a tag is selected and its expression equals keyFields in the
  // table's code page; otherwise the table is walked record by record.
  bool found = LocateByIndex(keyFields, keyValues, answered);
  if (!answered) found = LocateSequential(keyFields, keyValues, options);
  SetFound(found);
  // On a miss the walk has already returned to the record it started from, so no scroll happened
  // to report.
  if (found) DoAfterScroll();
  return found;
}

bool TDbfTable::LocateByIndex(const std::string& keyFields, const Variant& keyValues, bool& answered) {
  TIndexCursor* cursor = IndexCursor();
  // The tag's expression is stored in the table's code page.
  answered = cursor && cursor->IndexFile()->KeyExpression() == Translate(keyFields, true);
  // On the index path the case and partial-key options are not applied; the exact key search alone
  // decides.
  return answered && SearchKeyValue(keyValues, stEqual);
}

bool TDbfTable::LocateSequential(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  std::vector<TField*> fields = FieldList(*this, keyFields);
  std::vector<Variant> values;
  // One field takes a single value; several fields need an array of exactly as many values. Any
  // other pairing, such as "A;B" with one value, finds nothing without moving.
  if (fields.size() == 1 && !keyValues.IsArray()) {
    values.push_back(keyValues);
  } else if (keyValues.IsArray() && keyValues.ArrayLength() == fields.size()) {
    values = keyValues.Items();
  } else {
    return false;
  }
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  const bool partial = (options & loPartialKey) != 0;
  auto matches = [&] {
    for (size_t i = 0; i < fields.size(); ++i) {
      TField* f = fields[i];
      // A text field with a wanted value matches if equal, or, when it is the last field and
      // loPartialKey is set, if it starts with the wanted text. For example, "Smithers" matches
      // "smi" with both options set. Null wanted values and other types fall through to
      // EqualValues.
      if (IsTextField(f) && !values[i].IsNullOrEmpty()) {
        const std::string text = f->AsString(), wanted = values[i].AsString();
        const bool last = i + 1 == fields.size();
        if (EqualText(text, wanted, caseInsensitive)) continue;
        if (last && partial && text.size() > wanted.size() &&
            (wanted.empty() || StartsWithText(text, wanted, caseInsensitive)))
          continue;
        return false;
      }
      if (!EqualValues(f->AsVariant(), values[i])) return false;
    }
    return true;
  };
  // The walk starts at First, shows no controls on the way, stops on the first match, and goes
  // back to this bookmark when nothing matches. Controls are re-enabled even when the walk throws.
  const TBookmark saved = GetBookmark();
  bool found = false;
  DisableControls();
  try {
    First();
    while (!Eof() && !(found = matches())) Next();
    if (!found) GotoBookmark(saved);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return found;
}

// ---- key ranges and searches ----

void TDbfTable::SetKeyRange(const uint8_t* lowKey, const uint8_t* highKey) {
  TIndexCursor* cursor = IndexCursor();
  // Without a selected index the keys are ignored, but a navigable table still moves to its first
  // record.
  if (cursor) {
    uint8_t low[kKeyBufferSize], high[kKeyBufferSize];
    // The range holds the two keys themselves, so that records added
    // within it later are shown too.
    cursor->SetRange(cursor->PadKey(lowKey, low), cursor->PadKey(highKey, high));
  }
  if (Navigable()) First();
}

void TDbfTable::CancelKeyRange() {
  if (TIndexCursor* cursor = IndexCursor()) cursor->ClearRange();
  if (Navigable()) Refresh();
}

bool TDbfTable::SearchKeyValue(const Variant& value, TSearchKeyType mode) {
  TIndexCursor* cursor = IndexCursor();
  if (!cursor) return false;
  uint8_t doubleBuffer[8], textBuffer[kKeyBufferSize];
  return SearchKey(KeyFromProgramValue(*cursor, value, doubleBuffer, textBuffer), mode);
}

const uint8_t* TDbfTable::KeyFromProgramValue(TIndexCursor& cursor, const Variant& value, uint8_t* doubleBuffer,
                                              uint8_t* textBuffer) {
  // Only string values are converted to the table's code page before the key is built; numbers and
  // dates go to KeyFromValue unchanged.
  if (value.Type() != varString) return cursor.KeyFromValue(value, doubleBuffer, textBuffer);
  return cursor.KeyFromValue(Variant(Translate(value.AsString(), true)), doubleBuffer, textBuffer);
}

bool TDbfTable::SearchKeyBytes(const uint8_t* key, TSearchKeyType mode) {
  TIndexCursor* cursor = IndexCursor();
  if (!cursor) return false;
  // Key bytes are only padded to the key length and are not converted.
  uint8_t padded[kKeyBufferSize];
  return SearchKey(cursor->PadKey(key, padded), mode);
}

bool TDbfTable::SearchKey(const uint8_t* key, TSearchKeyType mode) {
  CheckBrowseMode();
  // The cursor is first placed on the active record, so a failed search leaves the table where it
  // was.
  UpdateCursorPos();
  const int32_t previous = cursor_->Bookmark();
  bool found = cursor_->Search(key, mode);
  // The entry found may be a record navigation does not show (deleted, or
  // refused by the filter): the search goes on to the next entry that still
  // answers it.
  TIndexCursor* index = IndexCursor();
  while (found && !CursorRecordShown())
    found = cursor_->Next() && (mode != stEqual || (index && index->OnKey(key)));
  if (found) {
    // The window of records is rebuilt around the record found.
    Resync(0);
  } else {
    cursor_->GotoBookmark(previous);
  }
  return found;
}

// ---- master link ----

const std::string& TDbfTable::MasterFields() const { return masterLink_->FieldNames(); }
void TDbfTable::SetMasterFields(const std::string& value) { masterLink_->SetFieldNames(value); }
TDataSource* TDbfTable::MasterSource() const { return masterLink_->DataSource(); }

void TDbfTable::SetMasterSource(TDataSource* source) {
  // A chain of dBase masters that comes back to this table would loop.
  for (TDataSource* s = source; s != nullptr;) {
    TDataSet* ds = s->DataSet();
    if (ds == this) DatabaseError(dbtext::CircularDataLink);
    auto* table = dynamic_cast<TDbfTable*>(ds);
    s = table ? table->MasterSource() : nullptr;
  }
  masterLink_->SetDataSource(source);
}

void TDbfTable::MasterRecordChanged() {
  // Pending edits are settled before the range moves to the new master key.
  CheckBrowseMode();
  ApplyMasterRange();
}

// This drops any key range, including one set through SetKeyRange.
void TDbfTable::MasterLinkDisabled() { CancelKeyRange(); }

void TDbfTable::ApplyMasterRange() {
  TIndexCursor* cursor = IndexCursor();
  if (!cursor) {
    // Without an index the master key cannot limit the records, so the table only returns to its
    // first record.
    if (Navigable()) First();
    return;
  }
  uint8_t doubleBuffer[8], textBuffer[kKeyBufferSize];
  const Variant key = masterLink_->MasterKey();
  // A null master key becomes an empty text key. Low and high are both that key, so only records
  // with exactly that key are shown.
  const uint8_t* bytes = cursor->KeyFromValue(key.IsNullOrEmpty() ? Variant(std::string()) : key, doubleBuffer,
                                              textBuffer);
  SetKeyRange(bytes, bytes);
}

// ---- text conversion ----

std::string TDbfTable::Translate(std::string_view text, bool toOem) {
  // A handler replaces both directions of the built-in conversion.
  if (OnTranslate) return OnTranslate(*this, text, toOem);
  TCodePageConverter* converter = toOem ? toTable_.get() : toAnsi_.get();
  // A missing converter means no conversion, so the text is returned as given.
  return converter ? converter->Convert(text) : std::string(text);
}

std::string TDbfTable::TranslateFrom(TDbfTable& source, std::string_view text) {
  // Through ANSI only when the pages differ: text of a page ANSI lacks
  // (Cyrillic between two CP866 tables) keeps its characters.
  if (&source == this || (!OnTranslate && !source.OnTranslate && source.textCodePage_ == textCodePage_))
    return std::string(text);
  // The source turns its text into ANSI with its own conversion or handler, and this table turns
  // the result into its own page.
  return Translate(source.Translate(text, false), true);
}

}  // namespace orisonary
