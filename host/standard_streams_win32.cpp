// Windows: a program started without a console or with a standard handle
// closed gets the null device for that stream, so the C runtime's writes
// (the fatal line, progress lines) go nowhere instead of failing on a bad
// descriptor. Needs: kernel32.
#include <windows.h>

#include <cstdio>
#include <initializer_list>

#include "host/standard_streams.hpp"

namespace vidloom {
namespace {

bool g_standard_error_missing = false;

}  // namespace

void open_missing_standard_streams() {
  struct Stream {
    DWORD handle;
    FILE* file;
    const char* mode;
  };
  for (const Stream stream : {Stream{STD_INPUT_HANDLE, stdin, "r"}, Stream{STD_OUTPUT_HANDLE, stdout, "w"},
                              Stream{STD_ERROR_HANDLE, stderr, "w"}}) {
    const HANDLE handle = GetStdHandle(stream.handle);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    if (stream.handle == STD_ERROR_HANDLE) g_standard_error_missing = true;
    // The stream keeps the null device open until the process ends.
    (void)std::freopen("NUL", stream.mode, stream.file);
  }
}

bool standard_error_was_missing() {
  return g_standard_error_missing;
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA; there is
// no signal to ignore.
void ignore_closed_pipes() {}

}  // namespace vidloom
