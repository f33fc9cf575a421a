// The system's own description of a Win32 error code or an HRESULT, as UTF-8,
// with the code itself so that a reader can look it up:
//
//   system_error_text(ERROR_FILE_NOT_FOUND)  // "The system cannot find the file specified. (error 2)"
//   hresult_text(E_NOINTERFACE)              // "No such interface supported (HRESULT 0x80004002)"
#pragma once

#include <windows.h>

#include <string>

namespace vidloom::win32 {

[[nodiscard]] std::string system_error_text(DWORD code);
[[nodiscard]] std::string hresult_text(HRESULT code);

}  // namespace vidloom::win32
