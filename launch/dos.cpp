#include "launch/dos.h"

// A path counts as absolute when it starts with "\" or has ":" as its second character
// ("C:\x", "C:x", "\\server\share", "\x"); everything else is taken relative.
static bool IsRelativePath(const std::string& path) {
  if (!path.empty() && path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  return true;
}

TLaunchPaths ResolveLaunchPaths(const std::string& command, const std::string& directory,
                                const std::string& exeFolder) {
  TLaunchPaths paths;
  paths.Command = command;
  if (directory.empty()) return paths;  // the new process inherits the current directory

  std::string dir = directory;
  if (dir.back() != '\\') dir += '\\';
  if (IsRelativePath(dir)) dir = exeFolder + dir;
  if (IsRelativePath(command)) paths.Command = dir + command;
  paths.WorkDir = dir;
  return paths;
}
