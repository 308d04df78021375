// Feeds arbitrary bytes to both compressed formats' decoders: each input
// must decode or raise the formats' errors, within bounded time and memory.
// The first input byte picks the format; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/lzh.h"
#include "store/vyrCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orisonary;
  if (size == 0) return 0;
  TMemoryStream source(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  TMemoryStream dest;
  try {
    if (data[0] & 1) {
      LzhDecompressWithHeader(source, dest);
    } else {
      LzhDecompressBlob(source, dest);
    }
  } catch (const ElzhException&) {
  } catch (const EReadError&) {
  }
  return 0;
}
