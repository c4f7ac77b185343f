// Makes literal text, such as a file path, safe to play as a key text.
#include "keys/sndkey32.h"

namespace {

// One pass, character by character: "{" and "}" become the brace literals "{{}" and "{}}",
// each other character the language gives a meaning is wrapped as a one-character name.
// Nothing that is put in is looked at again, so every text comes out typed as it stands.
void AppendEscaped(std::string& escaped, char c) {
  switch (c) {
    case '{': escaped += "{{}"; break;
    case '}': escaped += "{}}"; break;
    case '+':
    case '^':
    case '%':
    case '~':
    case '(':
    case ')':
      escaped += '{';
      escaped += c;
      escaped += '}';
      break;
    default: escaped += c; break;
  }
}

}  // namespace

std::string EscapeKeyText(const std::string& source) {
  std::string escaped;
  escaped.reserve(source.size());
  for (char c : source) AppendEscaped(escaped, c);
  return escaped;
}

std::string EscapeKeyText(const std::string& source, const TCodePage& cp) {
  std::string escaped;
  escaped.reserve(source.size());
  ForEachChar(cp, source, [&escaped](const std::string& ch) {
    if (ch.size() == 1)
      AppendEscaped(escaped, ch[0]);
    else
      escaped += ch;
  });
  return escaped;
}
