#pragma once
// System services the runtime offers on Windows.
#include <cstdint>
#include <string>

// Full path of the running executable, of any length; empty if the system cannot tell.
std::string ExeFileName();
// The folder of the running executable, ending in "\"; empty if the system cannot tell.
std::string ExeFolder();
// A file, not a directory, exists at path.
bool FileExists(const std::string& path);
// The system's text for an error code, without the line break it ends with; empty when the
// system has none.
std::string SystemErrorText(uint32_t code);
