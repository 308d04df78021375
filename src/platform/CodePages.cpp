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

iconv_t OpenConverter(int from, int to) {
  const char* fromName = IconvNameOfCodePage(from);
  const char* toName = IconvNameOfCodePage(to);
  if (fromName == nullptr || toName == nullptr) return reinterpret_cast<iconv_t>(-1);
  return ::iconv_open(toName, fromName);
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
    : cd_(OpenConverter(fromCodePage, toCodePage)) {
  if (cd_ == reinterpret_cast<iconv_t>(-1))
    throw EConvertError("Code page conversion from " + std::to_string(fromCodePage) + " to " +
                        std::to_string(toCodePage) + " is not installed");
}

TCodePageConverter::~TCodePageConverter() { ::iconv_close(cd_); }

std::string TCodePageConverter::Convert(std::string_view text, char replacement) {
  std::string out;
  out.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  size_t done = 0;
  ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  while (inLeft > 0) {
    char* outPtr = out.data() + done;
    size_t outLeft = out.size() - done;
    size_t rc = ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
    done = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {
      // EILSEQ (no such character on one side) or EINVAL (a cut multi-byte
      // sequence at the end): one replacement for the source byte, then on.
      if (out.size() - done < 4) out.resize(out.size() * 2);
      out[done++] = replacement;
      ++in;
      --inLeft;
    }
  }
  out.resize(done);
  return out;
}

}  // namespace orisonary
