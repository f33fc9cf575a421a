// Back and forward from the keyboard in every window: a document-start
// script that watches Alt+Left, Alt+Right and the Back and Forward keys and,
// once the event has been dispatched and no listener of the page cancelled
// it, posts one message over `window.ipc` that the core turns into going back
// or forward. The engine scrolls on Alt+Left and Alt+Right and reports them
// handled, so they never come back to the shell as keys. The mouse's back
// and forward buttons are the backend's: see NativeEvents::history_button.
#pragma once

#include <string_view>

namespace vidloom {

inline constexpr std::string_view kGoBackMessage = "__VIDLOOM_GO_BACK__";
inline constexpr std::string_view kGoForwardMessage = "__VIDLOOM_GO_FORWARD__";

// Capture listeners on the window run before any of the page's; the decision
// waits for the end of the dispatch, when `defaultPrevented` is final.
inline constexpr std::string_view kHistoryNavigationScript = R"js((function () {
  function after(e, message) {
    setTimeout(function () { if (!e.defaultPrevented) window.ipc.postMessage(message); }, 0);
  }
  window.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.shiftKey || e.metaKey || e.repeat) return;
    if (e.altKey ? e.key === 'ArrowLeft' : e.key === 'BrowserBack') after(e, '__VIDLOOM_GO_BACK__');
    else if (e.altKey ? e.key === 'ArrowRight' : e.key === 'BrowserForward') after(e, '__VIDLOOM_GO_FORWARD__');
  }, true);
})();
)js";

}  // namespace vidloom
