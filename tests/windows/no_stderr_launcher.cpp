// Starts a program as Explorer would, with no standard error, and reports
// what it showed: the title and text of the first message box the program
// opens, once it is on screen, then the program's exit status.
//   no_stderr_launcher.exe <program>
// prints "box: <title>", "text: <text>" (line breaks as \n) and "status: <n>".
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/utf16.hpp"

namespace {

// The static control that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

struct Search {
  DWORD process = 0;
  HWND box = nullptr;
};

BOOL CALLBACK find_box(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t class_name[16]{};
  GetClassNameW(window, class_name, 16);
  if (owner != search.process || !IsWindowVisible(window) || std::wstring(class_name) != L"#32770") return TRUE;
  search.box = window;
  return FALSE;
}

std::string text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  std::string escaped;
  for (const char c : vidloom::win32::to_utf8(text).value_or("<not UTF-16>")) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c != '\r') {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: no_stderr_launcher <program>\n");
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = nullptr;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start the program: %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(process.hThread);
  Search search{.process = process.dwProcessId};
  while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    if (search.box != nullptr) continue;
    EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
    if (search.box == nullptr) continue;
    std::printf("box: %s\ntext: %s\n", text_of(search.box).c_str(),
                text_of(GetDlgItem(search.box, kMessageBoxTextId)).c_str());
    std::fflush(stdout);
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  std::printf("status: %lu\n", status);
  return 0;
}
