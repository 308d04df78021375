// Ini text of any bytes: parsing keeps every byte, and a write into it either
// is refused or reads back exactly, and leaves the other sections alone.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/IniFile.h"

using orisonary::EIniFileException;
using orisonary::TIniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  TIniDocument ini(input);
  if (ini.Bytes() != input) std::abort();
  auto snapshot = [](const TIniDocument& d) {
    std::vector<std::pair<std::string, std::optional<std::string>>> a;
    for (const std::string& key : d.Keys("A")) a.emplace_back(key, d.Value("A", key));
    return a;
  };
  auto before = snapshot(ini);

  // The value written: the input's last bytes, which may hold line breaks.
  std::string value(input.substr(size > 24 ? size - 24 : 0));
  bool refused = false;
  try {
    ini.Set("Fuzz", "Key", value);
  } catch (const EIniFileException&) {
    refused = true;
  }
  if (refused) {
    if (ini.Bytes() != input) std::abort();
    return 0;
  }
  TIniDocument reread(ini.Bytes());
  if (reread.Value("fuzz", "KEY") != value) std::abort();
  if (reread.Bytes() != ini.Bytes()) std::abort();
  if (snapshot(reread) != before) std::abort();  // another section is untouched
  return 0;
}
