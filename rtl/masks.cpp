/*
 * Compiles a wildcard mask into tokens that each take exactly one character, then scans a text
 * against them. A "*" gets no token of its own: it becomes SkipBefore on the token after it, or
 * TrailingStar at the end of the mask. Matching changes nothing in the object, so one TMask can
 * serve many texts.
 */
#include "rtl/masks.h"

#include "rtl/errors.h"
#include "rtl/strutils.h"

namespace {

constexpr int MaxStarRuns = 30;

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

[[noreturn]] void InvalidMask(const std::string& mask, size_t pos) {
  throw Exception("'" + mask + "' is an invalid mask at (" + std::to_string(pos + 1) + ")");
}

}  // namespace

TMask::TMask(const std::string& mask) {
  bool pendingStar = false;
  int starRuns = 0;
  size_t i = 0;
  auto push = [&](TToken token) {
    token.SkipBefore = pendingStar;
    pendingStar = false;
    Tokens.push_back(token);
  };

  while (i < mask.size()) {
    char c = mask[i];
    if (c == '*') {
      // Adjacent stars count as one run, since pendingStar is still set: "a**b" has one run,
      // "a*b*c" two.
      if (!pendingStar && ++starRuns > MaxStarRuns) InvalidMask(mask, i);
      pendingStar = true;
      ++i;
    } else if (c == '?') {
      push(TToken{TToken::AnyChar, false, 0, false, {}});
      ++i;
    } else if (c == '[') {
      TToken token{TToken::Set, false, 0, false, {}};
      size_t p = i + 1;
      if (p < mask.size() && mask[p] == '!') {
        token.Negate = true;
        ++p;
      }
      bool haveLast = false;  // a member character stands before a possible "-"
      unsigned char last = 0;
      while (p < mask.size() && mask[p] != ']') {
        if (mask[p] == '-') {
          // A range needs a character before the "-" and one after it, inside the set.
          if (!haveLast || p + 1 >= mask.size() || mask[p + 1] == ']') InvalidMask(mask, p);
          unsigned char high = Byte(UpCaseAscii(mask[p + 1]));
          for (unsigned v = last; v <= high; ++v) token.Members.set(v);
          // The end of a range can start the next one, so "[a-c-e]" holds A to E.
          last = high;
          p += 2;
        } else {
          last = Byte(UpCaseAscii(mask[p]));
          haveLast = true;
          token.Members.set(last);
          ++p;
        }
      }
      // An unclosed set is reported at its "[", an empty one such as "[!]" at its "]".
      if (p >= mask.size() || token.Members.none()) InvalidMask(mask, p < mask.size() ? p : i);
      push(token);
      i = p + 1;
    } else {
      push(TToken{TToken::Literal, false, UpCaseAscii(c), false, {}});
      ++i;
    }
  }
  TrailingStar = pendingStar;
}

bool TMask::TokenAccepts(const TToken& token, char c) const {
  switch (token.Kind) {
    case TToken::Literal: return UpCaseAscii(c) == token.Ch;
    case TToken::AnyChar: return true;
    case TToken::Set: return token.Members.test(Byte(UpCaseAscii(c))) != token.Negate;
  }
  return false;
}

bool TMask::Matches(const std::string& text) const {
  // Every token takes exactly one character, so the classic single-backtrack scan is exact:
  // on a mismatch, let the most recent "*" swallow one more character and try again.
  size_t t = 0, k = 0;
  size_t starToken = std::string::npos, starText = 0;
  while (t < text.size()) {
    // Recorded once per star token; without the starToken test, a retry at the same token would
    // set the star's start again.
    if (k < Tokens.size() && Tokens[k].SkipBefore && starToken != k) {
      starToken = k;
      starText = t;
    }
    if (k < Tokens.size() && TokenAccepts(Tokens[k], text[t])) {
      ++k;
      ++t;
    } else if (k == Tokens.size() && TrailingStar) {
      return true;
    } else if (starToken != std::string::npos) {
      // For "*ab" on "aab", the first "a" matches but the second fails against "b"; the scan
      // returns to token 0 with the text at 1 and then matches "ab". Because starText only grows,
      // the retries end.
      k = starToken;
      t = ++starText;
    } else {
      return false;
    }
  }
  // Tokens left over when the text ends mean no match, as each still needs a character.
  return k == Tokens.size();
}

bool MatchesMask(const std::string& text, const std::string& mask) {
  return TMask(mask).Matches(text);
}
