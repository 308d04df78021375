// Filter text from outside: parse it over a small table, then evaluate it
// against a record with values and one with nulls. Only the engine's own
// exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/SysStrings.h"
#include "store/vyrFilterExpr.h"

using namespace orisonary;

namespace {

struct FieldDef {
  const char* name;
  TFilterFieldType type;
};
// A field's position in this array is the number FindField hands out and FieldValue switches on;
// "First Name" holds a space.
const FieldDef kFields[] = {
    {"NAME", TFilterFieldType::String},   {"AGE", TFilterFieldType::Integer}, {"PRICE", TFilterFieldType::Float},
    {"ACTIVE", TFilterFieldType::Boolean}, {"BORN", TFilterFieldType::Date},   {"AT", TFilterFieldType::Time},
    {"STAMP", TFilterFieldType::DateTime}, {"MEMO", TFilterFieldType::Blob},   {"First Name", TFilterFieldType::String},
};

class Schema : public TFilterSchema {
 public:
  // Scans kFields in order with SameText, so the first match wins; a name not found returns false
  // and leaves field unchanged.
  bool FindField(std::string_view name, TFilterField& field) const override {
    for (size_t i = 0; i < std::size(kFields); ++i) {
      if (SameText(kFields[i].name, name)) {
        field = {static_cast<int>(i), kFields[i].type};
        return true;
      }
    }
    return false;
  }
};

class Record : public TFilterRecord {
 public:
  explicit Record(bool nulls) : nulls_(nulls) {}
  Variant FieldValue(int index) const override {
    // With nulls set, every field reads as null whatever its type.
    if (nulls_) return Variant::Null();
    switch (kFields[index].type) {
      case TFilterFieldType::Integer: return Variant(42);
      case TFilterFieldType::Float: return Variant(-1.5e300);
      case TFilterFieldType::Boolean: return Variant(true);
      case TFilterFieldType::Date:
      case TFilterFieldType::Time:
      case TFilterFieldType::DateTime: return Variant::FromDateTime(45000.75);
      // String and Blob share this text, which holds a byte above 0x7F and the characters *, [ and
      // ].
      default: return Variant("Anders\xE9n*[a]");
    }
  }

 private:
  bool nulls_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Schema schema;
  // Each text is compiled twice, case-sensitive first, then with CaseInsensitive set.
  for (int caseless = 0; caseless < 2; ++caseless) {
    TFilterExprOptions options;
    options.CaseInsensitive = caseless;
    try {
      // A text that fails to compile is caught by the outer catch and skips both records for that
      // option.
      TvyrFilterExpr expr(text, schema, options);
      for (bool nulls : {false, true}) {
        // Catching per record lets the null record still be evaluated after the valued one throws.
        try {
          expr.Accepts(Record(nulls));
        } catch (const Exception&) {
        }
      }
    } catch (const Exception&) {
    }
  }
  return 0;
}
