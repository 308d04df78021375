// The blob framing, the "@LHC" container and the CRC-32: golden bytes, the
// stream contract (rewinding, no truncation), and a corruption table.
#include "store/vyrCompress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "lzh_test_util.h"
#include "platform/ByteOrder.h"
#include "store/lzh.h"

namespace orisonary {
namespace {

using lzh_test::Bytes;
using lzh_test::RtfLikeText;

using TRoutine = void (*)(TStream&, TStream&);

// Runs routine from a fresh input over source and takes the output bytes, so each format is tested
// as a pure string function.
std::string Apply(TRoutine routine, const std::string& source) {
  TMemoryStream in(source);
  TMemoryStream out;
  routine(in, out);
  return out.TakeBytes();
}

// Encodes v as four little-endian bytes, the form both containers use for sizes and CRCs.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  PutLE32(s.data(), v);
  return s;
}

TEST(TCRC32, CheckValueAndPosition) {
  TMemoryStream digits(std::string("123456789"));
  digits.SetPosition(5);
  // The check value of the nine digits appears even though the stream sits at 5, so StreamCRC
  // reads from the start and then restores the position.
  EXPECT_EQ(TCRC32().StreamCRC(digits), 0xCBF43926u);
  EXPECT_EQ(digits.Position(), 5);
  TMemoryStream empty;
  EXPECT_EQ(TCRC32().StreamCRC(empty), 0u);
  // Longer than one read chunk.
  TMemoryStream big(std::string(200000, 'x'));
  // 200000 bytes cross the read-chunk boundary, so the result checks that chunks are chained
  // correctly.
  EXPECT_EQ(TCRC32().StreamCRC(big), 0x51BF0272u);
}

TEST(LzhFormats, GoldenBytes) {
  // Code bytes: the empty input's one literal (symbol 0) and the literal 'a'
  // in the start tree (see lzh_test.cpp). CRC-32 of "a" is E8B7BE43.
  const std::string emptyCode = Bytes({0xC6, 0x00});
  const std::string aCode = Bytes({0xF6, 0x80});
  // A blob is the 4-byte size followed by the code. "@LHC" adds the signature and the CRC-32 of
  // the input, which is 0 for empty input.
  EXPECT_EQ(Apply(LzhCompressBlob, ""), Le32(0) + emptyCode);
  EXPECT_EQ(Apply(LzhCompressBlob, "a"), Le32(1) + aCode);
  EXPECT_EQ(Apply(LzhCompressWithHeader, ""), "@LHC" + Le32(0) + Le32(0) + emptyCode);
  EXPECT_EQ(Apply(LzhCompressWithHeader, "a"), "@LHC" + Le32(1) + Le32(0xE8B7BE43) + aCode);

  EXPECT_EQ(Apply(LzhDecompressBlob, Le32(0) + emptyCode), "");
  EXPECT_EQ(Apply(LzhDecompressBlob, Le32(1) + aCode), "a");
  EXPECT_EQ(Apply(LzhDecompressWithHeader, "@LHC" + Le32(0) + Le32(0) + emptyCode), "");
  EXPECT_EQ(Apply(LzhDecompressWithHeader, "@LHC" + Le32(1) + Le32(0xE8B7BE43) + aCode), "a");
}

// Pairs each container's compress and decompress routine so the contract tests run identically
// over both.
struct TFormat {
  const char* name;
  TRoutine compress;
  TRoutine decompress;
};
const TFormat kFormats[] = {{"blob", LzhCompressBlob, LzhDecompressBlob},
                            {"@LHC", LzhCompressWithHeader, LzhDecompressWithHeader}};

TEST(LzhFormats, StreamContract) {
  const std::string text = RtfLikeText(100000);
  for (const TFormat& f : kFormats) {
    // Source positions do not matter; Dest is written from its start and
    // left positioned at the end of what was written.
    TMemoryStream source(text);
    // Seeking to the end shows compress ignores the source position and reads from the start.
    source.Seek(0, soEnd);
    TMemoryStream packed;
    f.compress(source, packed);
    EXPECT_EQ(packed.Position(), packed.Size()) << f.name;

    TMemoryStream unpacked;
    // Dest starts with "stale" bytes that must be overwritten, not kept in front of the output.
    unpacked.WriteString("stale");
    f.decompress(packed, unpacked);  // packed's position is at its end
    EXPECT_EQ(unpacked.Bytes(), text) << f.name;
    EXPECT_EQ(unpacked.Position(), unpacked.Size()) << f.name;

    // Compressing over a longer Dest leaves its tail in place.
    TMemoryStream longer(std::string(packed.Size() + 10, 'z'));
    f.compress(source, longer);
    // Compressing over a longer Dest overwrites only its front. Dest keeps its size, and the ten
    // 'z' bytes survive.
    EXPECT_EQ(longer.Bytes().substr(0, packed.Size()), packed.Bytes()) << f.name;
    EXPECT_EQ(longer.Bytes().substr(packed.Size()), std::string(10, 'z')) << f.name;
  }
}

TEST(LzhFormats, FileRoundTrip) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("lzh_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "journal.bin").string();
  std::string text = "TPF0" + RtfLikeText(300000);
  {
    TMemoryStream source(text);
    TFileStream file(path, fmCreate);
    LzhCompressWithHeader(source, file);
  }
  TFileStream file(path, fmOpenRead);
  TMemoryStream out;
  LzhDecompressWithHeader(file, out);
  EXPECT_EQ(out.Bytes(), text);
  std::filesystem::remove_all(dir);
}

// A stream that claims a size and reads as zeros, for sizes not worth allocating.
class TZeroStream : public TStream {
 public:
  explicit TZeroStream(int64_t size) : size_(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Reads clamp to what remains before size_, and a position past the end reads nothing.
    int64_t n = std::max<int64_t>(0, std::min(count, size_ - position_));
    std::memset(buffer, 0, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    position_ = (origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_) + offset;
    return position_;
  }
  void SetSize(int64_t size) override { size_ = size; }

 private:
  int64_t size_;
  int64_t position_ = 0;
};

TEST(LzhFormats, RefusesSourcesOf2GBOrMore) {
  for (const TFormat& f : kFormats) {
    // 2^31 bytes is exactly 2 GB, the first refused size. Dest must stay empty, so the check
    // happens before any write.
    TZeroStream huge(int64_t{1} << 31);
    TMemoryStream dest;
    try {
      f.compress(huge, dest);
      ADD_FAILURE() << f.name << ": no error";
    } catch (const ElzhException& e) {
      EXPECT_STREQ(e.what(), "LZH : Cannot compress 2 GB or more") << f.name;
    }
    EXPECT_EQ(dest.Size(), 0) << f.name << ": nothing written";
  }
}

// ---- Corruption ----

enum TErrorKind { kElzh, kRead };
struct TCorruption {
  const char* name;
  std::function<std::string(const std::string& packed)> damage;
  // dest pre-fills the output stream for cases that need an existing Dest, and texts lists every
  // acceptable message.
  std::string dest;  // what Dest holds before decompressing
  TErrorKind kind;
  std::vector<std::string> texts;  // any of these
};

const char* const kNotLzh = "Not LZH Compressed !";
const char* const kSizeMismatch = "Decompression Error: Size Mismatch !";
const char* const kCrc = "CRC Decompression Error !";
const char* const kReadError = "Stream read error";
const char* const kBadSize = "LZH : Stored size does not fit the compressed data";

std::string SetLe32(std::string s, size_t at, uint32_t v) {
  PutLE32(s.data() + at, v);
  return s;
}

// Passes only if decompress throws ElzhException or EReadError of the case's kind with one of its
// texts. Any other exception propagates and fails the test.
void ExpectFailure(TRoutine decompress, const std::string& input, const TCorruption& c) {
  TMemoryStream in(input);
  TMemoryStream out(c.dest);
  try {
    decompress(in, out);
    ADD_FAILURE() << c.name << ": no error";
  } catch (const ElzhException& e) {
    EXPECT_EQ(c.kind, kElzh) << c.name << ": " << e.what();
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), e.what()), c.texts.end()) << c.name << ": " << e.what();
  } catch (const EReadError& e) {
    EXPECT_EQ(c.kind, kRead) << c.name << ": " << e.what();
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), e.what()), c.texts.end()) << c.name << ": " << e.what();
  }
}

TEST(LzhCorruption, Container) {
  const std::string text = RtfLikeText(20000);
  const std::string packed = Apply(LzhCompressWithHeader, text);
  std::mt19937 rng(11);
  // Keeps the real 12-byte header and appends 3000 bytes from a seeded generator, so the garbage
  // is the same on every run.
  std::string garbage = packed.substr(0, 12);
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>(rng());
  // Offsets 4 and 8 hold the size and the CRC. "size beyond the code" stores one more than 48
  // times the code length, which the reader must refuse as a size the code cannot hold.
  const TCorruption cases[] = {
      {"plain table stream", [](const std::string& p) { return "TPF0" + p.substr(4); }, "", kElzh, {kNotLzh}},
      {"empty", [](const std::string&) { return std::string(); }, "", kRead, {kReadError}},
      {"3 bytes", [](const std::string& p) { return p.substr(0, 3); }, "", kRead, {kReadError}},
      {"11 bytes", [](const std::string& p) { return p.substr(0, 11); }, "", kRead, {kReadError}},
      {"Dest longer than the size", [](const std::string& p) { return p; }, std::string(30000, 'x'), kElzh,
       {kSizeMismatch}},
      {"CRC altered", [](const std::string& p) { return SetLe32(p, 8, GetLE32(p.data() + 8) ^ 1); }, "", kElzh,
       {kCrc}},
      {"code truncated", [](const std::string& p) { return p.substr(0, p.size() - 40); }, "", kElzh,
       {kCrc, kSizeMismatch}},
      {"code damaged", [](const std::string& p) { std::string d = p; d[d.size() / 2] ^= 0x10; return d; }, "",
       kElzh, {kCrc, kSizeMismatch}},
      {"garbage code", [&](const std::string&) { return garbage; }, "", kElzh, {kCrc, kSizeMismatch}},
      {"size larger", [](const std::string& p) { return SetLe32(p, 4, 20100); }, "", kElzh, {kCrc, kSizeMismatch}},
      {"size smaller", [](const std::string& p) { return SetLe32(p, 4, 19000); }, "", kElzh, {kCrc, kSizeMismatch}},
      {"negative size", [](const std::string& p) { return SetLe32(p, 4, 0xFFFFFFF0); }, "", kElzh, {kBadSize}},
      {"absurd size", [](const std::string& p) { return SetLe32(p, 4, 0x7FFFFFFF); }, "", kElzh, {kBadSize}},
      {"size beyond the code", [](const std::string& p) { return SetLe32(p, 4, (p.size() - 12) * 48 + 1); }, "",
       kElzh, {kBadSize}},
  };
  for (const TCorruption& c : cases) ExpectFailure(LzhDecompressWithHeader, c.damage(packed), c);
}

TEST(LzhCorruption, Blob) {
  const TCorruption cases[] = {
      {"empty", [](const std::string&) { return std::string(); }, "", kRead, {kReadError}},
      {"3 bytes", [](const std::string& p) { return p.substr(0, 3); }, "", kRead, {kReadError}},
      {"negative size", [](const std::string& p) { return SetLe32(p, 0, 0x80000000); }, "", kElzh, {kBadSize}},
      {"absurd size", [](const std::string& p) { return SetLe32(p, 0, 100000000); }, "", kElzh, {kBadSize}},
      // The last match of the code runs past a smaller stored size.
      {"match past the size", [](const std::string& p) { return SetLe32(p, 0, 1); }, "", kElzh, {kSizeMismatch}},
  };
  // Sixty spaces compress mostly to matches, so a stored size of 1 leaves the last match running
  // past the end.
  const std::string packed = Apply(LzhCompressBlob, std::string(60, ' '));
  for (const TCorruption& c : cases) ExpectFailure(LzhDecompressBlob, c.damage(packed), c);
}

}  // namespace
}  // namespace orisonary
