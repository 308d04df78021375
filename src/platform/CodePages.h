// Code pages by their Windows numbers, converted through glibc iconv.
//
// The number alone never picks the converter: an explicit table names the
// iconv converter of each page we know (dBase's 867 and 868, for instance, are
// not IBM 867/868, so they have no entry). A page without an entry, or whose
// converter this system's iconv cannot open, is not installed.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>
#include <vector>

namespace orisonary {

constexpr int CP_UTF8 = 65001;

// The iconv name of CodePage, or nullptr when the table has none.
const char* IconvNameOfCodePage(int codePage);
bool IsCodePageInstalled(int codePage);
// Every installed page of the table, in increasing order.
std::vector<int> InstalledCodePages();

// Converts text from one code page to another. Characters the target lacks,
// and bytes the source does not define, become Replacement: one for each
// character, also where the character takes several bytes on either side
// (between two pages that are not UTF-8 the text passes through UTF-8, so
// that a double-byte character the target lacks is one character, not two).
class TCodePageConverter {
 public:
  // Raises EConvertError when either page is not installed.
  TCodePageConverter(int fromCodePage, int toCodePage);
  ~TCodePageConverter();
  TCodePageConverter(const TCodePageConverter&) = delete;
  TCodePageConverter& operator=(const TCodePageConverter&) = delete;

  std::string Convert(std::string_view text, char replacement = '?');

 private:
  // Converter of each stage; the second is unused (-1) for one stage.
  iconv_t first_;
  iconv_t second_;
  bool firstFromUtf8_ = false;
};

}  // namespace orisonary
