#pragma once
// The one file reader of the tests and the benchmark.
#include <string>
#include <vector>

// Reads the whole file at path, as it stands, into text; false when it cannot be opened.
bool ReadFileText(const std::string& path, std::string& text);
// The whole file at path; empty when it cannot be opened.
std::string FileText(const std::string& path);
// text cut at each LF, a CR before it dropped; a last line without LF counts as well.
std::vector<std::string> SplitLines(const std::string& text);
