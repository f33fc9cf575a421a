// Windows: the process's command line (GetCommandLineW) split by the system's
// own parser (CommandLineToArgvW), each argument as UTF-8. Needs kernel32 and
// shell32.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <memory>

#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"
#include "updater/install/own_arguments.hpp"

namespace vidloom {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

UpdateError io_error(std::string detail) {
  return UpdateError{UpdateErrorKind::io, {std::move(detail)}};
}

}  // namespace

std::expected<std::vector<std::string>, UpdateError> own_arguments() {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> split(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!split) return std::unexpected(io_error(win32::system_error_text(GetLastError())));
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    auto argument = win32::to_utf8(split.get()[i]);
    if (!argument) return std::unexpected(io_error("argument " + std::to_string(i) + ": " + argument.error()));
    arguments.push_back(std::move(*argument));
  }
  return arguments;
}

}  // namespace vidloom
