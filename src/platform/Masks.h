// TMask: the platform's wildcard matcher, used by the LIKE operator of filter
// expressions. A mask is literal characters and
//   *        any run of characters, also none
//   ?        exactly one character
//   [abc]    one character of the set; ranges as [a-z]; [!abc] negates
// Matching ignores case (Windows-1252 letters, accented ones included), as the
// platform's matcher did. Matching runs in O(mask * text) steps without
// recursion, whatever the mask.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace orisonary {

// "'<mask>' is an invalid mask at (<position>)": an unterminated or empty set.
ORISONARY_EXCEPTION(EMaskException, Exception);

class TMask {
 public:
  explicit TMask(std::string_view mask);
  bool Matches(std::string_view text) const;

 private:
  enum class Kind { kLiteral, kAnyChar, kAnyRun, kSet };
  struct Element {
    Kind kind;
    char literal = 0;         // kLiteral, upper-cased
    std::bitset<256> set;     // kSet, upper-cased, negation applied
  };
  bool ElementMatches(const Element& e, char upperChar) const;

  std::vector<Element> elements_;
};

bool MatchesMask(std::string_view text, std::string_view mask);

}  // namespace orisonary
