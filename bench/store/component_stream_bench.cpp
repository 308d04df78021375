// Writing and reading tagged values: the inner loop of saving and loading a
// table stream (a record of an integer, a date, a Boolean and two texts).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ComponentStream.h"

using namespace orisonary;

namespace {

constexpr int kRecords = 10000;

void WriteRecords(TStream& stream) {
  TWriter w(stream, 16384);
  w.WriteSignature();
  w.WriteListBegin();
  for (int i = 0; i < kRecords; ++i) {
    w.WriteListBegin();
    w.WriteInteger(0);
    w.WriteBoolean(false);
    w.WriteInteger(i);
    w.WriteBoolean(false);
    w.WriteFloat(45000.0 + i);
    w.WriteBoolean(i % 2);
    w.WriteString("Prayer request number " + std::to_string(i));
    w.WriteString("caf\xE9 and more text for the memo field");
    w.WriteListEnd();
  }
  w.WriteListEnd();
  w.FlushBuffer();
}

void BM_WriteRecords(benchmark::State& state) {
  TMemoryStream stream;  // reused, so that the figure is the writer's, not the allocator's
  for (auto _ : state) {
    stream.Clear();
    WriteRecords(stream);
    benchmark::DoNotOptimize(stream.Size());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_WriteRecords);

void BM_ReadRecords(benchmark::State& state) {
  TMemoryStream stream;
  WriteRecords(stream);
  for (auto _ : state) {
    stream.SetPosition(0);
    TReader r(stream, 16384);
    r.ReadSignature();
    r.ReadListBegin();
    while (!r.EndOfList()) {
      r.ReadListBegin();
      benchmark::DoNotOptimize(r.ReadInteger());
      r.ReadBoolean();
      benchmark::DoNotOptimize(r.ReadInteger());
      r.ReadBoolean();
      benchmark::DoNotOptimize(r.ReadFloat());
      benchmark::DoNotOptimize(r.ReadBoolean());
      benchmark::DoNotOptimize(r.ReadString());
      benchmark::DoNotOptimize(r.ReadString());
      r.ReadListEnd();
    }
    r.ReadListEnd();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * stream.Size());
}
BENCHMARK(BM_ReadRecords);

}  // namespace
