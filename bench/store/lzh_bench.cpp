// Throughput of the LZH codec and the CRC-32 on 8 MB of rich text of the kind
// the journal's memos hold and on 8 MB of random bytes (the worst case: all
// literals, many tree rebuilds). Bytes processed are the uncompressed bytes.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "store/lzh.h"
#include "store/vyrCompress.h"

namespace orisonary {
namespace {

constexpr size_t kSize = 8 << 20;

// Memos as the rich edit writes them: a header of control words, then
// sentences of words drawn with Zipf frequencies from a vocabulary of 4000,
// with paragraph marks and some bold and italic runs.
std::string RtfText() {
  std::mt19937 rng(1);
  std::vector<std::string> vocabulary(4000);
  for (std::string& word : vocabulary) {
    for (int n = 2 + static_cast<int>(rng() % 4) + static_cast<int>(rng() % 5); n > 0; --n) {
      word += static_cast<char>('a' + rng() % 26);
    }
  }
  std::vector<double> weights(vocabulary.size());
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<size_t> zipf(weights.begin(), weights.end());
  std::string s;
  while (s.size() < kSize) {
    s += "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n"
         "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    for (int sentences = 1 + static_cast<int>(rng() % 12); sentences > 0; --sentences) {
      for (int words = 4 + static_cast<int>(rng() % 16); words > 0; --words) {
        std::string word = vocabulary[zipf(rng)];
        if (rng() % 40 == 0) word = "\\b " + word + "\\b0";
        if (rng() % 40 == 0) word = "\\i " + word + "\\i0";
        s += word;
        s += words > 1 ? (rng() % 10 == 0 ? ", " : " ") : ". ";
      }
      if (rng() % 4 == 0) s += "\\par\r\n";
    }
    s += "\\par\r\n}\r\n";
  }
  s.resize(kSize);
  return s;
}

std::string RandomBytes() {
  std::mt19937_64 rng(2);
  std::string s(kSize, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

const std::string& Input(int which) {
  static const std::string text = RtfText();
  static const std::string random = RandomBytes();
  return which == 0 ? text : random;
}

std::string Packed(int which) {
  TMemoryStream source(Input(which));
  TMemoryStream packed;
  LzhCompressBlob(source, packed);
  return packed.TakeBytes();
}

void BM_LzhEncode(benchmark::State& state) {
  TMemoryStream source(Input(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    TMemoryStream packed;
    LzhCompressBlob(source, packed);
    state.counters["ratio"] = static_cast<double>(source.Size()) / static_cast<double>(packed.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * source.Size());
}

// The peer: zlib's deflate at level 6 on the same bytes, in memory.
void BM_ZlibDeflate6(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(input.size())));
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(input.data()), static_cast<uLong>(input.size()), 6);
    state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// The serial coder alone (one thread), as every memo value is encoded.
void BM_LzhEncodeSerial(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string code;
    size_t at = 0;
    TLZH lzh;
    lzh.Threads = 1;
    lzh.Encode([&](const void* b, int64_t n) { code.append(static_cast<const char*>(b), static_cast<size_t>(n)); },
               [&](void* b, int64_t n) -> int64_t {
                 size_t k = std::min(static_cast<size_t>(n), input.size() - at);
                 input.copy(static_cast<char*>(b), k, at);
                 at += k;
                 return static_cast<int64_t>(k);
               });
    benchmark::DoNotOptimize(code.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_LzhDecode(benchmark::State& state) {
  TMemoryStream packed(Packed(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    TMemoryStream unpacked;
    LzhDecompressBlob(packed, unpacked);
    benchmark::DoNotOptimize(unpacked.Memory());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_CRC32(benchmark::State& state) {
  TMemoryStream source(Input(0));
  for (auto _ : state) benchmark::DoNotOptimize(TCRC32().StreamCRC(source));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * source.Size());
}

BENCHMARK(BM_LzhEncode)->Name("BM_LzhEncode/rtf_text")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LzhEncode)->Name("BM_LzhEncode/random")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LzhEncodeSerial)->Name("BM_LzhEncodeSerial/rtf_text")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDeflate6)->Name("BM_ZlibDeflate6/rtf_text")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhDecode)->Name("BM_LzhDecode/rtf_text")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhDecode)->Name("BM_LzhDecode/random")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orisonary
