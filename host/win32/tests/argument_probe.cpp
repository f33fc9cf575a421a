// Started by the launcher tests: writes what it received to the file named by
// its first argument, as UTF-8 lines: its whole command line, then each
// argument after the file name as the C runtime split them. Exits with the
// number of those arguments.
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/win32/utf16.hpp"

int wmain(int count, wchar_t** arguments) {
  if (count < 2) return 255;
  FILE* out = _wfopen(arguments[1], L"wb");
  if (out == nullptr) return 254;
  auto write_line = [out](std::wstring_view text) {
    const std::string line = vidloom::win32::to_utf8(text).value_or("<not UTF-16>");
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  };
  write_line(GetCommandLineW());
  for (int i = 2; i < count; ++i) write_line(arguments[i]);
  std::fclose(out);
  return count - 2;
}
