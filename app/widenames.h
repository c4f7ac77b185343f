#pragma once
// The wide command line and file names: what the run asks the system about names that the
// ANSI code page may not hold. The program's own (widenames_win32.cpp) calls the system's
// wide functions; the tests give a fake that keeps its files in a table.
#include <string>

#include "rtl/strconv.h"

enum class TPathKind { None, File, Directory };

struct TWideNames {
  virtual ~TWideNames() = default;
  // The ANSI code page of the process.
  virtual const TCodePage& CodePage() = 0;
  // What is at path (GetFileAttributesW).
  virtual TPathKind PathKind(const TWideText& path) = 0;
  // The short (8.3) form of the path of something that exists (GetShortPathNameW); false when
  // the system gives none. Where a volume keeps no short names it is the long path itself.
  virtual bool ShortPath(const TWideText& path, TWideText& shortPath) = 0;
  // Renames from to to, never over an existing file (MoveFileW); false with the system's text
  // for the error when it fails.
  virtual bool RenameFile(const TWideText& from, const TWideText& to, std::string& error) = 0;
};
