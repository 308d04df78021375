// The two compressed formats built on the LZH codec (lzh.h), and the CRC-32
// that guards the second. Both are documented byte by byte in
// docs/formats/lzh-container.md.
//
//   blob framing:  size (4, LE) | LZH code             - memo values in memory
//   "@LHC":        "@LHC" | size (4, LE) | CRC-32 (4, LE) | LZH code  - journal.bin
//
// Each routine takes the whole of Source from its start, whatever its
// position, and writes Dest from its start without truncating it; afterwards
// Dest's position is at the end of what was written.
//
// Errors: ElzhException with the texts of lzh_messages.h ("Not LZH Compressed !",
// "Decompression Error: Size Mismatch !", "CRC Decompression Error !", a stored
// size that is negative or beyond what the code could expand to, a source of
// 2 GB or more); EReadError "Stream read error" when Source is shorter than
// its header; stream errors of Source and Dest propagate unchanged.
#pragma once

#include <cstdint>
#include <span>

#include "platform/Streams.h"

namespace orisonary {

void LzhCompressBlob(TStream& Source, TStream& Dest);
// LzhCompressBlob for each source into the dest of the same index, with the
// same bytes, the coders of several values interleaved on the calling thread
// (LzhEncodeEach). Sizes are checked before anything is written. An exception
// (from a dest, say) ends the call: dests of values not yet finished hold
// part of their form. Sources and Dests must be distinct streams and of one
// length (else ElzhException).
void LzhCompressBlobs(std::span<TStream* const> Sources, std::span<TStream* const> Dests);
void LzhDecompressBlob(TStream& Source, TStream& Dest);
void LzhCompressWithHeader(TStream& Source, TStream& Dest);
void LzhDecompressWithHeader(TStream& Source, TStream& Dest);

// The CRC-32 of ISO 3309 / PKZIP / zlib (reflected polynomial EDB88320,
// preset and final complement); "123456789" gives CBF43926.
class TCRC32 {
 public:
  TCRC32() = default;
  TCRC32(const TCRC32&) = delete;
  TCRC32& operator=(const TCRC32&) = delete;

  // CRC of the whole stream; the stream's position is restored.
  uint32_t StreamCRC(TStream& Stream) const;
};

// The most bytes an LZH code of `codeBytes` bytes can decode to: every symbol
// costs at least one bit, so a literal gives at most 1 byte per bit, and a
// match (at least 1 bit of symbol, 3 of position code, 6 raw position bits)
// at most 60 bytes per 10 bits: 6 bytes per bit, 48 per code byte.
constexpr int64_t LzhMaxDecodedSize(int64_t codeBytes) { return codeBytes * 48; }

}  // namespace orisonary
