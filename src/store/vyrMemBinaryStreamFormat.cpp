#include "store/vyrMemBinaryStreamFormat.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ComponentStream.h"
#include "platform/Fields.h"
#include "store/vyrDeferredBlobs.h"

namespace orisonary {

namespace {

// Versions at which the layout grew.
constexpr int kVersionIndexDefs = 200;
constexpr int kVersionRecordLists = 230;
constexpr int kVersionNullFlags = 249;
constexpr int kVersionFieldKind = 250;
constexpr int kVersionDefaultExpression = 251;
// A stream with a list start right after the signature.
constexpr int kVersionNoInteger = 100;

// Type names by field-type ordinal, as streams store them.
constexpr std::string_view kTypeNames[] = {
    "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date",
    "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo", "ParadoxOle",
    "dBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString", "LargeInt", "ADT", "Array", "Reference",
    "DataSet", "HugeBlob", "HugeClob", "Variant", "Interface", "Dispatch", "Guid", "SQLTimeStamp",
    "FMTBcdField"};
constexpr int kTypeCount = static_cast<int>(std::size(kTypeNames));

constexpr std::string_view kKindNames[] = {"Data", "Calculated", "Lookup", "InternalCalc", "Aggregate"};

TFieldKind KindFromName(const std::string& name) {
  for (size_t k = 0; k < std::size(kKindNames); ++k)
    if (kKindNames[k] == name) return static_cast<TFieldKind>(k);
  return fkData;
}

// Dates outside the years 1 to 9999 are no date a field can hold.
constexpr double kMinDateTime = -693594.0;
constexpr double kMaxDateTime = 2958466.0;

[[noreturn]] void InvalidValue() { throw EReadError(SInvalidPropertyValue); }

// X times 10000 rounded to the nearest integer, ties to even, computed
// exactly (no rounding of the product first). False for NaN, infinities and
// results outside the signed 64-bit range.
bool DoubleToScaled(double x, int64_t& scaled) {
  if (!std::isfinite(x)) return false;
  if (x == 0) {
    scaled = 0;
    return true;
  }
  int exponent;
  double fraction = std::frexp(std::fabs(x), &exponent);  // |x| = fraction * 2^exponent
  // |x| = significand * 2^(exponent - 53) exactly, significand below 2^53.
  auto significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
  return BinaryToCurrency(x < 0, significand, exponent - 53, scaled);
}

// The double nearest Scaled / 10000 (ties to even), in one rounding.
double ScaledToDouble(int64_t scaled) {
  if (scaled == 0) return 0.0;
  const TCurrencyBinary b = CurrencyToBinary(scaled, 53);
  double value = std::ldexp(static_cast<double>(b.Significand), -b.Shift);
  return b.Negative ? -value : value;
}

// The currency value of a Currency or BCD field, in ten-thousandths. A
// Currency field's double beyond the currency range raises ERangeError.
int64_t ScaledCurrency(const TField& field) {
  if (field.DataType() != ftCurrency) return static_cast<const TBCDField&>(field).AsCurrency();
  double value = field.AsFloat();
  int64_t scaled;
  if (!DoubleToScaled(value, scaled))
    throw ERangeError(FormatText(dbtext::FieldRangeError, {Variant(value).AsString(), field.DisplayName(),
                                                           "-922337203685477.5808", "922337203685477.5807"}));
  return scaled;
}

}  // namespace

struct TvyrCustomBinaryStreamFormat::TStoredFieldDef {
  std::string name;
  TFieldType type = ftUnknown;
  int size = 0;
  std::string label, mask;
  int width = 0;
  bool required = false, readOnly = false;
  TFieldKind kind = fkData;
  std::string defaultExpression;
};

struct TvyrCustomBinaryStreamFormat::TStoredIndexDef {
  std::string name, fields, displayName;
  TIndexOptions options = 0;
};

TvyrCustomBinaryStreamFormat::TvyrCustomBinaryStreamFormat() = default;
TvyrCustomBinaryStreamFormat::~TvyrCustomBinaryStreamFormat() = default;

// ---- writing ----

void TvyrCustomBinaryStreamFormat::BeforeSave(TvyrCustomMemTable& table) {
  TvyrCustomStreamFormat::BeforeSave(table);
  writer_ = std::make_unique<TWriter>(*WorkStream(), buffer_size_);
  writer_->WriteSignature();
  writer_->WriteInteger(kTableStreamVersion);
}

void TvyrCustomBinaryStreamFormat::WriteFieldDef(const TField& f, int size) {
  writer_->WriteString(f.FieldName());
  writer_->WriteString(kTypeNames[f.DataType() < kTypeCount ? f.DataType() : 0]);
  writer_->WriteInteger(size);
  writer_->WriteString(f.DisplayName());
  writer_->WriteString(f.EditMask);
  writer_->WriteInteger(f.DisplayWidth());
  writer_->WriteBoolean(f.Required);
  writer_->WriteBoolean(f.ReadOnly);
  writer_->WriteString(kKindNames[(sfFieldKind & sfSaveFieldKind) ? f.FieldKind() : fkData]);
  writer_->WriteString(f.DefaultExpression);
}

void TvyrCustomBinaryStreamFormat::SaveDef(TvyrCustomMemTable& table) {
  writer_->WriteListBegin();
  if (sfDef & sfSaveDef) {
    auto saved = [&](const TField* f) { return SaveFieldMap()[static_cast<size_t>(table.Fields().IndexOf(f))] >= 0; };
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TField* f = table.Fields()[i];
      if (!saved(f)) continue;
      // An ADT's or array's size is the number of its child entries that
      // follow, so that a reader finds where its children end.
      int size = f->Size();
      if (auto* object = dynamic_cast<const TObjectField*>(f)) {
        size = 0;
        for (int c = 0; c < object->FieldCount(); ++c) size += saved(object->Fields(c)) ? 1 : 0;
      }
      WriteFieldDef(*f, size);
    }
  }
  writer_->WriteListEnd();
  writer_->WriteListBegin();
  if (sfIndexDef & sfSaveIndexDef) {
    TIndexDefs& defs = table.IndexDefs();
    for (int i = 0; i < defs.Count(); ++i) {
      const TIndexDef& d = defs[i];
      writer_->WriteString(d.Name);
      writer_->WriteString(d.Fields);
      writer_->WriteString(d.Name.empty() && (d.Options & ixPrimary) ? "<Primary>" : d.Name);
      writer_->WriteBoolean(d.Options & ixDescending);
      writer_->WriteBoolean(d.Options & ixCaseInsensitive);
      writer_->WriteBoolean(d.Options & ixNonMaintained);
      writer_->WriteBoolean(d.Options & ixUnique);
    }
  }
  writer_->WriteListEnd();
}

namespace {

// A field's value as the fields read it, in the record they serve.
void WriteFieldValue(TvyrRecordEntryWriter& entry, TField& f) {
  if (f.IsNull()) return entry.Null();
  switch (EntryValueOf(f.DataType())) {
    case TvyrEntryValue::Integer: return entry.Integer(static_cast<int32_t>(f.AsInteger()));
    case TvyrEntryValue::Boolean: return entry.Boolean(f.AsBoolean());
    case TvyrEntryValue::Float: return entry.Float(f.AsFloat());
    case TvyrEntryValue::Largeint: return entry.Largeint(f.AsInteger());
    case TvyrEntryValue::Currency: return entry.Currency(ScaledCurrency(f));
    case TvyrEntryValue::Text: return entry.Text(f.AsString());
  }
}

}  // namespace

// A record entry (TvyrRecordEntryWriter) of the record and, with
// sfSaveDeltas, of its older versions.
void TvyrCustomBinaryStreamFormat::WriteRecord(TvyrCustomMemTable& table, TvyrRecord* record) {
  TvyrRecordEntryWriter entry(*writer_);
  entry.Begin();
  for (TvyrRecord* v = record; v; v = (sfDeltas & sfSaveDeltas) ? v->PrevVersion : nullptr) {
    table.ServeRecord(v);
    entry.Status(v->UpdateStatus);
    for (int i = 0; i < table.FieldCount(); ++i) {
      int32_t index = SaveFieldMap()[static_cast<size_t>(i)];
      if (index < 0) continue;
      TField& f = *table.Fields()[index];
      if (v == record && table.OnSaveField) table.OnSaveField(table, index, f);
      WriteFieldValue(entry, f);
    }
  }
  entry.End();
}

bool TvyrCustomBinaryStreamFormat::SavesQuietly(const TvyrCustomMemTable& table) const {
  const bool filterRuns = table.Filtered() && (table.OnFilterRecord || !table.Filter().empty());
  return WritesRecordsQuietly(table) && !filterRuns && !table.OnSaveRecord && !table.OnProgress &&
         !table.RecalcOnIndex;
}

namespace {

// How far ahead of the record being saved its successors are fetched, and
// the step.
constexpr size_t kFetchAhead = 6;
constexpr int kCacheLine = 64;

}  // namespace

void TvyrCustomBinaryStreamFormat::SaveData(TvyrCustomMemTable& table) {
  TvyrCommon& store = table.Store();
  int saved = 0;
  table.SetSavedCompletely(true);
  writer_->WriteListBegin();
  // A save of changes (sfSaveDeltas) writes the deletion of a record that
  // existed before: without it a reader of the changes could not know the
  // record is gone. The indexes no longer hold deleted records, so they
  // follow the index's records, in storage order; acceptance lets them
  // through its update-status step unless a status filter is set.
  const bool deltas = sfDeltas & sfSaveDeltas;
  std::vector<TvyrRecord*> source;
  TvyrIndex* index = table.CurrentIndex();
  if ((sfUsingIndex & sfSaveUsingIndex) && index) {
    // A stale index would leave out records or repeat them.
    table.RefreshCurrentIndex();
    index = table.CurrentIndex();
    source.reserve(static_cast<size_t>(index->Count()));
    for (int i = 0; i < index->Count(); ++i) source.push_back(index->Entry(i));
    if (deltas && store.DeletedCount() > 0) {
      std::unordered_set<const TvyrRecord*> held(source.begin(), source.end());
      for (int id = 0; id < store.RecordListCount(); ++id)
        if (TvyrRecord* r = store.RecordAt(id); r && r->UpdateStatus == usDeleted && !held.count(r))
          source.push_back(r);
    }
  } else {
    for (int id = 0; id < store.RecordListCount(); ++id) source.push_back(store.RecordAt(id));
  }
  const size_t n = source.size();
  const bool quiet = SavesQuietly(table);
  const bool mayRefuse = !quiet || table.IsFiltered();
  // With no deleted record there is no status to leave out below.
  const bool asTheyStand = !mayRefuse && !deltas && table.SaveLimit < 1 && (sfData & sfSaveData) &&
                           store.DeletedCount() == 0;
  if (asTheyStand && KeepsRecordList(source)) {
    writer_->WriteListEnd();
    return;
  }
  try {
    for (size_t i = 0; i < n; ++i) {
      if (table.SaveLimit >= 1 && saved >= table.SaveLimit) {
        table.SetSavedCompletely(false);
        break;
      }
      if (i % 100 == 0) table.Progress(static_cast<int>(i * 100 / n), mtpcSave);
      // Records lie scattered in memory: the one a few places on is
      // fetched into the cache while this one is written.
      if (i + kFetchAhead < n && source[i + kFetchAhead]) {
        const char* ahead = reinterpret_cast<const char*>(source[i + kFetchAhead]);
        for (int at = 0; at < store.RecordAllocSize(); at += kCacheLine) __builtin_prefetch(ahead + at);
      }
      TvyrRecord* r = source[i];
      if (!r) continue;
      table.ServeRecord(r);
      if (!quiet) table.CalculateFields(r);
      if (mayRefuse && !table.AcceptRecord(r, false, deltas)) continue;
      bool accept = true;
      if (table.OnSaveRecord) table.OnSaveRecord(table, accept);
      if (!accept) continue;
      if (!(sfData & sfSaveData) && r->UpdateStatus == usUnmodified) continue;
      if (!(sfDontFilterDeltas & sfSaveDontFilterDeltas) && r->UpdateStatus == usDeleted) {
        const TvyrRecord* oldest = r;
        while (oldest->PrevVersion) oldest = oldest->PrevVersion;
        if (oldest->UpdateStatus == usInserted) continue;
      }
      WriteRecord(table, r);
      ++saved;
    }
  } catch (...) {
    table.ServeRecord(nullptr);
    throw;
  }
  table.ServeRecord(nullptr);
  writer_->WriteListEnd();
}

void TvyrCustomBinaryStreamFormat::AfterSave(TvyrCustomMemTable& table) {
  try {
    if (writer_) writer_->FlushBuffer();
  } catch (...) {
    writer_.reset();
    table.ServeRecord(nullptr);
    TvyrCustomStreamFormat::AfterSave(table);
    throw;
  }
  writer_.reset();
  table.ServeRecord(nullptr);
  TvyrCustomStreamFormat::AfterSave(table);
}

// ---- reading ----

void TvyrCustomBinaryStreamFormat::BeforeLoad(TvyrCustomMemTable& table) {
  TvyrCustomStreamFormat::BeforeLoad(table);
  stream_size_ = WorkStream()->Size();
  progress_counter_ = 0;
  index_defs_present_ = false;
  reader_ = std::make_unique<TReader>(*WorkStream(), buffer_size_);
  reader_->ReadSignature();
  stream_version_ = reader_->NextValue() == TValueType::vaList ? kVersionNoInteger : reader_->ReadInteger();
}

TvyrCustomBinaryStreamFormat::TStoredFieldDef TvyrCustomBinaryStreamFormat::ReadFieldDef() {
  TStoredFieldDef d;
  d.name = reader_->ReadString();
  std::string typeName = reader_->ReadString();
  d.size = reader_->ReadInteger();
  d.label = reader_->ReadString();
  d.mask = reader_->ReadString();
  d.width = reader_->ReadInteger();
  d.required = reader_->ReadBoolean();
  d.readOnly = reader_->ReadBoolean();
  if (stream_version_ >= kVersionFieldKind) d.kind = KindFromName(reader_->ReadString());
  if (stream_version_ >= kVersionDefaultExpression) d.defaultExpression = reader_->ReadString();
  int type = 0;
  while (type < kTypeCount && kTypeNames[type] != typeName) ++type;
  if (type == kTypeCount || !IsSupportedFieldType(static_cast<TFieldType>(type)))
    throw EMemTableError(FormatText(vyrtext::UnknownFieldType, {typeName}));
  d.type = static_cast<TFieldType>(type);
  // A size no record can hold is refused here, before a field is made of it.
  if (d.size < 0 || TvyrCommon::FieldDataSize(d.type, d.size) > kMaxRecordSize)
    throw EMemTableError("Fielddef " + d.name + " (" + d.name + ")" +
                         FormatText(vyrtext::SizeNotSupported, {std::to_string(d.size)}));
  return d;
}

TvyrCustomBinaryStreamFormat::TStoredIndexDef TvyrCustomBinaryStreamFormat::ReadIndexDef() {
  TStoredIndexDef d;
  d.name = reader_->ReadString();
  d.fields = reader_->ReadString();
  d.displayName = reader_->ReadString();
  if (reader_->ReadBoolean()) d.options |= ixDescending;
  if (reader_->ReadBoolean()) d.options |= ixCaseInsensitive;
  if (reader_->ReadBoolean()) d.options |= ixNonMaintained;
  if (reader_->ReadBoolean()) d.options |= ixUnique;
  return d;
}

namespace {

bool IsObjectType(TFieldType type) { return type == ftADT || type == ftArray; }

}  // namespace

// Makes the field of entry K and, for an ADT or array, the fields of the
// entries of its children after it (its size tells how many; each element
// of an array is one child with its own children). Returns the entry after
// them. An ADT or array and everything under it are data fields.
size_t TvyrCustomBinaryStreamFormat::MakeFieldTree(const std::vector<TStoredFieldDef>& entries, size_t k,
                                                   TObjectField* parent,
                                                   std::vector<std::unique_ptr<TField>>& made) {
  const TStoredFieldDef& d = entries[k];
  std::unique_ptr<TField> field = CreateFieldForType(d.name, d.type, d.type == ftADT ? 0 : d.size);
  if (parent) field->SetParentField(parent);
  std::string fullName = field->FullName();
  for (const auto& other : made)
    if (SameText(other->FullName(), fullName)) DatabaseErrorFmt(dbtext::DuplicateFieldName, {fullName});
  field->SetFieldKind(parent || IsObjectType(d.type) ? fkData : d.kind);
  auto* object = dynamic_cast<TObjectField*>(field.get());
  made.push_back(std::move(field));
  size_t next = k + 1;
  if (!object) return next;
  size_t firstElement = next, elementEnd = next;
  for (int i = 0; i < d.size; ++i) {
    if (next >= entries.size())
      throw EMemTableError(FormatText(vyrtext::MissingChildFields,
                                      {fullName, std::to_string(i), std::to_string(d.size)}));
    size_t end = MakeFieldTree(entries, next, object, made);
    if (d.type == ftArray && i == 0) elementEnd = end;
    // The encoding is a prefix code: two elements have the same shape when
    // their entries agree in type and size one by one.
    if (d.type == ftArray && i > 0) {
      bool same = end - next == elementEnd - firstElement;
      for (size_t j = 0; same && j < end - next; ++j)
        same = entries[next + j].type == entries[firstElement + j].type &&
               entries[next + j].size == entries[firstElement + j].size;
      if (!same) throw EMemTableError(FormatText(vyrtext::ArrayElementsDiffer, {fullName}));
    }
    next = end;
  }
  return next;
}

// Every definition is read and checked before the table is touched, so a
// stream whose definitions cannot be read leaves the table as it was.
void TvyrCustomBinaryStreamFormat::LoadDef(TvyrCustomMemTable& table) {
  std::vector<TStoredFieldDef> fields;
  reader_->ReadListBegin();
  while (!reader_->EndOfList()) {
    if (fields.size() >= static_cast<size_t>(kMaxFields)) throw EMemTableError(vyrtext::TooManyFieldDefs);
    fields.push_back(ReadFieldDef());
  }
  reader_->ReadListEnd();
  std::vector<TStoredIndexDef> indexes;
  if (stream_version_ >= kVersionIndexDefs) {
    reader_->ReadListBegin();
    while (!reader_->EndOfList()) indexes.push_back(ReadIndexDef());
    reader_->ReadListEnd();
  }
  const bool define = sfDef & sfLoadDef;
  if (define && !fields.empty()) {
    // The field objects are made (and their names and children checked)
    // first: a type without a field class, a repeated name or a damaged
    // tree of child fields raises here, table untouched.
    std::vector<std::unique_ptr<TField>> made;
    for (size_t k = 0; k < fields.size();) k = MakeFieldTree(fields, k, nullptr, made);
    table.Close();
    table.ResetFields();
    table.FieldDefs().Clear();
    for (size_t k = 0; k < fields.size(); ++k) {
      const TStoredFieldDef& d = fields[k];
      TField& f = table.AddStoredField(std::move(made[k]));
      f.Required = d.required;
      f.DisplayLabel = d.label == d.name ? std::string() : d.label;
      f.EditMask = d.mask;
      f.ReadOnly = d.readOnly;
      f.SetDisplayWidth(d.width);
      f.DefaultExpression = d.defaultExpression;
    }
    TvyrCustomMemTable::DescribeFields(table, table.FieldDefs());
  }
  if (!indexes.empty()) {
    index_defs_present_ = true;
    if (define) {
      table.IndexDefs().Clear();
      // Named from the display name last, as the stored name is written first.
      for (const TStoredIndexDef& d : indexes) table.IndexDefs().Add(d.displayName, d.fields, d.options);
    }
  }
  if (!fields.empty()) table.Open();
}

void TvyrCustomBinaryStreamFormat::ReadValue(TField& f) {
  if (stream_version_ >= kVersionNullFlags && reader_->ReadBoolean()) {
    f.Clear();
    return;
  }
  switch (f.DataType()) {
    case ftSmallint: case ftInteger: case ftWord: f.SetAsInteger(reader_->ReadInteger()); break;
    case ftAutoInc: {
      int32_t v = reader_->ReadInteger();
      f.SetAsInteger(v);
      TvyrCommon& store = static_cast<TvyrCustomMemTable*>(f.DataSet())->Store();
      if (store.AutoIncMax() < v) store.SetAutoIncMax(v);
      break;
    }
    case ftBoolean: f.SetAsBoolean(reader_->ReadBoolean()); break;
    case ftFloat: {
      double v = reader_->ReadFloat();
      if (std::isnan(v)) InvalidValue();
      f.SetAsFloat(v);
      break;
    }
    case ftLargeint: {
      int64_t v;
      if (!reader_->ReadExtended().ToInt64(v)) InvalidValue();
      f.SetAsInteger(v);
      break;
    }
    case ftCurrency: case ftBCD: {
      int64_t scaled;
      if (!reader_->ReadExtended().ToCurrency(scaled)) InvalidValue();
      if (f.DataType() == ftCurrency)
        f.SetAsFloat(ScaledToDouble(scaled));
      else
        static_cast<TBCDField&>(f).SetAsCurrency(scaled);
      break;
    }
    case ftDate: case ftTime: case ftDateTime: {
      double v = reader_->ReadFloat();
      if (v == 0.0) {
        f.Clear();  // a zero date stands for no date
        break;
      }
      if (!(v >= kMinDateTime && v <= kMaxDateTime)) InvalidValue();
      f.SetAsFloat(v);
      // A value so close to zero that the field holds it as zero is no date
      // either, so that it reads back the same after a save.
      if (f.AsFloat() == 0.0) f.Clear();
      break;
    }
    case ftADT: case ftArray: reader_->ReadString(); break;  // the children's values follow
    default: f.SetAsString(reader_->ReadString()); break;
  }
}

// The values of one version, one per table field in field order.
void TvyrCustomBinaryStreamFormat::ReadValues(TvyrCustomMemTable& table, bool current) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    TField& f = *table.Fields()[i];
    ReadValue(f);
    if (current && table.OnLoadField) table.OnLoadField(table, i, f);
  }
}

void TvyrCustomBinaryStreamFormat::ReportLoadProgress(TvyrCustomMemTable& table) {
  progress_counter_ = (progress_counter_ + 1) % 100;
  if (progress_counter_ == 0 && stream_size_ > 0)
    table.Progress(static_cast<int>(reader_->Position() * 100 / stream_size_), mtpcLoad);
}

// Reads one record entry into a new record (with its older versions linked
// behind it). The record is freed when reading fails.
TvyrRecord* TvyrCustomBinaryStreamFormat::ReadRecord(TvyrCustomMemTable& table) {
  TvyrCommon& store = table.Store();
  TvyrRecord* record = store.AllocRecord();
  record->Flags = kRecordOwnsVersions;
  auto readStatus = [&](TvyrRecord* r) {
    int32_t status = reader_->ReadInteger();
    if (status < usUnmodified || status > usDeleted) InvalidValue();
    r->UpdateStatus = static_cast<uint8_t>(status);
  };
  try {
    table.ServeRecord(record);
    if (stream_version_ < kVersionRecordLists) {
      ReadValues(table, true);
      return record;
    }
    reader_->ReadListBegin();
    readStatus(record);
    ReadValues(table, true);
    TvyrRecord* newest = record;
    while (!reader_->EndOfList()) {
      TvyrRecord* older = store.AllocRecord();
      older->Flags = kRecordOwnsVersions;
      newest->PrevVersion = older;
      newest = older;
      table.ServeRecord(older);
      readStatus(older);
      ReadValues(table, false);
    }
    reader_->ReadListEnd();
  } catch (...) {
    table.ServeRecord(nullptr);
    store.FreeRecord(record, true, true);
    throw;
  }
  return record;
}

void TvyrCustomBinaryStreamFormat::LoadData(TvyrCustomMemTable& table) {
  if (!table.Active()) table.Open();
  TvyrCommon& store = table.Store();
  TDataSetState old = table.EnterTempState(dsInsert);
  // Blob values compressed in batches across the cores, when the table allows.
  TvyrCustomMemTable& events = *store.Owner();
  std::optional<TvyrDeferredBlobs> deferred;
  if (events.ParallelBlobCompression && events.OnCompressBlobStream && !events.DeferredBlobs()) deferred.emplace(events);
  try {
    table.LookupAutoIncField();
    // The record list grows once, from the stream size, with 2% to spare.
    if (store.DataSize() > 0) {
      size_t n = static_cast<size_t>(stream_size_ / store.DataSize());
      store.ReserveRecords(n + n / 50);
    }
    int loaded = 0;
    table.SetLoadedCompletely(true);
    reader_->ReadListBegin();
    bool stopped = false;
    while (!reader_->EndOfList()) {
      ReportLoadProgress(table);
      if (table.LoadLimit >= 1 && loaded >= table.LoadLimit) {
        table.SetLoadedCompletely(false);
        stopped = true;
        break;
      }
      if (deferred) deferred->BeginRecord();
      TvyrRecord* record = ReadRecord(table);
      bool accept = true;
      try {
        if (table.OnLoadRecord) table.OnLoadRecord(table, accept);
        if (accept) {
          uint8_t status = record->UpdateStatus;
          store.AppendRecord(record);
          record->UpdateStatus = status;  // the stored status, not the one appending gives
          if (status == usDeleted) store.IncDeletedCount();
          ++loaded;
        }
      } catch (...) {
        table.ServeRecord(nullptr);
        store.FreeRecord(record, true, true);
        throw;
      }
      table.ServeRecord(nullptr);
      if (!accept) {
        if (deferred) deferred->DropRecord();
        store.FreeRecord(record, true, true);
      }
      if (deferred) deferred->EndRecord();
    }
    if (!stopped) reader_->ReadListEnd();
    if (deferred) deferred->Finish();
  } catch (...) {
    table.ServeRecord(nullptr);
    table.LeaveTempState(old);
    throw;
  }
  table.ServeRecord(nullptr);
  table.LeaveTempState(old);
}

void TvyrCustomBinaryStreamFormat::AfterLoad(TvyrCustomMemTable& table) {
  reader_.reset();  // leaves the stream just after the last value read
  table.ServeRecord(nullptr);
  try {
    if (index_defs_present_ && table.Active()) table.SyncIndexesWithDefs();
  } catch (...) {
    TvyrCustomStreamFormat::AfterLoad(table);
    throw;
  }
  TvyrCustomStreamFormat::AfterLoad(table);
}

}  // namespace orisonary
