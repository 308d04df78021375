// A data set of the framework that is not a memory table: rows of native
// field values in a vector, any field types without blobs, Locate by a plain
// scan. The copies between data sets are tested against it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/DataSet.h"
#include "platform/ExceptionHandler.h"

namespace orisonary::testing {

// Keeps its rows in a plain vector, with a parallel keys vector that gives each row a bookmark.
class RowDataSet : public TDataSet {
 public:
  // Each row: per field a flag byte then DataSize() bytes, in field order.
  std::vector<std::vector<uint8_t>> rows;
  // Parallel to rows: each row's bookmark key, handed out from 1 upward and erased with its row.
  std::vector<int32_t> keys;

  // Bookmarks are the 4-byte int32 key.
  RowDataSet() { SetBookmarkSize(4); }
  ~RowDataSet() override { Close(); }

  // Reads from the active buffer and reports null when there is none. It copies only when the flag
  // byte is set and a buffer is given, and returns whether the value is non-null.
  bool GetFieldData(const TField* field, void* buffer) override {
    Buf* b = ActiveBuf();
    if (!b) return false;
    const uint8_t* slot = b->data.data() + Offset(field);
    if (slot[0] && buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return slot[0] != 0;
  }

  // Refused outside edit and insert. A null buffer clears the flag and zeroes the value bytes, and
  // any change notifies the field.
  void SetFieldData(TField* field, const void* buffer) override {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(dbtext::NotEditing);
    field->Validate(buffer);
    uint8_t* slot = ActiveBuf()->data.data() + Offset(field);
    slot[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
    else std::memset(slot + 1, 0, static_cast<size_t>(field->DataSize()));
    DataEvent(deFieldChange, field);
  }

  int GetRecordCount() override { return static_cast<int>(rows.size()); }

  // Splits keyFields at each ';' into field names, then scans from the first row. A row matches
  // when each field equals item i of an array value, or the whole value otherwise. The cursor
  // stays on the match or at the end.
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions) override {
    CheckBrowseMode();
    std::vector<TField*> fields;
    size_t start = 0;
    while (start <= keyFields.size()) {
      size_t end = keyFields.find(';', start);
      if (end == std::string::npos) end = keyFields.size();
      fields.push_back(FieldByName(keyFields.substr(start, end - start)));
      start = end + 1;
    }
    for (First(); !Eof(); Next()) {
      bool match = true;
      for (size_t i = 0; i < fields.size(); ++i) {
        Variant want = keyValues.IsArray() ? keyValues.Items()[i] : keyValues;
        match = match && fields[i]->AsVariant() == want;
      }
      if (match) return true;
    }
    return false;
  }

 protected:
  struct Buf {
    // -1 marks a record that has no stored row yet.
    int32_t key = -1;
    uint8_t flag = bfCurrent;
    std::vector<uint8_t> data;
  };

  TRecordBuffer AllocRecordBuffer() override { return reinterpret_cast<TRecordBuffer>(new Buf{}); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete reinterpret_cast<Buf*>(buffer);
    buffer = nullptr;
  }
  // cursor_ runs from -1 to the row count. Stepping past either end parks it there and reports BOF
  // or EOF, and gmCurrent outside the rows is an error. On success the row and its key are copied
  // into the buffer.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    int count = static_cast<int>(rows.size());
    switch (mode) {
      case gmNext:
        if (cursor_ >= count - 1) { cursor_ = count; return grEOF; }
        ++cursor_;
        break;
      case gmPrior:
        if (cursor_ <= 0) { cursor_ = -1; return grBOF; }
        --cursor_;
        break;
      case gmCurrent:
        if (cursor_ < 0 || cursor_ >= count) return grError;
        break;
    }
    Buf* b = AsBuf(buffer);
    b->key = keys[static_cast<size_t>(cursor_)];
    b->flag = bfCurrent;
    b->data = rows[static_cast<size_t>(cursor_)];
    return grOK;
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    AsBuf(buffer)->key = -1;
    // A fresh record has every field null and every value byte zero.
    AsBuf(buffer)->data.assign(static_cast<size_t>(RowSize()), 0);
  }
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override {
    data.resize(4);
    std::memcpy(data.data(), &AsBuf(buffer)->key, 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override {
    std::memcpy(&AsBuf(buffer)->key, data.data(), 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return static_cast<TBookmarkFlag>(AsBuf(buffer)->flag); }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { AsBuf(buffer)->flag = flag; }
  // An unknown key leaves the cursor where it was.
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int32_t key;
    std::memcpy(&key, bookmark.data(), 4);
    GotoKey(key);
  }
  void InternalSetToRecord(TRecordBuffer buffer) override { GotoKey(AsBuf(buffer)->key); }
  // Default fields exist only while the set is open.
  void InternalOpen() override {
    if (DefaultFields()) CreateFields();
    BindFields(true);
    open_ = true;
  }
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() override { return open_; }
  void InternalHandleException() override { TExceptionHandler::HandleCurrentException(); }
  void InternalInitFieldDefs() override {}
  // Both ends sit just outside the rows, so the next step lands on the first or last row.
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows.size()); }
  void InternalAddRecord(TRecordBuffer, bool) override {}
  void InternalDelete() override {
    rows.erase(rows.begin() + cursor_);
    keys.erase(keys.begin() + cursor_);
  }
  // An edit overwrites the row at the cursor. An insert always appends at the end with the next
  // key and moves the cursor onto it.
  void InternalPost() override {
    TDataSet::InternalPost();
    Buf* b = AsBuf(ActiveBuffer());
    if (State() == dsEdit) {
      rows[static_cast<size_t>(cursor_)] = b->data;
      return;
    }
    rows.push_back(b->data);
    keys.push_back(next_key_++);
    cursor_ = static_cast<int>(rows.size()) - 1;
  }

 private:
  static Buf* AsBuf(TRecordBuffer buffer) { return reinterpret_cast<Buf*>(buffer); }
  // Browsing an empty set gives no buffer, so GetFieldData reports null.
  Buf* ActiveBuf() {
    if (State() == dsBrowse && IsEmpty()) return nullptr;
    return AsBuf(ActiveBuffer());
  }
  // Adds 1 + DataSize for each field before this one (FieldNo counts from 1); after a 4-byte
  // integer, field 2 sits at offset 5.
  int Offset(const TField* field) const {
    int offset = 0;
    for (int i = 0; i < field->FieldNo() - 1; ++i) offset += 1 + FieldSize(i);
    return offset;
  }
  // Fields() is not const, hence the cast.
  int FieldSize(int i) const { return const_cast<RowDataSet*>(this)->Fields()[i]->DataSize(); }
  int RowSize() const {
    int size = 0;
    for (int i = 0; i < const_cast<RowDataSet*>(this)->Fields().Count(); ++i) size += 1 + FieldSize(i);
    return size;
  }
  void GotoKey(int32_t key) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) cursor_ = static_cast<int>(i);
  }

  bool open_ = false;
  // The row index in rows and keys.
  int cursor_ = -1;
  int32_t next_key_ = 1;
};

}  // namespace orisonary::testing
