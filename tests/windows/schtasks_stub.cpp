// Stands in for schtasks.exe in the installation tests: appends its
// arguments, joined by spaces, as one UTF-8 line to the file named by
// VIDLOOM_SCHTASKS_LOG, and ends with the status that
// VIDLOOM_SCHTASKS_QUERY_STATUS or VIDLOOM_SCHTASKS_RUN_STATUS gives for its
// first argument (/QUERY or /RUN), 1 when unset.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/utf16.hpp"

int wmain(int count, wchar_t** arguments) {
  const wchar_t* log = _wgetenv(L"VIDLOOM_SCHTASKS_LOG");
  if (log == nullptr) return 255;
  std::wstring line;
  for (int i = 1; i < count; ++i) line += (i > 1 ? L" " : L"") + std::wstring(arguments[i]);
  FILE* out = _wfopen(log, L"ab");
  if (out == nullptr) return 254;
  const std::string text = vidloom::win32::to_utf8(line).value_or("<not UTF-16>") + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  const std::wstring verb = count > 1 ? arguments[1] : L"";
  const wchar_t* status =
      _wgetenv(verb == L"/QUERY" ? L"VIDLOOM_SCHTASKS_QUERY_STATUS" : L"VIDLOOM_SCHTASKS_RUN_STATUS");
  return status != nullptr ? _wtoi(status) : 1;
}
