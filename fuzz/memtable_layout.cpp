// Field definitions as a damaged table file may carry them (any type number,
// any size, nested children, array counts) laid out as records, then a record
// written and read through every field. Engine errors are expected; crashes,
// overruns and unbounded allocations are not.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  bool Byte(uint8_t& v) {
    if (n < 1) return false;
    v = *p++;
    --n;
    return true;
  }
  bool Int32(int32_t& v) {
    if (n < 4) return false;
    uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    std::memcpy(&v, &u, 4);
    p += 4;
    n -= 4;
    return true;
  }
};

// Each definition: type byte, size (int32 LE), child count byte.
void ReadDefs(Input& in, TFieldDefs& defs, int depth, int& total) {
  uint8_t count = 0;
  if (!in.Byte(count)) return;
  for (int i = 0; i < count % 8 && total < 300; ++i, ++total) {
    uint8_t type = 0, children = 0;
    int32_t size = 0;
    if (!in.Byte(type) || !in.Int32(size) || !in.Byte(children)) return;
    TFieldDef& def = defs.Add("F" + std::to_string(total), static_cast<TFieldType>(type % 40), size);
    if (children && depth < 2) ReadDefs(in, def.ChildDefs(), depth + 1, total);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  uint8_t performance = 0;
  if (!in.Byte(performance)) return 0;
  TvyrMemTable table;
  table.SetPerformance(static_cast<TvyrPerformance>(performance % 3));
  int total = 0;
  ReadDefs(in, table.FieldDefs(), 0, total);
  try {
    table.Store().LayoutRecord();
  } catch (const Exception&) {
    return 0;
  }
  try {
    table.CreateTable();
    table.Open();
    table.Append();
    for (int i = 0; i < table.FieldCount(); ++i) {
      try {
        table.Fields()[i]->SetAsString(std::string(static_cast<size_t>(i % 300), '7'));
      } catch (const Exception&) {
      }
    }
    table.Post();
    for (int i = 0; i < table.FieldCount(); ++i) {
      try {
        (void)table.Fields()[i]->AsString();
      } catch (const Exception&) {
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
