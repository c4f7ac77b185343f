#pragma once
// The runtime's error classes. Errors that leave a run are shown to the user with their
// message (see app/frmmain.cpp), so every class carries a finished message text.
#include <stdexcept>
#include <string>

// Base class of all runtime errors (a malformed mask raises it directly).
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
};

// A text that is not a valid integer.
class EConvertError : public Exception {
public:
  explicit EConvertError(const std::string& msg) : Exception(msg) {}
};

// A failed file or console operation; Code is the runtime's input/output error number.
class EInOutError : public Exception {
public:
  EInOutError(int code, const std::string& msg) : Exception(msg), Code(code) {}
  int Code;
};

// The runtime's message for input/output error Code ("I/O error 103" for codes without a text).
std::string InOutErrorMessage(int code);
EInOutError MakeInOutError(int code);

// The text of an error as the error box shows it: its message, with "." added when the
// message ends in a character that comes after "." in the character table.
std::string ErrorBoxText(const std::exception& e);
