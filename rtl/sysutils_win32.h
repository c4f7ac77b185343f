#pragma once
// System services the runtime offers on Windows.
#include <string>

// Full path of the running executable, of any length; empty if the system cannot tell.
std::string ExeFileName();
// The folder of the running executable, ending in "\"; empty if the system cannot tell.
std::string ExeFolder();
// A file, not a directory, exists at path.
bool FileExists(const std::string& path);
