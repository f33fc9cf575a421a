// Started by the launcher tests: writes what it received to the file named
// by the VIDLOOM_PROBE_OUTPUT environment variable, as UTF-8 lines: its own
// executable's path, its whole command line, then each argument as the C
// runtime split them. The file appears whole: it is written under another
// name first, for tests that do not wait for the probe to end. Exits with
// the number of arguments.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/utf16.hpp"

int wmain(int count, wchar_t** arguments) {
  const wchar_t* output = _wgetenv(L"VIDLOOM_PROBE_OUTPUT");
  if (output == nullptr) return 255;
  const std::wstring partial = std::wstring(output) + L".part";
  FILE* out = _wfopen(partial.c_str(), L"wb");
  if (out == nullptr) return 254;
  auto write_line = [out](std::wstring_view text) {
    const std::string line = vidloom::win32::to_utf8(text).value_or("<not UTF-16>");
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  };
  wchar_t own_path[MAX_PATH];
  write_line(std::wstring_view(own_path, GetModuleFileNameW(nullptr, own_path, MAX_PATH)));
  write_line(GetCommandLineW());
  for (int i = 1; i < count; ++i) write_line(arguments[i]);
  if (std::fclose(out) != 0) return 253;
  if (!MoveFileExW(partial.c_str(), output, MOVEFILE_REPLACE_EXISTING)) return 252;
  return count - 1;
}
