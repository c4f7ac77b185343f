// Fuzz target: the command line. The input is a whole command line (any bytes, NUL included).
// Asserts, besides the sanitizers:
//  - SplitCommandLine agrees with a plain reading of its rules (app/cmdline.h), and what it
//    returns splits again to the same parameters when each is quoted;
//  - FindSwitch agrees with a plain search for the last "/name" without regard to case;
//  - ParamToInt (and TryStrToInt / StrToInt under it) agree with an independent reading of
//    the number rules, on the whole input and on every parameter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "fuzz/check.h"
#include "rtl/errors.h"
#include "rtl/strutils.h"

namespace {

using TStrings = std::vector<std::string>;

std::string Listed(const TStrings& params) {
  std::string s;
  for (const std::string& p : params) s += "[" + Visible(p) + "] ";
  return s;
}

// --- Splitting, read plainly ---------------------------------------------------------------
// Codes 1 to 32 separate; a double quote opens a stretch that runs to the next double quote
// (or the end) and both quotes are dropped; where a parameter would start, two double quotes
// are skipped like a separator; an empty parameter ends the list; a NUL ends the line.
TStrings ExpectedSplit(const std::string& cmdLine) {
  std::string line;
  for (char c : cmdLine) {
    if (c == '\0') break;
    line += c;
  }
  auto separates = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= 32; };
  TStrings params;
  size_t i = 0;
  while (true) {
    // Between parameters: separators and pairs of double quotes, in any order.
    while (i < line.size()) {
      if (separates(line[i])) {
        ++i;
      } else if (line.compare(i, 2, "\"\"") == 0) {
        i += 2;
      } else {
        break;
      }
    }
    std::string param;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && separates(c)) {
        break;
      } else {
        param += c;
      }
    }
    if (param.empty()) return params;
    params.push_back(param);
  }
}

// --- Numbers, read plainly -----------------------------------------------------------------
// Leading spaces (code 32 only) are skipped. Then either an optional sign and decimal digits,
// or a hexadecimal prefix ($, x, X, 0x, 0X) and hexadecimal digits of either case without a
// sign. Nothing may follow the digits. Decimal: -2147483648 to 2147483647. Hexadecimal: up to
// FFFFFFFF, taken as a 32-bit two's-complement pattern. Nothing when the text breaks a rule.
std::optional<int32_t> ExpectedInt(const std::string& s) {
  size_t start = s.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  std::string rest = s.substr(start);

  bool hex = false, negative = false;
  std::string digits;
  if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
    hex = true;
    digits = rest.substr(2);
  } else if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
    hex = true;
    digits = rest.substr(1);
  } else if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    digits = rest.substr(1);
  } else {
    digits = rest;
  }
  if (digits.empty()) return std::nullopt;
  const std::string allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.find_first_not_of(allowed) != std::string::npos) return std::nullopt;

  // The significant digits, compared as text with the largest value allowed.
  size_t first = digits.find_first_not_of('0');
  std::string significant = first == std::string::npos ? "" : digits.substr(first);
  if (hex) {
    if (significant.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : significant) {
      unsigned d = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
      v = v * 16 + d;
    }
    return static_cast<int32_t>(v);  // modulo 2^32: the pattern as two's complement
  }
  const std::string limit = negative ? "2147483648" : "2147483647";
  if (significant.size() > limit.size() ||
      (significant.size() == limit.size() && significant > limit))
    return std::nullopt;
  int64_t v = 0;
  for (char c : significant) v = v * 10 + (c - '0');
  return static_cast<int32_t>(negative ? -v : v);
}

void CheckNumber(const std::string& s) {
  const std::optional<int32_t> expected = ExpectedInt(s);
  const int32_t param = ParamToInt(s);
  FUZZ_CHECK(param == (expected ? *expected : -1),
             "ParamToInt(\"" + Visible(s) + "\") = " + std::to_string(param) + ", expected " +
                 (expected ? std::to_string(*expected) : std::string("-1 (invalid)")));

  int32_t value = 12345;
  const bool ok = TryStrToInt(s, value);
  FUZZ_CHECK(ok == expected.has_value() && (!ok || value == *expected),
             "TryStrToInt(\"" + Visible(s) + "\") = " + (ok ? std::to_string(value) : "false"));
  try {
    const int32_t v = StrToInt(s);
    FUZZ_CHECK(expected && v == *expected, "StrToInt(\"" + Visible(s) + "\") = " + std::to_string(v));
  } catch (const EConvertError& e) {
    FUZZ_CHECK(!expected, "StrToInt(\"" + Visible(s) + "\") raised " + e.what());
    // The message is a C string: a text with a NUL shows up to the NUL.
    const std::string message = "'" + s + "' is not a valid integer value";
    FUZZ_CHECK(std::strcmp(e.what(), message.c_str()) == 0, "message " + Visible(e.what()));
  }
}

// --- Switches, read plainly ----------------------------------------------------------------
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void CheckSwitch(const TParams& params, const std::string& name) {
  int expected = 0;
  for (int i = 1; i <= static_cast<int>(params.Args.size()); ++i)
    if (SameIgnoringAsciiCase(params.Args[size_t(i - 1)], "/" + name)) expected = i;
  const int found = FindSwitch(params, name);
  FUZZ_CHECK(found == expected, "FindSwitch(" + Listed(params.Args) + ", \"" + Visible(name) +
                                    "\") = " + std::to_string(found) + ", expected " +
                                    std::to_string(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);

  const TStrings split = SplitCommandLine(line);
  const TStrings expected = ExpectedSplit(line);
  FUZZ_CHECK(split == expected, "SplitCommandLine(\"" + Visible(line) + "\") = " + Listed(split) +
                                    "expected " + Listed(expected));
  for (const std::string& p : split) {
    FUZZ_CHECK(!p.empty() && p.find('"') == std::string::npos && p.find('\0') == std::string::npos,
               "parameter [" + Visible(p) + "]");
  }
  // Quoting each parameter gives a line that splits to the same parameters.
  std::string quoted;
  for (const std::string& p : split) quoted += "\"" + p + "\" ";
  const TStrings again = SplitCommandLine(quoted);
  FUZZ_CHECK(again == split, "quoted again: " + Listed(again) + "expected " + Listed(split));

  TParams params;
  if (!split.empty()) {
    params.ExeName = split[0];
    params.Args.assign(split.begin() + 1, split.end());
  }
  for (const char* name : {"SAT", "LogOnly", "AT"}) CheckSwitch(params, name);
  // A switch named by the input itself: every parameter, without its leading "/".
  for (const std::string& a : params.Args)
    CheckSwitch(params, a[0] == '/' ? a.substr(1) : a);

  CheckNumber(line);
  for (const std::string& p : split) CheckNumber(p);
  return 0;
}
