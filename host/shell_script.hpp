// The shell's own document-start script, first in every document of every
// window: the read-only `ipc` channel to the host and the mouse notices that
// drive resizing of frameless windows.
#pragma once

#include <string_view>

namespace vidloom {

inline constexpr std::string_view kLeftMouseDownMessage = "__WEBVIEW_LEFT_MOUSE_DOWN__";
inline constexpr std::string_view kMouseMoveMessage = "__WEBVIEW_MOUSE_MOVE__";

// The name of the engine's message handler that `ipc.postMessage` forwards to.
inline constexpr std::string_view kIpcHandlerName = "ipc";

inline constexpr std::string_view kShellDocumentStartScript = R"js((function () {
  var handler = window.webkit.messageHandlers.ipc;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) { handler.postMessage(String(message)); }
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
  window.addEventListener('mousedown', function (e) {
    if (e.buttons === 1) window.ipc.postMessage('__WEBVIEW_LEFT_MOUSE_DOWN__');
  });
  window.addEventListener('mousemove', function () {
    window.ipc.postMessage('__WEBVIEW_MOUSE_MOVE__');
  });
})();
)js";

}  // namespace vidloom
