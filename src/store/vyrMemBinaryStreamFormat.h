// The binary table stream format: the bytes of journal.bin (inside the
// "@LHC" container), BibleVerses.bin, CatForVerses.bin, todo.bin and
// TodoCat.bin. A stream is a sequence of component-stream tagged values
// (platform/ComponentStream.h): signature, version, field definitions, index
// definitions and records with their null flags and, optionally, their older
// versions. docs/formats/table-stream.md gives it byte by byte.
//
// The writer writes version 251. The reader takes every older layout:
//   100      no version integer, no index list, no record lists, no null flags
//   200..    index definitions
//   230..    each record is a list: status and values, then older versions
//   249..    each value starts with a null flag
//   250..    field definitions carry the field kind
//   251..    field definitions carry the default expression
//
// Reading is defensive: every definition is read and checked before the
// table is changed, every value is checked against the bytes left, and a
// value out of place raises EReadError "Invalid property value".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ComponentStream.h"
#include "platform/DbTypes.h"
#include "store/vyrStreamFormat.h"

namespace orisonary {

class TField;
class TObjectField;

enum TvyrStreamFlagUsingIndex : unsigned { sfSaveUsingIndex = 1 };
using TvyrStreamFlagUsingIndexs = unsigned;

inline constexpr int kTableStreamVersion = 251;

// How a field's value is written in a record entry, by the field's type.
enum class TvyrEntryValue : uint8_t {
  Integer,   // SmallInt, Integer, Word, AutoInc: integer
  Boolean,   // Boolean
  Float,     // Float, Date, Time, DateTime: extended of the double
  Largeint,  // LargeInt: extended, exact for every 64-bit integer
  Currency,  // Currency, BCD: extended of the ten-thousandths / 10000
  Text,      // every other type: text of the raw bytes
};

constexpr TvyrEntryValue EntryValueOf(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return TvyrEntryValue::Integer;
    case ftBoolean: return TvyrEntryValue::Boolean;
    case ftFloat: case ftDate: case ftTime: case ftDateTime: return TvyrEntryValue::Float;
    case ftLargeint: return TvyrEntryValue::Largeint;
    case ftCurrency: case ftBCD: return TvyrEntryValue::Currency;
    default: return TvyrEntryValue::Text;
  }
}

// The bytes of record entries, the one place that spells them (version 251):
//   01, then per version (the current one, then with sfSaveDeltas each
//   older one): the update status as an integer, then per saved field a
//   null flag (09 null; 08 and the value, written as EntryValueOf says);
//   then 00.
// The format's writer hands it the values read through the fields; a table
// snapshot (store/vyrTableSnapshot.h) the values it kept as the records held
// them. So the two write the same bytes for the same values.
class TvyrRecordEntryWriter {
 public:
  // REQUIRES: Writer outlives this.
  explicit TvyrRecordEntryWriter(TWriter& writer) : writer_(writer) {}

  void Begin() { writer_.WriteListBegin(); }
  // A version starts: its status, then one value per saved field.
  void Status(uint8_t updateStatus) { writer_.WriteInteger(updateStatus); }
  void Null() { writer_.WriteBoolean(true); }
  void Integer(int32_t value) {
    writer_.WriteBoolean(false);
    writer_.WriteInteger(value);
  }
  void Boolean(bool value) {
    writer_.WriteBoolean(false);
    writer_.WriteBoolean(value);
  }
  void Float(double value) {
    writer_.WriteBoolean(false);
    writer_.WriteFloat(value);
  }
  void Largeint(int64_t value) {
    writer_.WriteBoolean(false);
    writer_.WriteExtended(TExtended80::FromInt64(value));
  }
  // Scaled: the value in ten-thousandths.
  void Currency(int64_t scaled) {
    writer_.WriteBoolean(false);
    writer_.WriteExtended(TExtended80::FromCurrency(scaled));
  }
  void Text(std::string_view value) {
    writer_.WriteBoolean(false);
    writer_.WriteString(value);
  }
  void End() { writer_.WriteListEnd(); }

 private:
  TWriter& writer_;
};

class TvyrCustomBinaryStreamFormat : public TvyrCustomStreamFormat {
 public:
  TvyrCustomBinaryStreamFormat();
  ~TvyrCustomBinaryStreamFormat() override;

  std::string GetVersion() const override { return "3.00"; }

  // Save in the order of the table's current index (else in storage order).
  TvyrStreamFlagUsingIndexs sfUsingIndex = sfSaveUsingIndex;
  int BufferSize() const { return buffer_size_; }
  // Values below 16384 are raised to it.
  void SetBufferSize(int value) { buffer_size_ = value < kMinBufferSize ? kMinBufferSize : value; }
  // The version of the stream being (or last) loaded.
  int StreamVersion() const { return stream_version_; }

  void BeforeSave(TvyrCustomMemTable& table) override;
  void SaveDef(TvyrCustomMemTable& table) override;
  void SaveData(TvyrCustomMemTable& table) override;
  void AfterSave(TvyrCustomMemTable& table) override;
  void BeforeLoad(TvyrCustomMemTable& table) override;
  void LoadDef(TvyrCustomMemTable& table) override;
  void LoadData(TvyrCustomMemTable& table) override;
  void AfterLoad(TvyrCustomMemTable& table) override;

 protected:
  // Writes one accepted record's entry (SaveData has chosen it). A format
  // that keeps the records to write them elsewhere overrides it.
  virtual void WriteRecord(TvyrCustomMemTable& table, TvyrRecord* record);
  // Offered the records SaveData is about to write, in order (null entries
  // are free slots of the record list), when it would write every one of
  // them as it stands: none refused, none computed, no limit, no status
  // left out. A format that keeps the records to write them elsewhere may
  // take them all at once (returning true), and SaveData then writes no
  // entry; the base declines.
  virtual bool KeepsRecordList(std::vector<TvyrRecord*>&) { return false; }
  // Whether writing a record runs none of the program's code (no event, no
  // field class's own reading) and reads no calculated value. The base
  // reads the values through the fields: no.
  virtual bool WritesRecordsQuietly(const TvyrCustomMemTable&) const { return false; }
  // Whether SaveData runs none of the program's code for a record: the
  // records are written quietly and there is no filter to run, no
  // OnSaveRecord, no progress handler, no recalculation for the index.
  // Then no calculated field is computed, and whether a record may be
  // refused is told once: nothing can change it while the store is locked.
  bool SavesQuietly(const TvyrCustomMemTable& table) const;

 private:
  static constexpr int kMinBufferSize = 16384;
  struct TStoredFieldDef;
  struct TStoredIndexDef;

  void WriteFieldDef(const TField& field, int size);
  TStoredFieldDef ReadFieldDef();
  static size_t MakeFieldTree(const std::vector<TStoredFieldDef>& entries, size_t k, TObjectField* parent,
                              std::vector<std::unique_ptr<TField>>& made);
  TStoredIndexDef ReadIndexDef();
  void ReadValues(TvyrCustomMemTable& table, bool current);
  void ReadValue(TField& field);
  TvyrRecord* ReadRecord(TvyrCustomMemTable& table);
  void ReportLoadProgress(TvyrCustomMemTable& table);

  int buffer_size_ = kMinBufferSize;
  std::unique_ptr<TWriter> writer_;
  std::unique_ptr<TReader> reader_;
  int stream_version_ = 0;
  int64_t stream_size_ = 0;
  int progress_counter_ = 0;
  bool index_defs_present_ = false;
};

// The component the application places; all settings at their defaults.
class TvyrBinaryStreamFormat : public TvyrCustomBinaryStreamFormat {
 public:
  std::string ClassName() const override { return "TvyrBinaryStreamFormat"; }
};

}  // namespace orisonary
