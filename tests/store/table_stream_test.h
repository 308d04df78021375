// Helpers shared by the table stream, blob stream and file tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Streams.h"
#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"

namespace orisonary::test {

// "54 50 46 30, 03" -> bytes; commas and blanks are ignored.
inline std::string Hex(const std::string& text) {
  // Each pair of hex digits forms one byte, and any other character is skipped, even between the
  // two digits of a pair. For "54", value becomes 5 and then 5·16 + 4 = 84.
  std::string out;
  int nibbles = 0, value = 0;
  for (char c : text) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    value = value * 16 + v;
    // After the second digit the byte is stored and both counters reset. An odd digit left at the
    // end is dropped.
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = value = 0;
    }
  }
  return out;
}

// Saves into a fresh memory stream and returns every byte written.
inline std::string SaveBytes(TvyrCustomMemTable& t, TvyrCustomStreamFormat& f) {
  TMemoryStream m;
  t.SaveToStreamWithFormat(m, &f);
  return m.Bytes();
}

// The stream starts at position 0 over bytes, so the load reads the whole string.
inline void LoadBytes(TvyrCustomMemTable& t, TvyrCustomStreamFormat& f, const std::string& bytes) {
  TMemoryStream m(bytes);
  t.LoadFromStreamWithFormat(m, &f);
}

// The application's handlers: blob framing for memo values, "@LHC" for the file.
inline void UseBlobCompression(TvyrCustomMemTable& t) {
  t.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressBlob(in, out); };
  t.OnDecompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressBlob(in, out); };
}

// Journal compression also turns on the blob handlers, then sets the format's hooks to pack and
// unpack the entire stream in the "@LHC" container.
inline void UseJournalCompression(TvyrCustomMemTable& t, TvyrCustomStreamFormat& f) {
  UseBlobCompression(t);
  f.OnCompress = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressWithHeader(in, out); };
  f.OnDeCompress = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressWithHeader(in, out); };
}

inline std::string ReadFile(const std::string& path) {
  TMemoryStream m;
  m.LoadFromFile(path);
  return m.Bytes();
}

}  // namespace orisonary::test
