// Declares the process per-monitor DPI aware before its first window exists,
// with the best call the system offers: each call is looked up at run time,
// so the program starts on systems that lack the newer ones.
//
//   DpiAwareness taken = declare_dpi_awareness(system_dpi_awareness_calls());
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

namespace vidloom::win32 {

enum class DpiAwareness {
  PerMonitorV2,       // SetProcessDpiAwarenessContext(PER_MONITOR_AWARE_V2)
  PerMonitor,         // SetProcessDpiAwarenessContext(PER_MONITOR_AWARE)
  PerMonitorProcess,  // SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE)
  System,             // SetProcessDPIAware()
  Unchanged,          // every call missing or refused
};

[[nodiscard]] std::string_view dpi_awareness_name(DpiAwareness awareness);

// The declaring calls, each empty when the system does not offer it; each
// returns whether the system accepted the declaration.
struct DpiAwarenessCalls {
  std::function<bool(DPI_AWARENESS_CONTEXT)> set_process_awareness_context;
  std::function<bool(int awareness)> set_process_awareness;
  std::function<bool()> set_process_dpi_aware;
};

// The calls of user32.dll and shcore.dll found in this process.
[[nodiscard]] DpiAwarenessCalls system_dpi_awareness_calls();

// Tries the calls in order, newest first, and returns the declaration that
// took: version 2 of the per-monitor context, then version 1 when version 2
// is refused, then the per-monitor process value, then plain system
// awareness.
DpiAwareness declare_dpi_awareness(const DpiAwarenessCalls& calls);

}  // namespace vidloom::win32
