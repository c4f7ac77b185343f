// launchprobe <exitcode> <reportfile> [sleepms]
// Writes its current directory (first line) and its command line (second line) into
// reportfile, sleeps sleepms milliseconds, then exits with exitcode (decimal or 0x hex).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: launchprobe <exitcode> <reportfile> [sleepms]\n");
    return 2;
  }
  UINT exitCode = static_cast<UINT>(std::strtoul(argv[1], nullptr, 0));
  DWORD sleepMs = argc > 3 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0)) : 0;

  char cwd[MAX_PATH * 2];
  DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
  if (n == 0 || n >= sizeof cwd) return 3;

  // Written to a temporary name and renamed, so a reader never sees half a report.
  std::string tmp = std::string(argv[2]) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 4;
  std::fprintf(f, "%s\r\n%s\r\n", cwd, GetCommandLineA());
  if (std::fclose(f) != 0) return 5;
  if (!MoveFileExA(tmp.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING)) return 6;

  Sleep(sleepMs);
  ExitProcess(exitCode);
}
