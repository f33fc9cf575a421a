// The WebView2 engine of one window, created in an environment that already
// exists: what create_window_engine does once the loader has made the
// environment, open to tests that hand it an environment of their own.
//
//   auto engine = create_window_engine_in(environment, window, request, notices);
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "host/win32/com_ptr.hpp"
#include "host/win32/webview2.hpp"
#include "host/win32/window_engine.hpp"

namespace vidloom::win32 {

[[nodiscard]] std::expected<std::unique_ptr<WindowEngine>, std::string> create_window_engine_in(
    ComPtr<ICoreWebView2Environment> environment, HWND window, const NativeWindowRequest& request,
    EngineNotices notices);

}  // namespace vidloom::win32
