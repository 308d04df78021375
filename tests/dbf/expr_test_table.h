// A tiny table for expression tests: a field list and record buffers built
// from field texts, decoded the way dBase stores them (text letters hold
// characters, I holds a big-endian value with its top bit flipped).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbf/ExprTableFile.h"
#include "platform/DateTime.h"

namespace orisonary::expr_test {

// Describes one field by its dBase type letter, width in bytes and decimal places.
struct FieldDecl {
  const char* Name;
  char Letter;
  int Size;
  int Decimals;
};

class TestTable : public TExprTableFile {
 public:
  explicit TestTable(std::vector<FieldDecl> decls) {
    int offset = 1;
    for (const FieldDecl& decl : decls) {
      TExprFieldInfo info;
      info.FieldName = decl.Name;
      info.NativeFieldType = decl.Letter;
      info.Size = decl.Size;
      info.Precision = decl.Decimals;
      info.FieldOffset = offset;
      info.Kind = KindOf(decl);
      offset += decl.Size;
      fields_.push_back(info);
    }
    recordSize_ = offset;
  }

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  TExprFieldInfo FieldInfo(int index) const override { return fields_[index]; }
  int RecordSize() const override { return recordSize_; }

  void InitRecord(uint8_t* buffer) const override {
    std::memset(buffer, ' ', static_cast<size_t>(recordSize_));
    for (const TExprFieldInfo& f : fields_)
      if (f.NativeFieldType == 'I') std::memset(buffer + f.FieldOffset, 0, 4);
  }

  // Returns false for an empty field and leaves value untouched; otherwise it fills the member
  // that matches the field's kind.
  bool GetFieldValue(int index, const uint8_t* record, TExprFieldValue& value) const override {
    const TExprFieldInfo& f = fields_[index];
    const char* p = reinterpret_cast<const char*>(record + f.FieldOffset);
    if (f.NativeFieldType == 'I') {
      uint32_t raw = (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
                     (uint32_t(uint8_t(p[2])) << 8) | uint32_t(uint8_t(p[3]));
      // A stored zero is the empty marker. Because of the flipped top bit, the number 0 is stored
      // as 0x80000000, so it cannot be mistaken for empty.
      if (raw == 0) return false;
      value.Integer = static_cast<int32_t>(raw ^ 0x80000000u);
      return true;
    }
    std::string text(p, static_cast<size_t>(f.Size));
    // If the field is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // erases the whole text.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.find_first_not_of(' ') == std::string::npos) return false;
    switch (f.Kind) {
      case TExprFieldKind::Boolean: value.Boolean = text[0] == 'T' || text[0] == 't'; break;
      case TExprFieldKind::Float: value.Float = std::strtod(text.c_str(), nullptr); break;
      case TExprFieldKind::DateTime: {
        // The first eight characters are read as one number and split as year * 10000 + month *
        // 100 + day. A date that does not encode reads as 0.
        int date = std::atoi(text.substr(0, 8).c_str());
        if (!TryEncodeDate(date / 10000, date / 100 % 100, date % 100, value.Float)) value.Float = 0;
        break;
      }
      default: value.Integer = std::strtoll(text.c_str(), nullptr, 10); break;
    }
    return true;
  }

  // A record holding the given texts, each placed left-aligned in its field
  // (numbers should be given right-aligned by the caller when it matters).
  std::vector<uint8_t> Record(const std::vector<std::string>& texts) const {
    // Texts beyond the field count are ignored. Fields without a text keep the blanks or zeros
    // from InitRecord.
    std::vector<uint8_t> record(static_cast<size_t>(recordSize_));
    InitRecord(record.data());
    for (size_t i = 0; i < texts.size() && i < fields_.size(); ++i) {
      const TExprFieldInfo& f = fields_[i];
      if (f.NativeFieldType == 'I') {
        if (texts[i].empty()) continue;
        // The top bit is flipped and the four bytes are written most significant first. For
        // example, 5 is stored as 80 00 00 05.
        uint32_t raw = static_cast<uint32_t>(std::atoi(texts[i].c_str())) ^ 0x80000000u;
        for (int b = 0; b < 4; ++b) record[f.FieldOffset + b] = uint8_t(raw >> (24 - 8 * b));
        continue;
      }
      // Text longer than the field is cut to the field's width.
      std::memcpy(record.data() + f.FieldOffset, texts[i].data(),
                  std::min(texts[i].size(), static_cast<size_t>(f.Size)));
    }
    return record;
  }

 private:
  // For N fields, any decimals give Float. Otherwise the width chooses: N4 gives SmallInt, N5 to
  // N9 give Integer, and N10 or wider give LargeInt.
  static TExprFieldKind KindOf(const FieldDecl& decl) {
    switch (decl.Letter) {
      case 'C': return TExprFieldKind::String;
      case 'L': return TExprFieldKind::Boolean;
      case 'D': return TExprFieldKind::DateTime;
      case 'I': return TExprFieldKind::Integer;
      case 'F': return TExprFieldKind::Float;
      case 'N':
        if (decl.Decimals != 0) return TExprFieldKind::Float;
        if (decl.Size < 5) return TExprFieldKind::SmallInt;
        if (decl.Size > 9) return TExprFieldKind::LargeInt;
        return TExprFieldKind::Integer;
      default: return TExprFieldKind::Unsupported;
    }
  }

  std::vector<TExprFieldInfo> fields_;
  // The 1 covers the deletion-flag byte, so even a table with no fields has a record size of 1.
  int recordSize_ = 1;
};

}  // namespace orisonary::expr_test
