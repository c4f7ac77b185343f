#pragma once
// Wildcard masks for window titles and file names. A mask matches a whole text:
//   *        any run of characters, the empty run included
//   ?        exactly one character
//   [set]    one character of the set; members are single characters or ranges a-z;
//            a leading ! negates the set
//   other    the character itself; the letters a-z and A-Z without regard to case
// An empty mask matches only an empty text. A malformed mask (a set without its "]", a set
// without a member, a "-" with no character before it, more than 30 runs of "*") raises
// Exception.
#include <bitset>
#include <string>
#include <vector>

class TMask {
public:
  // Raises Exception when mask is malformed.
  explicit TMask(const std::string& mask);
  bool Matches(const std::string& text) const;

private:
  struct TToken {
    enum TKind { Literal, AnyChar, Set } Kind;
    bool SkipBefore;         // a run of "*" stands before this token
    char Ch;                 // Literal: the character, upper-cased
    bool Negate;             // Set: leading "!"
    std::bitset<256> Members;  // Set: members, letters upper-cased
  };
  bool TokenAccepts(const TToken& token, char c) const;

  std::vector<TToken> Tokens;
  bool TrailingStar = false;  // the mask ends with a run of "*"
};

// Whole-text match of text against mask; raises Exception for a malformed mask.
bool MatchesMask(const std::string& text, const std::string& mask);
