// Feeds arbitrary bytes, as a file, to the reader of the per-user spelling
// lists (one and two columns). The reader either refuses the file with its
// own error or returns entries; entries it returns, in the form the list
// writer gives them, must read back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "controls/SpellChecker.h"

namespace {

std::string TempName(const char* what) {
  return std::string("/tmp/orisonary-spell-lists-fuzz-") + std::to_string(::getpid()) + "-" + what;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = TempName("in");
  const std::string output = TempName("out");
  std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  for (int columns : {1, 2}) {
    std::vector<QStringList> entries;
    try {
      entries = orisonary::ReadUserList(input, columns);
    } catch (const orisonary::ESpellCheckError&) {
      continue;
    }
    const std::string bytes = orisonary::UserListBytes(entries);
    std::ofstream(output, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (orisonary::ReadUserList(output, columns) != entries) std::abort();
  }
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  return 0;
}
