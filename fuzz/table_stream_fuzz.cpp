// Feeds arbitrary bytes to the table stream reader, through the "@LHC"
// container when the input starts with its signature (as journal.bin is
// read), else as a plain table stream. Each input must load or raise one of
// the engine's errors, within bounded time and memory; a table that loaded
// must save, and its saved form must load and save again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"

namespace {

using namespace orisonary;

void UseContainer(TvyrCustomMemTable& table, TvyrCustomStreamFormat& format) {
  table.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressBlob(in, out); };
  table.OnDecompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressBlob(in, out); };
  format.OnCompress = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressWithHeader(in, out); };
  format.OnDeCompress = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressWithHeader(in, out); };
}

std::string Save(TvyrCustomMemTable& table, TvyrCustomStreamFormat& format) {
  TMemoryStream out;
  table.SaveToStreamWithFormat(out, &format);
  return out.TakeBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const bool container = input.compare(0, 4, "@LHC") == 0;
  TvyrMemTable table;
  TvyrBinaryStreamFormat format;
  if (container) UseContainer(table, format);
  try {
    TMemoryStream source(input);
    table.LoadFromStreamWithFormat(source, &format);
  } catch (const Exception&) {
    return 0;
  }
  if (!table.Active()) return 0;
  TvyrMemTable again;
  TvyrBinaryStreamFormat plain;
  std::string first = Save(table, plain);
  TMemoryStream copy(first);
  again.LoadFromStreamWithFormat(copy, &plain);
  if (Save(again, plain) != first) std::abort();
  return 0;
}
