// Many values compressed at once (LzhEncodeEach, LzhCompressBlobs): every
// value's form must be exactly the one LzhCompressBlob writes for it alone,
// whatever the number of coders interleaved, the order in which they finish
// and the batch size; and a failing destination must leave the coder sound.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "lzh_test_util.h"
#include "store/lzh.h"
#include "store/vyrCompress.h"

namespace orisonary {
namespace {

using lzh_test::RtfLikeText;

std::string Blob(const std::string& value) {
  TMemoryStream in(value), out;
  LzhCompressBlob(in, out);
  return out.TakeBytes();
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The lengths where the coder changes its ways: nothing, one byte, less than
// a lookahead (60), exactly one and one past it, the ring's free part (4036)
// and the ring (4096) on either side; and the kinds of bytes: text, runs that
// make 60-byte matches, random bytes (literals, tree rebuilds), zeros.
std::vector<std::string> Inputs() {
  const std::string text = RtfLikeText(12000);
  std::string binary = RandomBytes(3000, 5);
  for (size_t i = 0; i < binary.size(); i += 7) binary[i] = '\0';
  return {"",
          "a",
          " ",
          text.substr(0, 59),
          text.substr(0, 60),
          text.substr(0, 61),
          std::string(60, ' '),
          std::string(61, 'x'),
          text.substr(0, 4035),
          text.substr(0, 4036),
          text.substr(0, 4037),
          text.substr(0, 4095),
          text.substr(0, 4096),
          text.substr(0, 4097),
          text.substr(0, 10240),
          text,
          std::string(5000, 'z'),
          std::string(9000, ' '),
          RandomBytes(4097, 1),
          RandomBytes(20000, 2),
          std::string(300, '\0'),
          binary,
          text.substr(100, 2000) + std::string(200, ' ') + text.substr(3000, 700)};
}

// LzhCompressBlobs over `values` as memory streams; returns the forms.
std::vector<std::string> CompressAll(const std::vector<std::string>& values) {
  std::vector<std::unique_ptr<TMemoryStream>> ins, outs;
  std::vector<TStream*> sources, dests;
  for (const std::string& v : values) {
    sources.push_back(ins.emplace_back(std::make_unique<TMemoryStream>(v)).get());
    dests.push_back(outs.emplace_back(std::make_unique<TMemoryStream>()).get());
  }
  LzhCompressBlobs(sources, dests);
  std::vector<std::string> forms;
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(sources[i]->Position(), sources[i]->Size()) << i;
    EXPECT_EQ(dests[i]->Position(), dests[i]->Size()) << i;
    forms.push_back(outs[i]->TakeBytes());
  }
  return forms;
}

// LzhEncodeEach with `lanes` coders; returns the codes (without the size).
std::vector<std::string> EncodeAll(const std::vector<std::string>& values, int lanes) {
  std::vector<TLzhInput> inputs;
  for (const std::string& v : values) inputs.emplace_back(reinterpret_cast<const uint8_t*>(v.data()), v.size());
  std::vector<std::string> codes(values.size());
  LzhEncodeEach(
      inputs, [&](size_t i, const void* b, int64_t n) { codes.at(i).append(static_cast<const char*>(b), n); }, lanes);
  return codes;
}

TEST(LzhMany, EachValueGetsTheFormOfLzhCompressBlob) {
  const std::vector<std::string> inputs = Inputs();
  std::vector<std::string> expected;
  for (const std::string& v : inputs) expected.push_back(Blob(v));
  // The whole table in one batch, in reverse, and in batches of 1, 2, 3 and
  // 4 (one less than, as many as, one more than the lanes).
  std::vector<std::string> forms = CompressAll(inputs);
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_TRUE(forms[i] == expected[i]) << "input " << i;
  std::vector<std::string> reversed(inputs.rbegin(), inputs.rend());
  forms = CompressAll(reversed);
  for (size_t i = 0; i < inputs.size(); ++i)
    EXPECT_TRUE(forms[i] == expected[inputs.size() - 1 - i]) << "reversed input " << i;
  for (size_t batch = 1; batch <= 4; ++batch) {
    for (size_t at = 0; at < inputs.size(); at += batch) {
      std::vector<std::string> group(inputs.begin() + static_cast<std::ptrdiff_t>(at),
                                     inputs.begin() + static_cast<std::ptrdiff_t>(std::min(at + batch, inputs.size())));
      forms = CompressAll(group);
      for (size_t i = 0; i < group.size(); ++i)
        EXPECT_TRUE(forms[i] == expected[at + i]) << "batch " << batch << ", input " << at + i;
    }
  }
  EXPECT_TRUE(CompressAll({}).empty());
}

TEST(LzhMany, EveryNumberOfLanesWritesTheSameCodes) {
  // Many values of mixed lengths, so lanes finish at different times and
  // take new values while the others are in the middle of theirs.
  std::mt19937 rng(3);
  const std::string text = RtfLikeText(40000);
  std::vector<std::string> values;
  for (int i = 0; i < 60; ++i) {
    size_t length = i % 9 == 0 ? rng() % 70 : 300 + rng() % 6000;
    values.push_back(i % 13 == 5 ? RandomBytes(length, static_cast<unsigned>(i)) : text.substr(rng() % 30000, length));
  }
  std::vector<std::string> expected;
  for (const std::string& v : values) expected.push_back(lzh_test::Compress(v));
  for (int lanes = 0; lanes <= 4; ++lanes) {
    std::vector<std::string> codes = EncodeAll(values, lanes);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(codes[i] == expected[i]) << lanes << " lanes, value " << i;
  }
}

TEST(LzhMany, FormsDecompressToTheValues) {
  const std::vector<std::string> inputs = Inputs();
  std::vector<std::string> forms = CompressAll(inputs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    TMemoryStream packed(forms[i]), plain;
    LzhDecompressBlob(packed, plain);
    EXPECT_TRUE(plain.Bytes() == inputs[i]) << i;
  }
}

// A stream that takes `room` bytes and then refuses every write.
class TFullStream : public TMemoryStream {
 public:
  explicit TFullStream(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    if (Size() + count > room_) throw EWriteError("Stream write error");
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t room_;
};

TEST(LzhMany, AFailingDestinationEndsTheCallAndLeavesTheCoderSound) {
  const std::string text = RtfLikeText(200000);
  std::vector<std::string> values;
  for (int i = 0; i < 9; ++i) values.push_back(text.substr(static_cast<size_t>(i) * 1000, 40000 + i * 3000));
  values[4] = RandomBytes(40000, 9);  // a code of more than two blocks
  // The destinations refuse at their header, in the middle of the code
  // (the coders hand on 16 KiB at once) and at the last bytes.
  for (int64_t room : {int64_t{0}, int64_t{20000}, static_cast<int64_t>(Blob(values[4]).size()) - 1}) {
    std::vector<std::unique_ptr<TMemoryStream>> ins, outs;
    std::vector<TStream*> sources, dests;
    for (size_t i = 0; i < values.size(); ++i) {
      sources.push_back(ins.emplace_back(std::make_unique<TMemoryStream>(values[i])).get());
      auto out = i == 4 ? std::make_unique<TFullStream>(room) : std::make_unique<TMemoryStream>();
      dests.push_back(outs.emplace_back(std::move(out)).get());
    }
    EXPECT_THROW(LzhCompressBlobs(sources, dests), EWriteError) << room;
    // The thread's coders serve the next call as if fresh.
    std::vector<std::string> forms = CompressAll(values);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(forms[i] == Blob(values[i])) << room << ", " << i;
  }
}

TEST(LzhMany, RefusesSourcesAndDestinationsOfDifferentNumbers) {
  TMemoryStream a("a"), b, c;
  TStream* sources[] = {&a};
  TStream* dests[] = {&b, &c};
  EXPECT_THROW(LzhCompressBlobs(sources, dests), ElzhException);
  EXPECT_EQ(b.Size(), 0);
}

}  // namespace
}  // namespace orisonary
