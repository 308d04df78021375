/*
 * Implements the field objects that read and write a record's values. Each typed accessor packs or
 * unpacks its value in a byte buffer with LoadNative and StoreNative. It then calls GetData or
 * SetData, which forward to the data set's GetFieldData and SetFieldData, or during Validate read
 * the buffer under validation. ADT and array fields hold no bytes of their own: their value is
 * that of their child fields. CreateFieldForType picks a class per field type, AddFieldForDef
 * builds a field tree from a definition within a field budget, and TFields owns the list and
 * resolves names without regard to case.
 */
#include "platform/Fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Bcd.h"
#include "platform/BlobStream.h"
#include "platform/ByteOrder.h"
#include "platform/DataSet.h"
#include "platform/FieldDefs.h"
#include "platform/Streams.h"

namespace orisonary {

namespace {

// A zeroed value buffer of Size bytes; short ones live on the stack, since
// string fields are read and written record after record.
class ValueBuffer {
 public:
  explicit ValueBuffer(int size) : size_(static_cast<size_t>(size)) {
    // Up to 264 bytes stay in the stack array. Only the first size bytes are zeroed, which are the
    // only ones handed out.
    if (size_ > small_.size()) big_.assign(size_, '\0');
    else std::memset(small_.data(), 0, size_);
  }
  char* data() { return size_ > small_.size() ? big_.data() : small_.data(); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::array<char, 264> small_;
  std::vector<char> big_;
};

// Dates and times as text: "YYYY-MM-DD", "HH:MM:SS" and both joined by a blank.
std::string DateText(TDateTime value) {
  // 1 January 0001 .. 31 December 9999, the span DecodeDate handles.
  if (!(value >= -693593.0 && value < 2958466.0)) throw EConvertError("Invalid date/time value");
  int y, m, d;
  // The range check above enforces the precondition of DecodeDate. For example, 0.0 gives
  // "1899-12-30".
  DecodeDate(value, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeText(TDateTime value, bool withMilliseconds = false) {
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  char buf[20];
  // Milliseconds are written only when asked for and nonzero. For example, 0.5 plus 250 ms gives
  // "12:00:00.250".
  if (withMilliseconds && ms != 0) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, ms);
  else std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

// "HH:MM:SS", optionally followed by ".zzz" (one to three digits of
// milliseconds), at the start of Text; what follows is not looked at.
// Missing: no such time there; otherwise Valid tells whether it names one.
enum class TimeParse { Missing, Valid, Invalid };
TimeParse ParseTime(const char* text, TDateTime& time) {
  int h = 0, n = 0, s = 0, used = 0;
  // %n is not counted in the result, so exactly three numbers must be read. %d also skips leading
  // blanks and accepts a sign.
  if (std::sscanf(text, "%d:%d:%d%n", &h, &n, &s, &used) != 3) return TimeParse::Missing;
  int ms = 0;
  const char* rest = text + used;
  // A '.' is taken as the start of milliseconds only when a digit follows it.
  if (rest[0] == '.' && rest[1] >= '0' && rest[1] <= '9') {
    int digits = 0;
    for (++rest; *rest >= '0' && *rest <= '9' && digits < 3; ++rest, ++digits) ms = ms * 10 + (*rest - '0');
    // Scales to milliseconds: ".5" gives 500, ".05" gives 50 and ".123" gives 123. Digits after
    // the third are left unread.
    for (; digits < 3; ++digits) ms *= 10;
  }
  // Parts out of range, such as 25:00:00 or a negative minute, make the result Invalid rather than
  // Missing.
  return TryEncodeTime(h, n, s, ms, time) ? TimeParse::Valid : TimeParse::Invalid;
}

}  // namespace

// Accepts "YYYY-MM-DD", that followed by blanks and "HH:MM:SS[.zzz]", or a time alone. Anything
// else raises EConvertError.
TDateTime TextToDateTime(const std::string& text) {
  int y = 0, m = 0, d = 0, used = 0;
  TDateTime date = 0, time = 0;
  bool ok = false;
  // Time-only text such as "12:30:00" yields one conversion here, so it falls to the else branch.
  if (std::sscanf(text.c_str(), "%d-%d-%d%n", &y, &m, &d, &used) == 3) {
    const char* rest = text.c_str() + used;
    while (*rest == ' ') ++rest;
    // A time is looked for only after at least one blank. Text joined directly to the day is not
    // parsed as a time.
    TimeParse t = rest == text.c_str() + used ? TimeParse::Missing : ParseTime(rest, time);
    ok = TryEncodeDate(y, m, d, date) && t != TimeParse::Invalid;
    // Leaves the time at zero unless a valid time was actually parsed.
    if (t != TimeParse::Valid) time = 0;
  } else {
    ok = ParseTime(text.c_str(), time) == TimeParse::Valid;
  }
  if (!ok) throw EConvertError(FormatText(dbtext::InvalidDateTime, {text}));
  // Same sign rule as the platform: "1899-12-29 06:00:00" gives -1 - 0.25 = -1.25.
  return date < 0 ? date - time : date + time;
}

// ---- TField ----

TField::TField(TFieldType type, int size) : data_type_(type), size_(size) {}
TField::~TField() = default;

void TField::SetFieldName(const std::string& name) { field_name_ = name; }

void TField::SetParentField(TObjectField* parent) {
  parent_ = parent;
  // The index is taken before the push, so array elements are numbered 0, 1, 2 in the order they
  // are attached. An ADT's size tracks its child count. The parent must not be null.
  element_index_ = parent->DataType() == ftArray ? parent->FieldCount() : -1;
  parent->children_.push_back(this);
  if (parent->DataType() == ftADT) parent->size_ = parent->FieldCount();
}

std::string TField::FullName() const {
  if (!parent_) return field_name_;
  // For example, element 2 of "Items" gives "Items[2]", and "City" under "Address" gives
  // "Address.City". Nested parents compose, as in "Orders[0].Qty".
  if (element_index_ >= 0) return parent_->FullName() + "[" + std::to_string(element_index_) + "]";
  return parent_->FullName() + "." + field_name_;
}

void TField::SetFieldKind(TFieldKind kind) { field_kind_ = kind; }

int TField::DataSize() const {
  switch (data_type_) {
    // Booleans take two bytes (an int16). Types not listed here give 0.
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: return 4;
    case ftLargeint: case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: return 8;
    default: return 0;
  }
}

bool TField::GetData(void* buffer) const {
  if (validating_) {
    // While validating, reads see the proposed value instead of the record. A null proposed buffer
    // means a null value, so false is returned. A null Buffer only asks whether there is a value.
    if (!validating_buffer_) return false;
    if (buffer) std::memcpy(buffer, validating_buffer_, static_cast<size_t>(DataSize()));
    return true;
  }
  // data_set_ is set when TFields::Add takes the field, so a field not yet added has no data set.
  if (!data_set_) DatabaseErrorFmt(dbtext::DataSetMissing, {field_name_});
  return data_set_->GetFieldData(this, buffer);
}

void TField::SetData(const void* buffer) {
  if (!data_set_) DatabaseErrorFmt(dbtext::DataSetMissing, {field_name_});
  data_set_->SetFieldData(this, buffer);
}

Variant TField::OldValue() const {
  if (!data_set_) DatabaseErrorFmt(dbtext::DataSetMissing, {field_name_});
  return data_set_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = true;
  // OnValidate sees the proposed value through GetData and the As... readers. Reset restores
  // normal reads even when OnValidate throws.
  validating_buffer_ = buffer;
  struct Reset {
    TField* f;
    ~Reset() { f->validating_ = false; f->validating_buffer_ = nullptr; }
  } reset{this};
  OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(dbtext::FieldAccessError, {DisplayName(), typeName});
}

// Bounds are inclusive. For example, 70000 into a Smallint gives "70000 is not a valid value for
// field 'Qty'. The allowed range is -32768 to 32767".
void TField::CheckRange(int64_t value, int64_t min, int64_t max) const {
  if (value < min || value > max)
    throw ERangeError(FormatText(dbtext::FieldRangeError,
                                 {std::to_string(value), DisplayName(), std::to_string(min), std::to_string(max)}));
}

std::string TField::AsString() const {
  Variant v = AsVariant();
  // Goes through AsVariant, so every subclass that gives a variant also gives text, with empty
  // text for null.
  return v.IsNull() ? std::string() : v.AsString();
}
// These base accessors stand for conversions a class does not offer. Each raises FieldAccessError
// naming the accessor's type, as in "Cannot access field 'Qty' as type Boolean".
void TField::SetAsString(const std::string&) { AccessError("String"); }
int64_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int64_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

// ---- TStringField ----

std::string TStringField::AsString() const {
  ValueBuffer buf(DataSize());
  if (!GetData(buf.data())) return std::string();
  // The length stops at the first NUL or at size_ characters, whichever is first, so a value
  // filling the whole width needs no terminator.
  return std::string(buf.data(), strnlen(buf.data(), static_cast<size_t>(size_)));
}

void TStringField::SetAsString(const std::string& value) {
  ValueBuffer buf(DataSize());
  // Truncates at size_ characters and at any embedded NUL. The rest stays zero from ValueBuffer,
  // so short values are NUL-padded. For example, size 5 and "abcdefg" store "abcde".
  size_t n = strnlen(value.c_str(), std::min(value.size(), static_cast<size_t>(size_)));
  std::memcpy(buf.data(), value.data(), n);
  SetData(buf.data());
}

int64_t TStringField::AsInteger() const { return Variant(AsString()).AsInt64(); }
double TStringField::AsFloat() const { return Variant(AsString()).AsDouble(); }

bool TStringField::AsBoolean() const {
  std::string s = AsString();
  // Only the first character decides: "yes" and "T" are true, while "1", "no" and empty text are
  // false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

Variant TStringField::AsVariant() const {
  ValueBuffer buf(DataSize());
  if (!GetData(buf.data())) return Variant::Null();
  return Variant(std::string(buf.data(), strnlen(buf.data(), static_cast<size_t>(size_))));
}

void TStringField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear(); else SetAsString(value.AsString());
}

// ---- TIntegerField ----

bool TIntegerField::Read(int64_t& value) const {
  // Four bytes cover all three stored widths. On null, false is returned and Value is left
  // unchanged.
  uint8_t buf[4] = {};
  if (!GetData(buf)) return false;
  switch (data_type_) {
    case ftSmallint: value = LoadNative<int16_t>(buf); break;
    case ftWord: value = LoadNative<uint16_t>(buf); break;
    default: value = LoadNative<int32_t>(buf); break;
  }
  return true;
}

int64_t TIntegerField::AsInteger() const {
  int64_t v = 0;
  // A null value reads as 0.
  Read(v);
  return v;
}

std::string TIntegerField::AsString() const {
  int64_t v = 0;
  return Read(v) ? std::to_string(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& value) {
  // Empty text clears the field rather than storing 0.
  if (value.empty()) Clear(); else SetAsInteger(Variant(value).AsInt64());
}

void TIntegerField::SetAsInteger(int64_t value) {
  uint8_t buf[4] = {};
  switch (data_type_) {
    // Each width is checked before storing, so an out-of-range value raises ERangeError instead of
    // being truncated by the cast.
    case ftSmallint: CheckRange(value, INT16_MIN, INT16_MAX); StoreNative(buf, static_cast<int16_t>(value)); break;
    case ftWord: CheckRange(value, 0, UINT16_MAX); StoreNative(buf, static_cast<uint16_t>(value)); break;
    default: CheckRange(value, INT32_MIN, INT32_MAX); StoreNative(buf, static_cast<int32_t>(value)); break;
  }
  // MinValue and MaxValue both zero mean no limit of the field's own. Otherwise both bounds apply
  // on top of the width check.
  if (MaxValue != 0 || MinValue != 0) CheckRange(value, MinValue, MaxValue);
  SetData(buf);
}

void TIntegerField::SetAsFloat(double value) { SetAsInteger(Variant(value).AsInt64()); }

Variant TIntegerField::AsVariant() const {
  int64_t v = 0;
  return Read(v) ? Variant(v) : Variant::Null();
}

void TIntegerField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear(); else SetAsInteger(value.AsInt64());
}

// ---- TLargeintField ----

int64_t TLargeintField::AsInteger() const {
  uint8_t buf[8] = {};
  // A null value reads as 0. No range check is needed, because the storage is a full int64.
  return GetData(buf) ? LoadNative<int64_t>(buf) : 0;
}

std::string TLargeintField::AsString() const {
  uint8_t buf[8] = {};
  return GetData(buf) ? std::to_string(LoadNative<int64_t>(buf)) : std::string();
}

void TLargeintField::SetAsString(const std::string& value) {
  if (value.empty()) Clear(); else SetAsInteger(Variant(value).AsInt64());
}

void TLargeintField::SetAsInteger(int64_t value) {
  uint8_t buf[8];
  StoreNative(buf, value);
  SetData(buf);
}

void TLargeintField::SetAsFloat(double value) { SetAsInteger(Variant(value).AsInt64()); }

Variant TLargeintField::AsVariant() const {
  uint8_t buf[8] = {};
  return GetData(buf) ? Variant(LoadNative<int64_t>(buf)) : Variant::Null();
}

void TLargeintField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear(); else SetAsInteger(value.AsInt64());
}

// ---- TBooleanField ----

bool TBooleanField::AsBoolean() const {
  uint8_t buf[2] = {};
  // Stored as an int16, where any nonzero value is true. Null reads as false.
  return GetData(buf) && LoadNative<int16_t>(buf) != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  uint8_t buf[2];
  StoreNative(buf, static_cast<int16_t>(value ? 1 : 0));
  SetData(buf);
}

std::string TBooleanField::AsString() const {
  uint8_t buf[2] = {};
  if (!GetData(buf)) return std::string();
  return LoadNative<int16_t>(buf) != 0 ? "True" : "False";
}

void TBooleanField::SetAsString(const std::string& value) {
  if (value.empty()) return Clear();
  auto prefixOf = [&](const char* word) {
    // Matches when Value is a case-insensitive prefix of the word. For example, "t", "TR" and
    // "false" match, while "yes" and "Truex" do not. "False" is tried first.
    return value.size() <= std::strlen(word) && SameText(value, std::string(word, value.size()));
  };
  if (prefixOf("False")) SetAsBoolean(false);
  else if (prefixOf("True")) SetAsBoolean(true);
  else DatabaseErrorFmt(dbtext::InvalidBoolValue, {value, DisplayName()});
}

Variant TBooleanField::AsVariant() const {
  uint8_t buf[2] = {};
  return GetData(buf) ? Variant(LoadNative<int16_t>(buf) != 0) : Variant::Null();
}

void TBooleanField::SetAsVariant(const Variant& value) {
  // String variants follow the text rules above instead of a variant conversion.
  if (value.IsNullOrEmpty()) Clear();
  else if (value.Type() == varString) SetAsString(value.AsString());
  else SetAsBoolean(value.AsBoolean());
}

// ---- TFloatField ----

double TFloatField::AsFloat() const {
  uint8_t buf[8] = {};
  return GetData(buf) ? LoadNative<double>(buf) : 0.0;
}

void TFloatField::SetAsFloat(double value) {
  // Limits are inclusive, and NaN fails both comparisons, so it is rejected whenever limits are
  // set. With both limits zero, any value is stored.
  if ((MaxValue != 0 || MinValue != 0) && !(value >= MinValue && value <= MaxValue))
    throw ERangeError(FormatText(dbtext::FieldRangeError, {Variant(value).AsString(), DisplayName(),
                                                           Variant(MinValue).AsString(), Variant(MaxValue).AsString()}));
  uint8_t buf[8];
  StoreNative(buf, value);
  SetData(buf);
}

int64_t TFloatField::AsInteger() const { return Variant(AsFloat()).AsInt64(); }

std::string TFloatField::AsString() const {
  Variant v = AsVariant();
  return v.IsNull() ? std::string() : v.AsString();
}

void TFloatField::SetAsString(const std::string& value) {
  if (value.empty()) Clear(); else SetAsFloat(Variant(value).AsDouble());
}

Variant TFloatField::AsVariant() const {
  uint8_t buf[8] = {};
  return GetData(buf) ? Variant(LoadNative<double>(buf)) : Variant::Null();
}

void TFloatField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear(); else SetAsFloat(value.AsDouble());
}

// ---- TBCDField ----

namespace {

[[noreturn]] void InvalidBcd(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid BCD value");
}

}  // namespace

std::string TBCDField::AsString() const {
  TBcd b;
  if (!GetData(&b)) return std::string();
  // Stored bytes that are not a valid BCD are reported as "?" instead of converted.
  if (!IsValidBcd(b)) InvalidBcd("?");
  return BcdToStr(b);
}

void TBCDField::SetAsString(const std::string& value) {
  if (value.empty()) return Clear();
  TBcd b;
  if (!TryStrToBcd(value, b)) InvalidBcd(value);
  SetData(&b);
}

double TBCDField::AsFloat() const {
  std::string s = AsString();
  // Converts through the BCD text, so a null value gives 0.0.
  return s.empty() ? 0.0 : std::strtod(s.c_str(), nullptr);
}

void TBCDField::SetAsFloat(double value) {
  if (!std::isfinite(value)) InvalidBcd(std::to_string(value));
  char text[400];
  // size_ serves as the number of decimal places, clamped to 0..32, and %f rounds. For example,
  // size 2 and 3.14159 give "3.14". The 400 bytes hold the widest finite double printed this way.
  std::snprintf(text, sizeof text, "%.*f", std::clamp(size_, 0, 32), value);
  SetAsString(text);
}

int64_t TBCDField::AsInteger() const { return Variant(AsFloat()).AsInt64(); }

int64_t TBCDField::AsCurrency() const {
  TBcd b;
  if (!GetData(&b)) return 0;
  int64_t c = 0;
  // The message shows the stored number when the bytes form a valid BCD.
  if (!TryBcdToCurrency(b, c)) InvalidBcd(IsValidBcd(b) ? BcdToStr(b) : "?");
  return c;
}

void TBCDField::SetAsCurrency(int64_t value) {
  TBcd b = CurrencyToBcd(value);
  SetData(&b);
}

Variant TBCDField::AsVariant() const {
  // The variant is a double, so digits beyond double precision are not kept.
  if (IsNull()) return Variant::Null();
  return Variant(AsFloat());
}

void TBCDField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear();
  else if (value.Type() == varString) SetAsString(value.AsString());
  else if (value.Type() == varInt64) SetAsInteger(value.AsInt64());
  else SetAsFloat(value.AsDouble());
}

// ---- TDateTimeField ----

TDateTime TDateTimeField::AsDateTime() const {
  uint8_t buf[8] = {};
  // A null value reads as 0, which is 30 December 1899.
  if (!GetData(buf)) return 0;
  return FromNative(data_type_, buf);
}

// Layouts: ftDate holds the stamp's Date as an int32, ftTime the milliseconds of the day as an
// int32, and the rest a double of Date * MSecsPerDay + Time. The double is checked before the
// integer cast. A 1e15 limit keeps Date within int32, and TimeStampToDateTime then rejects Date 0.
TDateTime TDateTimeField::FromNative(TFieldType type, const uint8_t* buf) {
  TTimeStamp stamp;
  switch (type) {
    case ftDate:
      stamp.Date = LoadNative<int32_t>(buf);
      break;
    case ftTime:
      // Fixing the date at DateDelta makes the day part 0, so the result is only the time. For
      // example, 21600000 gives 0.25.
      stamp.Date = DateDelta;
      stamp.Time = LoadNative<int32_t>(buf);
      break;
    default: {
      double ms = LoadNative<double>(buf);
      if (!std::isfinite(ms) || ms < 0 || ms > 1e15) throw EConvertError("Invalid date/time value");
      auto whole = static_cast<int64_t>(ms);
      stamp.Date = static_cast<int32_t>(whole / MSecsPerDay);
      stamp.Time = static_cast<int32_t>(whole % MSecsPerDay);
      break;
    }
  }
  return TimeStampToDateTime(stamp);
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  uint8_t buf[8] = {};
  // ftDate keeps only the day and ftTime only the time of day. For example, 1.5 stored in a time
  // field becomes 43200000.
  switch (data_type_) {
    case ftDate: StoreNative(buf, stamp.Date); break;
    case ftTime: StoreNative(buf, stamp.Time); break;
    // For example, 0.0 has Date 693594 and is stored as 693594 * 86400000 ms.
    default: StoreNative(buf, static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time); break;
  }
  SetData(buf);
}

std::string TDateTimeField::AsString() const {
  // The null check comes first, so null gives empty text instead of "1899-12-30".
  if (IsNull()) return std::string();
  TDateTime v = AsDateTime();
  switch (data_type_) {
    case ftDate: return DateText(v);
    case ftTime: return TimeText(v);
    // For example, 1.5 gives "1899-12-31 12:00:00". Milliseconds are not shown here.
    default: return DateText(v) + " " + TimeText(v);
  }
}

void TDateTimeField::SetAsString(const std::string& value) {
  // Uses the fixed text forms of TextToDateTime, not a locale format. Time-only text has date 0.
  if (value.empty()) Clear(); else SetAsDateTime(TextToDateTime(value));
}

Variant TDateTimeField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant::FromDateTime(AsDateTime());
}

void TDateTimeField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear();
  else if (value.Type() == varString) SetAsString(value.AsString());
  else SetAsDateTime(value.AsDateTime());
}

// ---- TSQLTimeStampField ----

TDateTime TSQLTimeStampField::AsDateTime() const {
  TSQLTimeStamp stamp;
  if (!GetData(&stamp)) return 0;
  // Parts that name no moment, such as month 13, raise EConvertError.
  return SQLTimeStampToDateTime(stamp);
}

void TSQLTimeStampField::SetAsDateTime(TDateTime value) {
  // Raises for values outside 1 January 0001 .. 31 December 9999 before anything is written.
  TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(value);
  SetData(&stamp);
}

std::string TSQLTimeStampField::AsString() const {
  if (IsNull()) return std::string();
  TDateTime v = AsDateTime();
  // Unlike TDateTimeField, nonzero milliseconds are shown.
  return DateText(v) + " " + TimeText(v, true);
}

// ---- TObjectField ----

bool TObjectField::IsNull() const {
  // The value is null only when every child is null, so a field with no children is null.
  for (TField* child : children_)
    if (!child->IsNull()) return false;
  return true;
}

void TObjectField::Clear() {
  for (TField* child : children_) child->Clear();
}

std::string TObjectField::AsString() const {
  if (IsNull()) return std::string();
  return data_type_ == ftADT ? "(ADT)" : "(Array)";
}

Variant TObjectField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  std::vector<Variant> items;
  items.reserve(children_.size());
  // Gives one item per child in attach order. Nested object fields give nested arrays.
  for (TField* child : children_) items.push_back(child->AsVariant());
  return Variant(std::move(items));
}

void TObjectField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  // Needs an array with exactly one item per child. For example, an ADT with three children takes
  // a three-item array.
  if (!value.IsArray() || value.ArrayLength() != children_.size())
    throw EConvertError(FormatText(dbtext::ObjectValueMismatch, {DisplayName(), std::to_string(children_.size())}));
  // Children are assigned in order. If one raises, the children before it keep their new values.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->SetAsVariant(value.Items()[i]);
}

// ---- TBytesField ----

std::string TBytesField::AsString() const {
  ValueBuffer buf(DataSize());
  if (!GetData(buf.data())) return std::string();
  // Fixed-length bytes return the whole buffer, zero padding included.
  if (data_type_ == ftBytes) return std::string(buf.data(), buf.size());
  // Variable bytes begin with a two-byte length. The length is capped at size_, and the data
  // follows it.
  size_t n = std::min<size_t>(LoadNative<uint16_t>(reinterpret_cast<uint8_t*>(buf.data())), static_cast<size_t>(size_));
  return std::string(buf.data() + 2, n);
}

void TBytesField::SetAsString(const std::string& value) {
  ValueBuffer buf(DataSize());
  // Values longer than size_ are cut to size_ bytes.
  size_t n = std::min(value.size(), static_cast<size_t>(size_));
  if (data_type_ == ftBytes) {
    std::memcpy(buf.data(), value.data(), n);
  } else {
    StoreNative(reinterpret_cast<uint8_t*>(buf.data()), static_cast<uint16_t>(n));
    std::memcpy(buf.data() + 2, value.data(), n);
  }
  SetData(buf.data());
}

Variant TBytesField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TBytesField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear(); else SetAsString(value.AsString());
}

// ---- TBlobField ----

std::string TBlobField::AsString() const {
  TMemoryStream out;
  // The content comes from the blob stream that the data set creates for reading.
  SaveToStream(out);
  return out.TakeBytes();
}

void TBlobField::SetAsString(const std::string& value) {
  TMemoryStream in(value);
  LoadFromStream(in);
}

void TBlobField::SaveToStream(TStream& stream) const {
  if (!DataSet()) DatabaseErrorFmt(dbtext::DataSetMissing, {FieldName()});
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  // Without a blob stream from the data set, nothing is copied.
  if (blob) stream.CopyFrom(*blob, 0);
}

void TBlobField::LoadFromStream(TStream& stream) {
  if (!DataSet()) DatabaseErrorFmt(dbtext::DataSetMissing, {FieldName()});
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  // The source is rewound, so the whole given stream is written whatever its current position.
  stream.SetPosition(0);
  if (!blob) return;
  blob->CopyFrom(stream, 0);
  // A TBlobStream gets Commit after the copy. Other stream kinds are only destroyed when the block
  // ends.
  if (auto* committing = dynamic_cast<TBlobStream*>(blob.get())) committing->Commit();
}

Variant TBlobField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TBlobField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) Clear(); else SetAsString(value.AsString());
}

// ---- creation and the field list ----

std::unique_ptr<TField> CreateFieldForType(const std::string& name, TFieldType type, int size) {
  std::unique_ptr<TField> f;
  switch (type) {
    // String and fixed-char fields share TStringField but keep their own type and size.
    case ftString: case ftFixedChar: f = std::make_unique<TStringField>(size, type); break;
    case ftSmallint: f = std::make_unique<TSmallintField>(); break;
    case ftInteger: f = std::make_unique<TIntegerField>(); break;
    case ftWord: f = std::make_unique<TWordField>(); break;
    case ftAutoInc: f = std::make_unique<TAutoIncField>(); break;
    case ftLargeint: f = std::make_unique<TLargeintField>(); break;
    case ftBoolean: f = std::make_unique<TBooleanField>(); break;
    case ftFloat: f = std::make_unique<TFloatField>(); break;
    case ftCurrency: f = std::make_unique<TCurrencyField>(); break;
    case ftBCD: case ftFMTBcd: f = std::make_unique<TBCDField>(size, type); break;
    case ftDate: f = std::make_unique<TDateField>(); break;
    case ftTime: f = std::make_unique<TTimeField>(); break;
    case ftDateTime: f = std::make_unique<TDateTimeField>(); break;
    case ftTimeStamp: f = std::make_unique<TSQLTimeStampField>(); break;
    case ftADT: f = std::make_unique<TADTField>(); break;
    case ftArray: f = std::make_unique<TArrayField>(size); break;
    case ftBytes: f = std::make_unique<TBytesField>(size); break;
    case ftVarBytes: f = std::make_unique<TVarBytesField>(size); break;
    case ftMemo: f = std::make_unique<TMemoField>(); break;
    case ftGraphic: f = std::make_unique<TGraphicField>(); break;
    case ftFmtMemo: f = std::make_unique<TFmtMemoField>(); break;
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      f = std::make_unique<TBlobField>(type);
      break;
    // The error is raised without returning, so f is never null below. Types such as ftWideString,
    // ftGuid and ftVariant end here.
    default: DatabaseErrorFmt(dbtext::UnknownFieldType, {name});
  }
  f->SetFieldName(name);
  return f;
}

namespace {

TField* AddFieldTree(TFields& fields, const TFieldDef& def, const std::string& name, TObjectField* parent,
                     int& budget) {
  // One budget counts every field created in the tree, children included. For example, with 3
  // left, an array of size 5 creates itself and two elements before raising. Fields already added
  // stay in the list.
  if (--budget < 0) DatabaseErrorFmt(dbtext::TooManyFields, {std::to_string(kMaxCreatedFields)});
  std::unique_ptr<TField> made = CreateFieldForType(name, def.DataType, def.Size);
  made->Required = def.Required;
  if (def.InternalCalcField) made->SetFieldKind(fkInternalCalc);
  // The parent is set before Add, so the duplicate check compares the full name with its path.
  if (parent) made->SetParentField(parent);
  TField* field = fields.Add(std::move(made));
  auto* object = dynamic_cast<TObjectField*>(field);
  if (!object) return field;
  // ChildDefs creates its collection on first use, which is why the const is dropped. An empty
  // collection may be left on the definition.
  TFieldDefs& children = const_cast<TFieldDef&>(def).ChildDefs();
  if (def.DataType == ftADT) {
    for (int i = 0; i < children.Count(); ++i) AddFieldTree(fields, children[i], children[i].Name, object, budget);
  } else if (def.Size > 0) {
    // An array takes its element definition from exactly one child definition. Size 0 or less
    // creates no elements.
    if (children.Count() != 1) DatabaseErrorFmt(dbtext::ArrayElementDef, {def.DisplayName()});
    for (int i = 0; i < def.Size; ++i)
      AddFieldTree(fields, children[0], name + "[" + std::to_string(i) + "]", object, budget);
  }
  return field;
}

}  // namespace

TField* AddFieldForDef(TFields& fields, const TFieldDef& def, const std::string& name, TObjectField* parent) {
  // The limit covers the whole list, so fields already present use up budget.
  int budget = kMaxCreatedFields - fields.Count();
  return AddFieldTree(fields, def, name, parent, budget);
}

TField* TFields::Add(std::unique_ptr<TField> field) {
  // Child fields compare by full name, top-level fields by field name. Either way the new name
  // must differ without regard to case.
  std::string fullName = field->FullName();
  for (const auto& f : items_)
    if (f->ParentField() ? SameText(f->FullName(), fullName) : SameText(f->FieldName(), fullName))
      DatabaseErrorFmt(dbtext::DuplicateFieldName, {fullName});
  // The field reaches its data set only from here on.
  field->data_set_ = data_set_;
  items_.push_back(std::move(field));
  // Fields are held through unique_ptr, so the returned pointer stays valid while the list grows.
  return items_.back().get();
}

int TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == field) return static_cast<int>(i);
  return -1;
}

void TFields::SetIndex(TField* field, int index) {
  int from = IndexOf(field);
  if (from < 0) return;
  // Indexes past the end move the field to the last place, and negative ones to the first. For
  // example, with 5 fields, index 10 gives position 4.
  int to = std::clamp(index, 0, Count() - 1);
  auto item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
}

std::vector<std::unique_ptr<TField>> TFields::Release() {
  std::vector<std::unique_ptr<TField>> out;
  // The list ends empty. The caller owns the fields, which still refer to the data set.
  out.swap(items_);
  return out;
}

TField* TFields::FindField(const std::string& name) const {
  // Names of fields without a parent are compared as they stand: no text is
  // built for the common case.
  for (const auto& f : items_)
    if (f->ParentField() ? SameText(f->FullName(), name) : SameText(f->FieldName(), name)) return f.get();
  // The second pass accepts a child's own name, so "City" finds "Address.City" when no field
  // matches fully. The first match in list order wins.
  for (const auto& f : items_)
    if (f->ParentField() && SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(dbtext::FieldNotFound, {name});
  return f;
}

// A field without a parent at the remembered place, spelt as found there,
// is the one FindField would give: field names are unique without regard
// to case. A child field is looked up by name each time.
TField* TFieldRef::FindIn(const TFields& fields) const {
  if (index_ >= 0 && index_ < fields.Count()) {
    TField* f = fields[index_];
    // The exact, case-sensitive compare is cheap. A renamed or moved field fails it and falls
    // through to the full lookup.
    if (!f->ParentField() && f->FieldName() == found_name_) return f;
  }
  TField* f = fields.FindField(name_);
  // Only top-level fields are remembered, so child fields are looked up each time.
  index_ = f && !f->ParentField() ? fields.IndexOf(f) : -1;
  found_name_ = f ? f->FieldName() : std::string();
  return f;
}

TField* TFieldRef::In(const TFields& fields) const {
  if (TField* f = FindIn(fields)) return f;
  // Repeats the lookup only to raise FieldNotFound with the name that was asked for.
  return fields.FieldByName(name_);
}

}  // namespace orisonary
