// The LZH codec: golden bit streams derived by hand from the start tree and
// the position code, round trips over the edge cases of the coder (empty
// input, match lengths around 60, runs against the space-filled ring, Huffman
// rebuilds, codes longer than 16 bits), and decoding of damaged input.
#include "store/lzh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "lzh_test_util.h"
#include "store/lzh_huffman.h"

namespace orisonary {
namespace {

using lzh_test::Bytes;
using lzh_test::Compress;
using lzh_test::Decompress;
using lzh_test::RtfLikeText;

// ---- Golden bytes ----

TEST(LzhPositionCode, TableValues) {
  struct Case {
    int value;
    uint8_t code;
    uint8_t length;
  };
  const Case cases[] = {{0, 0x00, 3},  {1, 0x20, 4},  {2, 0x30, 4},  {3, 0x40, 4},
                        {4, 0x50, 5},  {11, 0x88, 5}, {12, 0x90, 6}, {23, 0xBC, 6},
                        {24, 0xC0, 7}, {47, 0xEE, 7}, {48, 0xF0, 8}, {63, 0xFF, 8}};
  for (const Case& c : cases) {
    TLzhPositionCode code = LzhPositionCode(c.value);
    EXPECT_EQ(code.code, c.code) << c.value;
    EXPECT_EQ(code.length, c.length) << c.value;
  }
}

// The code of `symbol` in the start tree, worked out from its shape alone:
// node 314 + k is the parent of nodes 2k and 2k + 1, the root is 626, and
// each node on the path contributes the lowest bit of its index.
std::vector<int> StartTreeCode(int symbol) {
  std::vector<int> bits;
  for (int node = symbol; node != 626; node = 314 + node / 2) bits.insert(bits.begin(), node & 1);
  return bits;
}

// Packs bits most significant first, padding the last byte with zeros.
std::string PackBits(const std::vector<int>& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  }
  return out;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<int> RawBits(unsigned value, int count) {
  std::vector<int> bits;
  for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  return bits;
}

TEST(LzhGolden, StartTreeCodes) {
  // 'a' = leaf 97: path 625 623 619 611 594 561 495 362 97 -> 1111 0110 1.
  EXPECT_EQ(PackBits(StartTreeCode('a')), Bytes({0xF6, 0x80}));
  // Symbol 313 (a 60-byte match) sits in the last full pair: 8 bits.
  EXPECT_EQ(StartTreeCode(313).size(), 8u);
}

TEST(LzhGolden, EncodedBytes) {
  struct Case {
    const char* name;
    std::string input;
    std::string code;
  };
  // Empty input: one literal of the ring byte at 4036, which this coder
  // leaves zero; 9 bits, so 2 bytes.
  // 60 spaces: the whole input matches the spaces before it in the ring; the
  // nearest 60-byte match starts 60 back, position 59 = upper bits 0 (code
  // 000) and lower bits 111011.
  const Case cases[] = {
      {"empty", "", PackBits(StartTreeCode(0))},
      {"a", "a", PackBits(StartTreeCode('a'))},
      {"60 spaces", std::string(60, ' '),
       PackBits(Concat(Concat(StartTreeCode(313), RawBits(0b000, 3)), RawBits(59, 6)))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compress(c.input), c.code) << c.name;
    EXPECT_EQ(Decompress(c.code, static_cast<int64_t>(c.input.size())), c.input) << c.name;
  }
  EXPECT_EQ(Compress(""), Bytes({0xC6, 0x00}));
  EXPECT_EQ(Compress("a"), Bytes({0xF6, 0x80}));
  EXPECT_EQ(Compress(std::string(60, ' ')), Bytes({0xC5, 0x1D, 0x80}));
}

// The encoder's output is part of the stored files: a faster match finder
// must choose exactly the matches the tree walk chooses (longest, then the
// nearest of those on the walk). The output for a fixed mixed input (text
// with long repeats, runs, a stretch of random bytes that rebuilds the
// Huffman tree) is pinned by its size and CRC-32.
TEST(LzhGolden, OutputOfAMixedInputIsUnchanged) {
  auto CrcOf = [](const std::string& s) {
    return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  };
  std::mt19937 rng(7);
  const char* words[] = {"\\par ", "\\b ", "Lord ", "prayer ", "the ", "and ", "\\fs20 ", "amen. "};
  std::string input;
  while (input.size() < 200000) {
    input += words[rng() % 8];
    if (rng() % 50 == 0) input.append(rng() % 200, static_cast<char>('a' + rng() % 3));
  }
  for (int i = 0; i < 100000; ++i) input += static_cast<char>(rng());
  input += input.substr(1000, 30000);
  std::string code = Compress(input);
  EXPECT_EQ(Decompress(code, static_cast<int64_t>(input.size())), input);
  EXPECT_EQ(code.size(), size_t{134792});
  EXPECT_EQ(CrcOf(code), 1670419511u);
}

// The first insertions of a coding are of strings of spaces followed by the
// input's first bytes; how they sort depends on the first byte against a
// space. The codes of inputs starting below, at and above a space are pinned
// by size and CRC-32, as written by the coder that inserted each of those
// strings by a walk.
TEST(LzhGolden, FirstByteAroundASpace) {
  const std::string text = RtfLikeText(3000);
  std::mt19937 rng(21);
  std::string random(2500, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    std::string input;
    size_t size;
    uLong crc;
  };
  const Case cases[] = {
      {"nul first", std::string(1, '\0') + text, 943, 2774727960u},
      {"tab first", "\t" + text, 943, 2258076156u},
      {"0x1F first", "\x1f" + text, 943, 3017381344u},
      {"'!' first", "!" + text, 943, 177478927u},
      {"0xFF first", "\xff" + text, 943, 1107504130u},
      {"space then text", " " + text, 943, 3849684620u},
      {"spaces then nul", std::string(5, ' ') + std::string(1, '\0') + text, 944, 1474784481u},
      {"random", random, 2564, 1972629702u},
      {"one nul", std::string(1, '\0'), 2, 3698942519u},
      {"nul run", std::string(100, '\0'), 6, 2957676117u},
      // Later strings that match the first ones (spaces, then the start).
      {"0x01 first, then after spaces",
       "\x01" "abcdefgh" + text.substr(0, 500) + "   \x01" "abcdefgh" + text.substr(700, 300), 382, 3265039723u},
      {"'{' first, then after spaces", "{abcdefgh" + text.substr(0, 500) + "   {abcdefgh" + text.substr(700, 300), 382,
       4229996789u},
  };
  for (const Case& c : cases) {
    std::string code = Compress(c.input);
    EXPECT_EQ(code.size(), c.size) << c.name;
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(code.data()), static_cast<uInt>(code.size())), c.crc) << c.name;
    EXPECT_EQ(Decompress(code, static_cast<int64_t>(c.input.size())), c.input) << c.name;
  }
}

// A long input is searched by worker threads, each keeping the trees of some
// first bytes; the code must be the serial coder's, byte for byte, whatever
// the number of workers, at every length around the threshold (512 KiB) and
// the workers' 128 KiB epochs, and at the end of input inside a match.
TEST(LzhParallel, WritesTheSerialCodersBytes) {
  auto Encode = [](const std::string& input, int threads) {
    std::string code;
    TLZH lzh;
    lzh.Threads = threads;
    int64_t consumed = lzh.Encode([&](const void* b, int64_t n) { code.append(static_cast<const char*>(b), n); },
                                  lzh_test::ReaderOf(input));
    EXPECT_EQ(consumed, static_cast<int64_t>(input.size()));
    return code;
  };
  std::mt19937 rng(11);
  const std::string text = RtfLikeText(1300000);
  std::string random(600000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string runs = std::string(300000, ' ') + std::string(300000, 'a') + text.substr(0, 100000) +
                     std::string(5000, 'b');
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"text", text},
      {"text at the threshold", text.substr(0, 524288)},
      {"text one past the threshold", text.substr(0, 524289)},
      {"text ending at an epoch", text.substr(0, 3 * 262144)},
      {"text ending one past an epoch", text.substr(0, 3 * 262144 + 1)},
      {"text ending in a run", text.substr(0, 700000) + std::string(262144 + 30, ' ')},
      {"random bytes", random},
      {"runs", runs},
  };
  for (const Case& c : cases) {
    std::string serial = Encode(c.input, 1);
    for (int threads : {2, 3}) EXPECT_TRUE(Encode(c.input, threads) == serial) << c.name << ", " << threads;
  }
  std::string code = Encode(text, 0);
  EXPECT_TRUE(Decompress(code, static_cast<int64_t>(text.size())) == text);
}

TEST(LzhGolden, DecodesEveryPositionCodeLength) {
  // A 60-byte match (symbol 313) at position U * 64 + 3, then the literal
  // 'a'. Every byte the match copies is a space of the prefilled ring. The
  // first update changes weights but swaps no node, so 'a' keeps its start
  // code: the literal comes out right only if the position took exactly its
  // prefix and 6 more bits.
  struct Case {
    int upper;
    unsigned prefix;
    int length;
  };
  const Case cases[] = {{0, 0b000, 3},      {1, 0b0010, 4},      {4, 0b01010, 5},      {12, 0b100100, 6},
                        {24, 0b1100000, 7}, {48, 0b11110000, 8}, {63, 0b11111111, 8}};
  for (const Case& c : cases) {
    std::vector<int> bits = Concat(StartTreeCode(313), RawBits(c.prefix, c.length));
    bits = Concat(Concat(bits, RawBits(3, 6)), StartTreeCode('a'));
    EXPECT_EQ(Decompress(PackBits(bits), 61), std::string(60, ' ') + "a") << c.upper;
  }
}

TEST(LzhGolden, EncodeReportsBytesConsumed) {
  std::string input = RtfLikeText(10000);
  EXPECT_EQ(TLZH().Encode([](const void*, int64_t) {}, lzh_test::ReaderOf(input)), 10000);
}

// ---- Round trips ----

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A thread keeps its coder's tables from one call to the next. What a
// previous call left in them (a longer input's ring, a call stopped by a
// failing callback) must never reach the code: every input gives the bytes
// that tables fresh on a new thread give.
TEST(LzhTables, ReusedTablesGiveTheBytesOfFreshTables) {
  const std::string inputs[] = {"", "a", std::string(60, ' '), "abcabcabcabd", RtfLikeText(59), RtfLikeText(61),
                                RtfLikeText(1500), RandomBytes(700, 3) + RtfLikeText(900)};
  std::vector<std::string> fresh;
  std::thread([&] {
    for (const std::string& input : inputs) fresh.push_back(Compress(input));
  }).join();
  ASSERT_EQ(fresh.size(), std::size(inputs));
  EXPECT_EQ(fresh[0], Bytes({0xC6, 0x00}));

  struct Stop {};
  const std::string dirty = RandomBytes(5000, 9) + RtfLikeText(5000);
  auto encodeThenStop = [&] {
    int64_t written = 0;
    TLZH().Encode(
        [&](const void*, int64_t n) {
          if ((written += n) > 100) throw Stop{};
        },
        lzh_test::ReaderOf(dirty));
  };
  auto decodeThenStop = [&] {
    const std::string code = Compress(dirty);
    TLZH().Decode(
        static_cast<int64_t>(dirty.size()), [](const void*, int64_t) { throw Stop{}; },
        lzh_test::ReaderOf(code));
  };
  for (size_t i = 0; i < std::size(inputs); ++i) {
    Compress(dirty);  // leaves a 10,000-byte ring behind
    EXPECT_EQ(Compress(inputs[i]), fresh[i]) << "after a longer input, input " << i;
    EXPECT_EQ(Decompress(fresh[i], static_cast<int64_t>(inputs[i].size())), inputs[i]) << i;
    EXPECT_THROW(encodeThenStop(), Stop);
    EXPECT_EQ(Compress(inputs[i]), fresh[i]) << "after a stopped encode, input " << i;
    EXPECT_THROW(decodeThenStop(), Stop);
    EXPECT_EQ(Decompress(fresh[i], static_cast<int64_t>(inputs[i].size())), inputs[i]) << "after a stopped decode, input " << i;
  }
}

TEST(LzhRoundTrip, EdgeCases) {
  struct Case {
    const char* name;
    std::string input;
  };
  std::string text = RtfLikeText(300000);
  const Case cases[] = {
      {"one byte", "a"},
      {"59 bytes", text.substr(0, 59)},
      {"60 bytes", text.substr(0, 60)},
      {"61 bytes", text.substr(0, 61)},
      {"59 spaces", std::string(59, ' ')},
      {"61 spaces", std::string(61, ' ')},
      {"4036 spaces", std::string(4036, ' ')},
      {"4100 spaces then text", std::string(4100, ' ') + text.substr(0, 500)},
      {"run longer than the ring", std::string(20000, 'x')},
      {"period 4096", [] {
         std::string p = RandomBytes(4096, 7);
         return p + p + p;
       }()},
      {"period 4097", [] {
         std::string p = RandomBytes(4097, 8);
         return p + p + p;
       }()},
      {"all byte values", [] {
         std::string s;
         for (int i = 0; i < 256 * 8; ++i) s += static_cast<char>(i * 37 % 256);
         return s;
       }()},
      // 64K literals drive the root weight to 32768 twice: two rebuilds.
      {"random (rebuilds)", RandomBytes(65536, 1)},
      {"text (rebuilds)", text},
  };
  for (const Case& c : cases) {
    std::string code = Compress(c.input);
    EXPECT_EQ(Decompress(code, static_cast<int64_t>(c.input.size())), c.input) << c.name;
  }
}

TEST(LzhRoundTrip, SpacesMatchThePrefilledRing) {
  // Every symbol of a leading run of spaces is a 60-byte match: at most
  // 8 + 9 bits per 60 bytes, even for the first.
  EXPECT_LE(Compress(std::string(4036, ' ')).size(), 4036u / 60 * 17 / 8 + 2);
}

TEST(LzhRoundTrip, DecodedSizeStaysWithinTheBound) {
  // The most compressible input there is: the ratio approaches, and must
  // never pass, the bound the container checks stored sizes against.
  std::string input(4 << 20, ' ');
  std::string code = Compress(input);
  EXPECT_LE(static_cast<int64_t>(input.size()), static_cast<int64_t>(code.size()) * 48);
  EXPECT_GT(static_cast<int64_t>(input.size()), static_cast<int64_t>(code.size()) * 40);
  EXPECT_EQ(Decompress(code, static_cast<int64_t>(input.size())), input);
}

// Sends `symbols` through the coder's tree and bit writer and reads them back
// through a fresh tree and the bit reader; returns the longest code sent.
int SymbolRoundTrip(const std::vector<int>& symbols) {
  TLzhHuffman coder;
  std::vector<uint8_t> code(symbols.size() * 8 + TLzhBitWriter::kSymbolBytes);
  TLzhBitWriter writer(code.data());
  int longest = 0;
  for (int s : symbols) {
    longest = std::max(longest, coder.CodeLength(s));
    LzhPutSymbol(coder, writer, s);
  }
  writer.Finish();
  code.resize(static_cast<size_t>(writer.Buffered()));

  size_t at = 0;
  TLzhBitReader::Source source = [&](void* buffer, int64_t count) -> int64_t {
    size_t n = std::min(static_cast<size_t>(count), code.size() - at);
    std::memcpy(buffer, code.data() + at, n);
    at += n;
    return static_cast<int64_t>(n);
  };
  uint8_t block[1000];  // small, so refills cross block ends often
  TLzhBitReader reader(source, block, sizeof block);
  TLzhHuffman decoder;
  for (size_t i = 0; i < symbols.size(); ++i) {
    int got = LzhGetSymbol(decoder, reader);
    if (got != symbols[i]) {
      ADD_FAILURE() << "symbol " << i << ": " << got << " instead of " << symbols[i];
      break;
    }
  }
  return longest;
}

TEST(LzhHuffman, CodesLongerThan16Bits) {
  // Weights growing like a Fibonacci series above the subtree of the unused
  // symbols put the deepest leaves 18 levels down; every bit of such a code
  // must reach the stream.
  std::vector<int> symbols;
  const int weights[] = {180, 360, 540, 900, 1440, 2340, 3780, 6120, 9900};
  for (int s = 0; s < 9; ++s) symbols.insert(symbols.end(), weights[s] - 1, 256 + s);
  for (int s = 0; s < kLzhSymbols; ++s) symbols.push_back(s);
  EXPECT_GT(SymbolRoundTrip(symbols), 16);
}

TEST(LzhHuffman, RebuildsKeepBothSidesInStep) {
  // The root weight reaches 32768 after 32454 symbols and is halved; a
  // skewed stream of 200000 symbols rebuilds many times, at the same points
  // on both sides.
  std::vector<int> symbols;
  std::mt19937 rng(3);
  std::geometric_distribution<int> skewed(0.05);
  for (int i = 0; i < 200000; ++i) symbols.push_back(std::min(skewed(rng), kLzhSymbols - 1));
  SymbolRoundTrip(symbols);
}

// ---- Damaged input ----

TEST(LzhDecode, ExhaustedInputFeedsZerosAndTerminates) {
  std::string out;
  int64_t spelled = TLZH().Decode(
      100000, [&](const void* b, int64_t n) { out.append(static_cast<const char*>(b), n); },
      [](void*, int64_t) -> int64_t { return 0; });
  EXPECT_EQ(out.size(), 100000u);
  EXPECT_GE(spelled, 100000);
}

TEST(LzhDecode, NeverWritesPastTheSize) {
  // The code of 60 spaces decoded with a size of 1: the one match spells 60
  // bytes, only 1 is written, and the decoder says 60.
  std::string out;
  std::string code = Bytes({0xC5, 0x1D, 0x80});
  int64_t spelled = TLZH().Decode(
      1, [&](const void* b, int64_t n) { out.append(static_cast<const char*>(b), n); }, lzh_test::ReaderOf(code));
  EXPECT_EQ(out, " ");
  EXPECT_EQ(spelled, 60);
}

TEST(LzhDecode, GarbageAndTruncatedCodeGiveExactlyTheSize) {
  std::string code = Compress(RtfLikeText(20000));
  const std::string inputs[] = {RandomBytes(3000, 5), code.substr(0, code.size() / 2), std::string(500, '\xFF'),
                                std::string(500, '\0')};
  for (const std::string& input : inputs) {
    std::string out = Decompress(input, 20000);
    EXPECT_EQ(out.size(), 20000u);
  }
}

}  // namespace
}  // namespace orisonary
