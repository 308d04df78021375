/*
 * Compiles a wildcard mask once into a list of elements (literal, any character, any run,
 * character set), upper-casing mask characters as it goes. It then matches upper-cased text
 * against that list in a single loop that only ever backtracks to the last star. MatchesMask
 * compiles a fresh mask on every call.
 */
#include "platform/Masks.h"

#include "platform/SysStrings.h"

namespace orisonary {

namespace {

[[noreturn]] void InvalidMask(std::string_view mask, size_t position) {
  throw EMaskException("'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(position) + ")");
}

unsigned char Upper(char c) { return static_cast<unsigned char>(AnsiUpperChar(c)); }

}  // namespace

TMask::TMask(std::string_view mask) {
  for (size_t i = 0; i < mask.size(); ++i) {
    Element e;
    switch (mask[i]) {
      case '*':
        // Consecutive stars collapse into one element, so "a**b" compiles to three elements and
        // Matches has a single star to return to.
        if (!elements_.empty() && elements_.back().kind == Kind::kAnyRun) continue;  // ** is *
        e.kind = Kind::kAnyRun;
        break;
      case '?':
        e.kind = Kind::kAnyChar;
        break;
      case '[': {
        size_t start = i++;
        bool negate = i < mask.size() && mask[i] == '!';
        if (negate) ++i;
        e.kind = Kind::kSet;
        bool any = false;
        while (i < mask.size() && mask[i] != ']') {
          unsigned char from = Upper(mask[i]);
          unsigned char to = from;
          // A '-' forms a range only when a character other than ']' follows it, so "[a-]" holds
          // 'A' and '-'. A reversed range such as "[z-a]" adds no characters but still counts as a
          // member.
          if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
            to = Upper(mask[i + 2]);
            i += 2;
          }
          for (unsigned c = from; c <= to; ++c) e.set.set(c);
          any = true;
          ++i;
        }
        // Raised for a set with no closing bracket or with nothing in it, as in "[]" or "[!]"; the
        // position reported is that of the '['.
        if (i >= mask.size() || !any) InvalidMask(mask, start);
        if (negate) e.set.flip();
        break;
      }
      default:
        e.kind = Kind::kLiteral;
        e.literal = static_cast<char>(Upper(mask[i]));
    }
    elements_.push_back(e);
  }
}

bool TMask::ElementMatches(const Element& e, char upperChar) const {
  switch (e.kind) {
    case Kind::kLiteral: return e.literal == upperChar;
    case Kind::kAnyChar: return true;
    case Kind::kSet: return e.set.test(static_cast<unsigned char>(upperChar));
    case Kind::kAnyRun: break;
  }
  return false;
}

// Greedy matching that remembers only the last '*': a later '*' supersedes
// every earlier choice, so no deeper backtracking is ever needed.
bool TMask::Matches(std::string_view text) const {
  std::string upper = AnsiUpperCase(text);
  size_t m = 0, t = 0;
  size_t starElement = std::string::npos, starText = 0;
  while (t < upper.size()) {
    if (m < elements_.size() && elements_[m].kind == Kind::kAnyRun) {
      starElement = m++;
      starText = t;
    } else if (m < elements_.size() && ElementMatches(elements_[m], upper[t])) {
      ++m;
      ++t;
    } else if (starElement != std::string::npos) {
      m = starElement + 1;
      // After a mismatch, the last star swallows one more text character and matching resumes at
      // the element after the star. For "A*B" on "AXB", B fails against X, so the star takes X and
      // B then matches at t = 2.
      t = ++starText;
    } else {
      return false;
    }
  }
  while (m < elements_.size() && elements_[m].kind == Kind::kAnyRun) ++m;
  return m == elements_.size();
}

bool MatchesMask(std::string_view text, std::string_view mask) { return TMask(mask).Matches(text); }

}  // namespace orisonary
