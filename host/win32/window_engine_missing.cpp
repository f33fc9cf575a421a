// Built when the WebView2 SDK was not found: no engine can be created.
#include "host/win32/window_engine.hpp"

namespace vidloom::win32 {

std::expected<std::unique_ptr<WindowEngine>, std::string> create_window_engine(HWND, const NativeWindowRequest&,
                                                                               const EngineOptions&, EngineNotices) {
  return std::unexpected(std::string("this build has no WebView2 engine adapter"));
}

}  // namespace vidloom::win32
