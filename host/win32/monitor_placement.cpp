// Needs user32 (MonitorFromWindow, GetMonitorInfoW; GetDpiForWindow looked up
// at run time), shcore (GetDpiForMonitor, looked up at run time) and gdi32.
#include "host/win32/monitor_placement.hpp"

#include "host/win32/module_handle.hpp"

namespace vidloom::win32 {
namespace {

constexpr double kDefaultDpi = 96.0;

// Tries the sources in turn; a missing export, a failed call or a DPI of 0 leads to the next. The
// result is never 0, as the last resort is 96.
UINT window_dpi(HWND window, HMONITOR monitor) {
  using GetDpiForWindow = UINT(WINAPI*)(HWND);
  if (auto for_window = find_export<GetDpiForWindow>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")) {
    if (const UINT dpi = for_window(window); dpi != 0) return dpi;
  }
  using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Held until the function returns, because `for_monitor` points into this DLL.
  const ModuleHandle shcore = load_system_module(L"shcore.dll");
  if (auto for_monitor = find_export<GetDpiForMonitor>(shcore.get(), "GetDpiForMonitor")) {
    constexpr int kEffectiveDpi = 0;
    UINT x = 0;
    UINT y = 0;
    // Windows reports the same value for both axes, so `x` alone will do.
    if (SUCCEEDED(for_monitor(monitor, kEffectiveDpi, &x, &y)) && x != 0) return x;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : static_cast<UINT>(kDefaultDpi);
}

}  // namespace

MonitorPlacement monitor_placement(HWND window) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  MonitorPlacement placement;
  // On failure the rectangle keeps its default; the scale is still worked out below.
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
    placement.monitor = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  }
  // 96 DPI is a scale of 1, so 144 gives 1.5. The constant is a double, which keeps the fraction.
  placement.scale_factor = window_dpi(window, monitor) / kDefaultDpi;
  return placement;
}

}  // namespace vidloom::win32
