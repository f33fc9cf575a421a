// Needs user32 (SetProcessDpiAwarenessContext, SetProcessDPIAware) and shcore
// (SetProcessDpiAwareness), all looked up at run time.
#include "host/win32/dpi_awareness.hpp"

#include <memory>

#include "host/win32/module_handle.hpp"

namespace vidloom::win32 {

// Looks up the system's DPI calls at run time and tries them from newest to oldest until one is
// accepted. The lookup wraps each export it finds in a function returning plain true or false and
// leaves the others empty; the declaring function tests for empty ones before calling. The name
// function turns the outcome into text.
std::string_view dpi_awareness_name(DpiAwareness awareness) {
  switch (awareness) {
    case DpiAwareness::PerMonitorV2:
      return "per-monitor v2";
    case DpiAwareness::PerMonitor:
      return "per-monitor";
    case DpiAwareness::PerMonitorProcess:
      return "per-monitor process";
    case DpiAwareness::System:
      return "system";
    case DpiAwareness::Unchanged:
      break;
  }
  return "unchanged";
}

DpiAwarenessCalls system_dpi_awareness_calls() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using SetAwareness = HRESULT(WINAPI*)(int);
  using SetAware = BOOL(WINAPI*)();

  DpiAwarenessCalls calls;
  // user32 is loaded in every GUI process and stays loaded.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (auto set_context = find_export<SetContext>(user32, "SetProcessDpiAwarenessContext")) {
    calls.set_process_awareness_context = [set_context](DPI_AWARENESS_CONTEXT context) {
      return set_context(context) != FALSE;
    };
  }
  if (auto set_aware = find_export<SetAware>(user32, "SetProcessDPIAware")) {
    calls.set_process_dpi_aware = [set_aware] { return set_aware() != FALSE; };
  }
  // The lambda below shares ownership of this handle, so it lasts as long as the function pointer
  // taken from it and not just until this function returns. Copies of the std::function share the
  // one handle.
  std::shared_ptr<ModuleHandle> shcore = std::make_shared<ModuleHandle>(load_system_module(L"shcore.dll"));
  if (auto set_awareness = find_export<SetAwareness>(shcore->get(), "SetProcessDpiAwareness")) {
    calls.set_process_awareness = [shcore, set_awareness](int awareness) {
      return SUCCEEDED(set_awareness(awareness));
    };
  }
  return calls;
}

DpiAwareness declare_dpi_awareness(const DpiAwarenessCalls& calls) {
  if (calls.set_process_awareness_context) {
    if (calls.set_process_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      return DpiAwareness::PerMonitorV2;
    }
    // Same export, older context: a system can have the call and still refuse version 2.
    if (calls.set_process_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return DpiAwareness::PerMonitor;
  }
  constexpr int kProcessPerMonitorDpiAware = 2;
  // Calling an empty std::function would throw, so presence is checked first. With only
  // set_process_dpi_aware filled in, both earlier steps are skipped and the result is System.
  if (calls.set_process_awareness && calls.set_process_awareness(kProcessPerMonitorDpiAware)) {
    return DpiAwareness::PerMonitorProcess;
  }
  if (calls.set_process_dpi_aware && calls.set_process_dpi_aware()) return DpiAwareness::System;
  return DpiAwareness::Unchanged;
}

}  // namespace vidloom::win32
