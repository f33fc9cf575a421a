// The mouse notices that let a frameless, resizable window be resized from
// its page: a document-start script that posts one message per pointer move
// and per primary-button press, over the `window.ipc` channel
// (host/page_channel.hpp). Only such a window gets the script;
// elsewhere every move would cost a message for nothing.
#pragma once

#include <string_view>

namespace vidloom {

inline constexpr std::string_view kLeftMouseDownMessage = "__WEBVIEW_LEFT_MOUSE_DOWN__";
inline constexpr std::string_view kMouseMoveMessage = "__WEBVIEW_MOUSE_MOVE__";

inline constexpr std::string_view kMouseNoticeScript = R"js((function () {
  window.addEventListener('mousedown', function (e) {
    if (e.buttons === 1) window.ipc.postMessage('__WEBVIEW_LEFT_MOUSE_DOWN__');
  });
  window.addEventListener('mousemove', function () {
    window.ipc.postMessage('__WEBVIEW_MOUSE_MOVE__');
  });
})();
)js";

}  // namespace vidloom
