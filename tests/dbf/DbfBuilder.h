// Builds table files byte by byte for the tests, independently of the engine's
// writer: the header, descriptors, optional dBase 7 property block, records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orisonary::dbftest {

struct FieldDesc {
  std::string name;
  char letter;
  int size;
  int decimals = 0;
};

struct TableDesc {
  uint8_t version = 0x03;
  uint8_t languageId = 0;     // byte 29
  bool dBase7 = false;        // 68-byte header, 48-byte descriptors
  std::string languageName;   // dBase 7, offset 32
  std::vector<FieldDesc> fields;
  std::vector<std::string> records;  // each without the deletion flag
  int64_t headerCount = -1;          // bytes 4..7; -1: the number of records
  std::string afterTerminator;       // dBase 7 property block and values
};

inline void Le16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void Le32(std::string& s, size_t at, uint32_t v) {
  Le16(s, at, v & 0xFFFF);
  Le16(s, at + 2, v >> 16);
}

inline std::string BuildTable(const TableDesc& t) {
  const size_t base = t.dBase7 ? 68 : 32, descSize = t.dBase7 ? 48 : 32;
  std::string h(base, '\0');
  h[0] = static_cast<char>(t.version);
  h[1] = 124;
  h[2] = 1;
  h[3] = 2;
  h[29] = static_cast<char>(t.languageId);
  if (t.dBase7) h.replace(32, t.languageName.size(), t.languageName);
  int recordSize = 1;
  for (const FieldDesc& f : t.fields) {
    std::string d(descSize, '\0');
    d.replace(0, f.name.size(), f.name);
    d[t.dBase7 ? 32 : 11] = f.letter;
    d[t.dBase7 ? 33 : 16] = static_cast<char>(f.size);
    d[t.dBase7 ? 34 : 17] = static_cast<char>(f.decimals);
    h += d;
    recordSize += f.size;
  }
  h += '\x0D';
  h += t.afterTerminator;
  Le32(h, 4, static_cast<uint32_t>(t.headerCount >= 0 ? t.headerCount : static_cast<int64_t>(t.records.size())));
  Le16(h, 8, static_cast<uint32_t>(h.size()));
  Le16(h, 10, static_cast<uint32_t>(recordSize));
  for (const std::string& r : t.records) h += ' ' + r;
  h += '\x1A';
  return h;
}

}  // namespace orisonary::dbftest
