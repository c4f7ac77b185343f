// A stand-in for Ombravel.exe in tests of scripts that call it: it records its command line
// exactly (UTF-16 from GetCommandLineW, appended as a UTF-8 line to fakeombravel-calls.txt beside
// its executable) and exits with the status that fakeombravel.ini beside it names for the input's
// file name (section [status], the name as key; 0 when none). A run that ends with 0 or 5 leaves
// an output file (none with /LOGONLY) and its .txt behind, as a run of mpeg2repair does; other
// statuses leave nothing. What the real one refuses it refuses too: an output or .txt that
// exists (status 1), an input written in the last n minutes with /SETTLE n (status 7). As the
// real one does under /BATCH, it writes the line of a refusal to standard output, and for a
// status it is told the line of its [cause] section (the name as key).
//   Ombravel.exe [switches] inputfile outputfile
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

std::wstring Folder() {
  wchar_t path[MAX_PATH];
  const DWORD got = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (got == 0 || got >= MAX_PATH) return L"";
  std::wstring folder(path, got);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::string InCodePage(const std::wstring& text, UINT codePage) {
  if (text.empty()) return "";
  const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::string Utf8(const std::wstring& text) {
  return InCodePage(text, CP_UTF8);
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

// One line on standard output, in the ANSI code page, where there is one.
void WriteStdOut(const std::wstring& line) {
  const std::string text = InCodePage(line, CP_ACP) + "\r\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE)
    (void)WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the file at path was written less than minutes minutes ago, or at a time to come.
bool WrittenWithin(const std::wstring& path, int minutes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  const ULONGLONG written =
      (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  const ULONGLONG now = (ULONGLONG{nowTime.dwHighDateTime} << 32) | nowTime.dwLowDateTime;
  return written >= now || now - written < ULONGLONG{600000000} * static_cast<ULONGLONG>(minutes);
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
  int settle = 0;
  bool logOnly = false;
  for (int i = 1; i < argc - 2; ++i) {
    if (lstrcmpiW(argv[i], L"/SETTLE") == 0 && i + 1 < argc - 2) settle = _wtoi(argv[i + 1]);
    if (lstrcmpiW(argv[i], L"/LOGONLY") == 0) logOnly = true;
  }
  LocalFree(argv);
  if (Exists(output)) {
    WriteStdOut(L"Output file:   " + output + L" already exists.");
    return 1;
  }
  if (Exists(output + L".txt")) {
    WriteStdOut(L"Error Log:   " + output + L".txt already exists.");
    return 1;
  }
  if (settle > 0 && WrittenWithin(input, settle)) {
    WriteStdOut(L"Input file:   " + input + L" was written less than " +
                std::to_wstring(settle) + L" minutes ago: the recording is still being written.");
    return 7;
  }

  const std::wstring name = input.substr(input.find_last_of(L'\\') + 1);
  const std::wstring ini = folder + L"fakeombravel.ini";
  const int status =
      static_cast<int>(GetPrivateProfileIntW(L"status", name.c_str(), 0, ini.c_str()));
  if (status == 0 || status == 5) {
    if ((!logOnly &&
         !WriteAll(output, "stand-in output of " + Utf8(input) + "\r\n", CREATE_NEW)) ||
        !WriteAll(output + L".txt", "stand-in log\r\n", CREATE_NEW))
      return 92;
  }
  wchar_t cause[1024];
  if (status != 0 &&
      GetPrivateProfileStringW(L"cause", name.c_str(), L"", cause, 1024, ini.c_str()) > 0)
    WriteStdOut(cause);
  return status;
}
