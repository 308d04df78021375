#include "platform/CodePages.h"

#include <cerrno>

#include "platform/Exceptions.h"

namespace orisonary {

namespace {

struct CodePageName {
  int codePage;
  const char* iconvName;
};

// Windows code page number -> glibc converter. Pages whose Windows meaning no
// glibc converter matches (620 Mazovia, 867 Kamenicky, dBase's 868) are absent.
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},   {737, "CP737"},   {775, "CP775"},   {850, "CP850"},   {852, "CP852"},
    {855, "CP855"},   {857, "CP857"},   {860, "CP860"},   {861, "CP861"},   {862, "CP862"},
    {863, "CP863"},   {864, "CP864"},   {865, "CP865"},   {866, "CP866"},   {869, "CP869"},
    {874, "WINDOWS-874"}, {932, "CP932"}, {936, "CP936"}, {949, "CP949"},   {950, "CP950"},
    {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"}, {1253, "CP1253"}, {1254, "CP1254"},
    {1255, "CP1255"}, {1256, "CP1256"}, {1257, "CP1257"}, {1258, "CP1258"}, {10000, "MACINTOSH"},
    {20866, "KOI8-R"}, {21866, "KOI8-U"}, {CP_UTF8, "UTF-8"},
};

iconv_t NoConverter() { return reinterpret_cast<iconv_t>(-1); }

iconv_t OpenConverter(int from, int to) {
  const char* fromName = IconvNameOfCodePage(from);
  const char* toName = IconvNameOfCodePage(to);
  if (fromName == nullptr || toName == nullptr) return NoConverter();
  return ::iconv_open(toName, fromName);
}

// Bytes of the UTF-8 character at Text (at most Left): its lead byte and the
// continuation bytes that follow as the lead announces; 1 for a stray byte.
size_t Utf8CharacterLength(const char* text, size_t left) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t expected = lead >= 0xF0 && lead < 0xF8   ? 4
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xC0 && lead < 0xE0 ? 2
                                                        : 1;
  size_t n = 1;
  while (n < expected && n < left && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// One iconv pass. A character that cannot be converted (EILSEQ: the target
// lacks it or the source does not define it; EINVAL: a cut sequence at the
// end) becomes one Replacement, and the pass goes on after it: after its
// whole sequence when the source is UTF-8, after one byte otherwise.
std::string Run(iconv_t cd, std::string_view text, bool sourceIsUtf8, char replacement) {
  std::string out;
  out.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  size_t done = 0;
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  while (inLeft > 0) {
    char* outPtr = out.data() + done;
    size_t outLeft = out.size() - done;
    size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    done = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {
      if (out.size() - done < 4) out.resize(out.size() * 2);
      out[done++] = replacement;
      const size_t skip = sourceIsUtf8 ? Utf8CharacterLength(in, inLeft) : 1;
      in += skip;
      inLeft -= skip;
    }
  }
  out.resize(done);
  return out;
}

}  // namespace

const char* IconvNameOfCodePage(int codePage) {
  for (const CodePageName& entry : kCodePages)
    if (entry.codePage == codePage) return entry.iconvName;
  return nullptr;
}

bool IsCodePageInstalled(int codePage) {
  iconv_t cd = OpenConverter(codePage, CP_UTF8);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

std::vector<int> InstalledCodePages() {
  std::vector<int> pages;
  for (const CodePageName& entry : kCodePages)
    if (IsCodePageInstalled(entry.codePage)) pages.push_back(entry.codePage);
  return pages;
}

TCodePageConverter::TCodePageConverter(int fromCodePage, int toCodePage)
    : first_(NoConverter()), second_(NoConverter()) {
  const bool oneStage = fromCodePage == CP_UTF8 || toCodePage == CP_UTF8;
  first_ = OpenConverter(fromCodePage, oneStage ? toCodePage : CP_UTF8);
  if (first_ != NoConverter() && !oneStage) {
    second_ = OpenConverter(CP_UTF8, toCodePage);
    if (second_ == NoConverter()) {
      ::iconv_close(first_);
      first_ = NoConverter();
    }
  }
  if (first_ == NoConverter())
    throw EConvertError("Code page conversion from " + std::to_string(fromCodePage) + " to " +
                        std::to_string(toCodePage) + " is not installed");
  firstFromUtf8_ = fromCodePage == CP_UTF8;
}

TCodePageConverter::~TCodePageConverter() {
  ::iconv_close(first_);
  if (second_ != NoConverter()) ::iconv_close(second_);
}

std::string TCodePageConverter::Convert(std::string_view text, char replacement) {
  if (second_ == NoConverter()) return Run(first_, text, firstFromUtf8_, replacement);
  return Run(second_, Run(first_, text, false, replacement), true, replacement);
}

}  // namespace orisonary
