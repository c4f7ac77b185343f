#pragma once
// The one file reader of the tests and the benchmark.
#include <string>
#include <vector>

// Reads the whole file at path, as it stands, into text; false when it cannot be opened.
bool ReadFileText(const std::string& path, std::string& text);
// The whole file at path; empty when it cannot be opened.
std::string FileText(const std::string& path);
// Paths in UTF-8, opened by their UTF-16 names, for names beyond the code page.
std::wstring WidePath(const std::string& utf8Path);
// The file's content; "<missing>" when it cannot be opened.
std::string FileTextUtf8(const std::string& utf8Path);
// Writes content as the whole file; false when it cannot be.
bool WriteFileUtf8(const std::string& utf8Path, const std::string& content);
// text cut at each LF, a CR before it dropped; a last line without LF counts as well.
std::vector<std::string> SplitLines(const std::string& text);
// Sets the last write time of what is at the path (UTF-8), file or folder, minutes before now;
// false when it cannot be.
bool WrittenMinutesAgo(const std::string& utf8Path, int minutes);
