// An owned handle of a loaded DLL, and typed look-ups of its exports.
//
//   ModuleHandle shcore = load_system_module(L"shcore.dll");
//   auto set_awareness = find_export<HRESULT(WINAPI*)(int)>(shcore.get(), "SetProcessDpiAwareness");
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace vidloom::win32 {

struct ModuleDeleter {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

// Loads a DLL from the system folder only, so that no file in the current or
// the program's folder can stand in for it. Empty when it is missing.
[[nodiscard]] inline ModuleHandle load_system_module(const wchar_t* name) {
  return ModuleHandle(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// The export cast to its function type; null when the module or the export is missing.
template <typename Function>
[[nodiscard]] Function find_export(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace vidloom::win32
