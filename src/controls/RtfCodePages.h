// 8-bit text of RTF files: the code pages a file names through \ansicpg,
// \fcharset and \cpg, and the Symbol font's own encoding. Windows-1252 uses
// the platform table; other pages are built once from glibc iconv into
// lookup tables, so decoding never calls iconv.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace orisonary {

class TRtfCodePage {
 public:
  TRtfCodePage(const TRtfCodePage&) = delete;
  TRtfCodePage& operator=(const TRtfCodePage&) = delete;

  // The decoder of a Windows code page number, or nullptr when the page is
  // unknown or the system lacks it. Pages are made once and live for the
  // process; safe to call from any thread.
  static const TRtfCodePage* Get(int codePage);
  // Windows-1252, always present.
  static const TRtfCodePage* Ansi();
  // The Symbol font's encoding (\fcharset2 with the font "Symbol").
  static const TRtfCodePage* Symbol();
  // Other \fcharset2 fonts (Wingdings and the like): byte b becomes U+F000+b,
  // the private-use range Windows gives symbol fonts.
  static const TRtfCodePage* SymbolPrivateUse();

  int Number() const { return number_; }
  // True when bytes 20..7E decode to themselves, so runs of ASCII text can be
  // copied without a table look-up.
  bool AsciiCompatible() const { return asciiCompatible_; }
  bool DoubleByte() const { return !lead_.empty(); }

  // Appends the decoded form of Bytes. A lead byte at the end without its
  // trail byte, and byte sequences the page does not define, become U+FFFD.
  void Decode(const unsigned char* bytes, size_t size, QString& out) const;
  // The single-byte decoding of B; for double-byte pages only valid for
  // bytes that are not lead bytes.
  char16_t Single(unsigned char b) const { return single_[b]; }
  // The byte that encodes Ch in this page, or -1. Single-byte pages only.
  int Encode(char16_t ch) const;

 private:
  explicit TRtfCodePage(int number) : number_(number) {}
  static TRtfCodePage* FromTable(int number, const char16_t (&table)[256]);
  static TRtfCodePage* FromIconv(int number);

  int number_;
  bool asciiCompatible_ = true;
  char16_t single_[256] = {};
  // For double-byte pages: for each lead byte the 256 characters of its
  // trail bytes (U+FFFD where undefined), indexed lead_[lead] - 1.
  std::vector<uint16_t> leadIndex_;
  std::vector<std::array<char16_t, 256>> lead_;
};

// The Windows code page of an RTF \fcharset value; 0 means the document's
// own page (ANSI and "default"), 2 the symbol charset, -1 unknown.
int CodePageOfCharset(int charset);

}  // namespace orisonary
