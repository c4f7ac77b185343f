#pragma once
// System services the runtime offers on Windows.
#include <string>

// Full path of the running executable; empty if the system cannot tell.
std::string ExeFileName();
// A file, not a directory, exists at path.
bool FileExists(const std::string& path);
