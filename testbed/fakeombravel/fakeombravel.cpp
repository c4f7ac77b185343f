// A stand-in for Ombravel.exe in tests of scripts that call it: it records its command line
// exactly (UTF-16 from GetCommandLineW, appended as a UTF-8 line to fakeombravel-calls.txt beside
// its executable) and exits with the status that fakeombravel.ini beside it names for the input's
// file name (section [status], the name as key; 0 when none). A run that ends with 0 or 5 leaves
// an output file and its .txt behind, as a run of mpeg2repair does; other statuses leave nothing.
// A line that section [cause] names for the input is written to standard output (ANSI, CR LF),
// as Ombravel under /BATCH writes the message that ends a run.
//   Ombravel.exe [switches] inputfile outputfile
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::wstring Folder() {
  wchar_t path[MAX_PATH];
  const DWORD got = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (got == 0 || got >= MAX_PATH) return L"";
  std::wstring folder(path, got);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

bool WriteAll(const std::wstring& path, const std::string& text, DWORD disposition) {
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  return CloseHandle(h) && ok;
}

}  // namespace

int main() {
  const std::wstring folder = Folder();
  if (folder.empty()) return 90;
  const wchar_t* commandLine = GetCommandLineW();
  if (!WriteAll(folder + L"fakeombravel-calls.txt", Utf8(commandLine) + "\r\n", OPEN_ALWAYS))
    return 91;

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
  if (!argv || argc < 3) return 1;
  const std::wstring input = argv[argc - 2];
  const std::wstring output = argv[argc - 1];
  LocalFree(argv);

  const std::wstring name = input.substr(input.find_last_of(L'\\') + 1);
  const std::wstring ini = folder + L"fakeombravel.ini";
  const int status =
      static_cast<int>(GetPrivateProfileIntW(L"status", name.c_str(), 0, ini.c_str()));
  wchar_t cause[512];
  if (GetPrivateProfileStringW(L"cause", name.c_str(), L"", cause, 512, ini.c_str()) > 0) {
    std::string line(1024, '\0');
    const int size = WideCharToMultiByte(CP_ACP, 0, cause, -1, &line[0], 1024, nullptr, nullptr);
    line.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);
    line += "\r\n";
    DWORD written = 0;
    (void)WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(),
                    static_cast<DWORD>(line.size()), &written, nullptr);
  }
  if (status == 0 || status == 5) {
    if (!WriteAll(output, "stand-in output of " + Utf8(input) + "\r\n", CREATE_NEW) ||
        !WriteAll(output + L".txt", "stand-in log\r\n", CREATE_NEW))
      return 92;
  }
  return status;
}
