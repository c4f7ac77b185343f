#pragma once
// What a fuzz target asserts: a violated property prints what was expected and aborts, so
// libFuzzer keeps the input as a crash artifact. Independent of NDEBUG.
#include <cstdio>
#include <cstdlib>
#include <string>

// Prints a text with its bytes below 32 and from 127 up as \xNN, so every input can be read.
inline std::string Visible(const std::string& s) {
  std::string r;
  for (unsigned char c : s) {
    if (c < 32 || c >= 127 || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

[[noreturn]] inline void FuzzFailure(const char* file, int line, const char* what,
                                     const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property violated: %s\n%s\n", file, line, what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// FUZZ_CHECK(condition, detail): detail is a std::string built only when the check fails.
#define FUZZ_CHECK(cond, detail)                                     \
  do {                                                               \
    if (!(cond)) FuzzFailure(__FILE__, __LINE__, #cond, (detail));   \
  } while (0)
