// Fuzz target: masks and mask lists. The input is a ";"-separated mask list, a line feed, and a
// window title (all the rest, line feeds included; empty when there is no line feed). Asserts,
// besides the sanitizers:
//  - TMask and MatchesMask agree, for every item of the list, with a plain reading of the rules
//    in rtl/masks.h, matched by dynamic programming rather than by backtracking: the same
//    masks are malformed (raise Exception), the others match the same titles;
//  - TitleMatchesMaskList agrees with trying the list's items in order: an empty item before
//    or between separators is tried, a separator at the very end adds none; a malformed item
//    raises only when it is reached.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "rtl/masks.h"

namespace {

// --- The rules of rtl/masks.h, read plainly ------------------------------------------------
//   *      any run of characters, the empty run included (a run of several "*" is one run)
//   ?      exactly one character
//   [set]  one character of the set: single characters, or ranges x-y (the characters from x
//          up to y; a "-" needs a character before it and one after it inside the set, the
//          end of a range standing before a next "-"; a reversed range adds nothing); a
//          leading "!" negates the set; the set ends at the first "]"
//   other  the character itself
// Letters a-z and A-Z have no case, in a set as outside (members are kept upper-cased, ranges
// by their upper-cased ends). Malformed: a set without "]", a set without members, a "-"
// without a character before or after it, more than 30 runs of "*".
struct TRefToken {
  enum { Star, One, Chars } Kind;
  std::bitset<256> Accepts;  // Chars: the characters it takes, both cases of letters
};

unsigned Up(char c) {
  unsigned u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? u - 32 : u;
}

// The characters whose upper case is in members.
std::bitset<256> WithBothCases(const std::bitset<256>& members) {
  std::bitset<256> all;
  for (unsigned c = 0; c < 256; ++c)
    if (members.test(Up(static_cast<char>(c)))) all.set(c);
  return all;
}

std::optional<std::vector<TRefToken>> ReadMask(const std::string& m) {
  std::vector<TRefToken> tokens;
  int starRuns = 0;
  size_t i = 0;
  while (i < m.size()) {
    if (m[i] == '*') {
      if (tokens.empty() || tokens.back().Kind != TRefToken::Star) {
        if (++starRuns > 30) return std::nullopt;
        tokens.push_back({TRefToken::Star, {}});
      }
      ++i;
    } else if (m[i] == '?') {
      tokens.push_back({TRefToken::One, {}});
      ++i;
    } else if (m[i] == '[') {
      size_t close = i + 1;
      bool negate = close < m.size() && m[close] == '!';
      if (negate) ++close;
      const size_t first = close;
      close = m.find(']', first);
      if (close == std::string::npos) return std::nullopt;
      const std::string body = m.substr(first, close - first);
      if (body.empty()) return std::nullopt;
      std::bitset<256> members;
      for (size_t k = 0; k < body.size(); ++k) {
        if (body[k] != '-') {
          members.set(Up(body[k]));
          continue;
        }
        // A range: the character before the "-" (a member or a range's end) to the one after.
        if (k == 0 || k + 1 >= body.size()) return std::nullopt;
        for (unsigned c = Up(body[k - 1]); c <= Up(body[k + 1]); ++c) members.set(c);
        ++k;  // the end of the range is taken; it may stand before a next "-"
      }
      std::bitset<256> accepts = WithBothCases(members);
      if (negate) accepts.flip();
      tokens.push_back({TRefToken::Chars, accepts});
      i = close + 1;
    } else {
      std::bitset<256> one;
      one.set(Up(m[i]));
      tokens.push_back({TRefToken::Chars, WithBothCases(one)});
      ++i;
    }
  }
  return tokens;
}

// reach[j]: the tokens so far can take exactly the first j characters of the text.
bool RefMatches(const std::vector<TRefToken>& tokens, const std::string& text) {
  const size_t n = text.size();
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (const TRefToken& t : tokens) {
    if (t.Kind == TRefToken::Star) {
      char any = 0;
      for (size_t j = 0; j <= n; ++j) next[j] = any = static_cast<char>(any | reach[j]);
    } else {
      next[0] = 0;
      for (size_t j = 0; j < n; ++j) {
        const bool takes = t.Kind == TRefToken::One ||
                           t.Accepts.test(static_cast<unsigned char>(text[j]));
        next[j + 1] = static_cast<char>(reach[j] && takes);
      }
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

// The items of a list in order: the pieces between separators, without the empty one after a
// separator at the very end; an empty list has none.
std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < list.size()) {
    size_t sep = list.find(';', start);
    if (sep == std::string::npos) sep = list.size();
    items.push_back(list.substr(start, sep - start));
    start = sep + 1;
  }
  return items;
}

std::string Pair(const std::string& title, const std::string& mask) {
  return "title \"" + Visible(title) + "\", mask \"" + Visible(mask) + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string list = input.substr(0, lf);
  const std::string title = lf == std::string::npos ? std::string() : input.substr(lf + 1);

  // Every item as a mask of its own, and the whole list as one mask too.
  std::vector<std::string> items = ListItems(list);
  std::vector<std::string> masks = items;
  masks.push_back(list);
  for (const std::string& mask : masks) {
    const auto tokens = ReadMask(mask);
    bool raised = false, matches = false;
    try {
      TMask m(mask);
      matches = m.Matches(title);
      FUZZ_CHECK(MatchesMask(title, mask) == matches, Pair(title, mask) + ": MatchesMask differs");
    } catch (const Exception&) {
      raised = true;
    }
    FUZZ_CHECK(raised == !tokens, Pair(title, mask) + (raised ? ": raised" : ": did not raise"));
    if (tokens) {
      const bool expected = RefMatches(*tokens, title);
      FUZZ_CHECK(matches == expected,
                 Pair(title, mask) + ": matches " + (matches ? "true" : "false") + ", expected " +
                     (expected ? "true" : "false"));
    }
  }

  // The list: the first item that matches wins; a malformed one before it raises.
  bool expectRaise = false, expected = false;
  for (const std::string& item : items) {
    const auto tokens = ReadMask(item);
    if (!tokens) {
      expectRaise = true;
      break;
    }
    if (RefMatches(*tokens, title)) {
      expected = true;
      break;
    }
  }
  bool raised = false, matches = false;
  try {
    matches = TitleMatchesMaskList(title, list);
  } catch (const Exception&) {
    raised = true;
  }
  FUZZ_CHECK(raised == expectRaise && matches == expected,
             "TitleMatchesMaskList(\"" + Visible(title) + "\", \"" + Visible(list) + "\") " +
                 (raised ? "raised" : matches ? "= true" : "= false") + ", expected " +
                 (expectRaise ? "to raise" : expected ? "true" : "false"));
  return 0;
}
