// Helpers shared by the LZH and container tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

#include "store/lzh.h"

namespace orisonary::lzh_test {

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A read callback over a string.
inline TLZHReadProc ReaderOf(const std::string& input) {
  return [&input, at = size_t{0}](void* buffer, int64_t count) mutable -> int64_t {
    size_t n = std::min(static_cast<size_t>(count), input.size() - at);
    input.copy(static_cast<char*>(buffer), n, at);
    at += n;
    return static_cast<int64_t>(n);
  };
}

inline std::string Compress(const std::string& input) {
  std::string code;
  TLZH().Encode([&](const void* b, int64_t n) { code.append(static_cast<const char*>(b), n); }, ReaderOf(input));
  return code;
}

inline std::string Decompress(const std::string& code, int64_t size) {
  std::string out;
  TLZH().Decode(size, [&](const void* b, int64_t n) { out.append(static_cast<const char*>(b), n); }, ReaderOf(code));
  return out;
}

// Rich text the way the journal's memos hold it: control words, runs of
// spaces, repeated phrases, and some words drawn at random.
inline std::string RtfLikeText(size_t size) {
  static const char* const kWords[] = {"Lord",   "prayer", "thank", "grace",  "\\par ",   "\\b ",  "\\b0 ",
                                       "family", "heal",   "peace", "\\tab ", "mercy",   "  ",    "strength",
                                       "for",    "the",    "and",   "Amen.",  "\\f1\\fs20 ", "church", "guide"};
  std::mt19937 rng(42);
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fswiss Times New Roman;}}\r\n";
  while (s.size() < size) {
    s += kWords[rng() % std::size(kWords)];
    s += rng() % 9 == 0 ? "\r\n" : " ";
  }
  s.resize(size);
  return s;
}

}  // namespace orisonary::lzh_test
