// TLZH: the LZH codec behind compressed memo values and journal.bin.
//
// The method is LZHUF: an LZSS coder over a 4096-byte ring (matches of 3 to
// 60 bytes), literals and match lengths coded with an adaptive Huffman tree
// (lzh_huffman.h), match positions with a fixed prefix code for their upper
// six bits followed by the lower six bits as they are. The ring starts with
// 4036 spaces, so leading runs of spaces compress at once. The bit stream is
// documented in docs/formats/lzh-container.md.
//
// The codec knows nothing of headers: it pulls input and pushes output in
// blocks through two callbacks, and the decoder is told how many bytes to make.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace orisonary {

// Failures of the codec and of the compressed formats built on it. Texts in
// lzh_messages.h.
ORISONARY_EXCEPTION(ElzhException, Exception);

// Delivers up to `count` input bytes into `buffer`; returns how many, 0 once
// the input is exhausted.
using TLZHReadProc = std::function<int64_t(void* buffer, int64_t count)>;
// Takes `count` output bytes.
using TLZHWriteProc = std::function<void(const void* buffer, int64_t count)>;

// The stream adapters: read from / write to a stream at its current position.
// The reader takes what remains when fewer than `count` bytes are left.
TLZHReadProc LzhStreamReader(TStream& input);
TLZHWriteProc LzhStreamWriter(TStream& output);

class TLZH {
 public:
  TLZH() = default;
  TLZH(const TLZH&) = delete;
  TLZH& operator=(const TLZH&) = delete;

  // Compresses everything `read` delivers into `write`, ending with the last
  // partial byte. Returns the number of input bytes consumed. An empty input
  // still gives one literal symbol (2 code bytes). An input of 512 KiB or
  // more is searched by worker threads while the calling thread codes (the
  // bytes are the same); the callbacks are called on the calling thread only.
  int64_t Encode(const TLZHWriteProc& write, const TLZHReadProc& read);

  // Worker threads for the dictionary search of a long input: 0 takes the
  // processors this process may run on (at most 8), 1 keeps the whole
  // encoding on the calling thread.
  int Threads = 0;

  // Decodes symbols until `size` bytes have been produced, and writes exactly
  // those `size` bytes. Input that ends early is continued with zero bits.
  // Returns the number of bytes the decoded symbols spell: `size`, or up to 59
  // more when the last match of a damaged code runs past `size` (the excess
  // is not written).
  // REQUIRES: size >= 0.
  int64_t Decode(int64_t size, const TLZHWriteProc& write, const TLZHReadProc& read);
};

// Many short inputs at once (the memo values of a load): each input's code is
// exactly what TLZH::Encode writes for it alone. Up to `lanes` coders (1 to
// 4; 0: the number that measured fastest, now 1) take turns on the calling
// thread, so that their dictionary searches may overlap in the core; a coder
// that finishes an input takes the next one. Every input is coded on the
// calling thread, long ones too. `write` gets each input's code in order, in
// blocks, with the input's index. An exception from `write` ends the call:
// the inputs not yet finished have part of their code written.
using TLzhInput = std::span<const uint8_t>;
using TLZHEachWriteProc = std::function<void(size_t input, const void* buffer, int64_t count)>;
void LzhEncodeEach(std::span<const TLzhInput> inputs, const TLZHEachWriteProc& write, int lanes = 0);

// Position code for the upper six bits of a match position: the code,
// left-aligned in a byte, and its length in bits (3 to 8).
struct TLzhPositionCode {
  uint8_t code;
  uint8_t length;
};
TLzhPositionCode LzhPositionCode(int upperBits);

}  // namespace orisonary
