// Tagged values from outside: walk a stream of them as a table stream reader
// does, asking for each value by the kind its tag announces (and, every few
// values, for a kind it does not announce). Only EReadError may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ComponentStream.h"

using namespace orisonary;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int bufferSize = 1 + data[0] % 64;  // small buffers exercise the refills
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    TReader reader(stream, bufferSize);
    if (size % 2) reader.ReadSignature();
    for (int i = 0;; ++i) {
      TValueType tag = reader.NextValue();
      if (i % 7 == 6) {
        try {
          reader.ReadBoolean();
        } catch (const EReadError&) {
        }
        continue;
      }
      switch (tag) {
        case TValueType::vaList: reader.ReadListBegin(); break;
        case TValueType::vaNull: reader.ReadListEnd(); break;
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32: reader.ReadInteger(); break;
        case TValueType::vaInt64: reader.ReadInt64(); break;
        case TValueType::vaExtended: {
          TExtended80 x = reader.ReadExtended();
          int64_t n;
          x.ToDouble();
          x.ToInt64(n);
          x.ToCurrency(n);
          break;
        }
        case TValueType::vaTrue:
        case TValueType::vaFalse: reader.ReadBoolean(); break;
        default: reader.ReadString(); break;
      }
    }
  } catch (const EReadError&) {
  }
  return 0;
}
