// What the engine's event arguments mean to the shell: a failed
// navigation's error status as the core's kind of load failure, and a key
// the engine saw before the page as the core's key press.
//
//   const LoadFailure kind = load_failure_of(status);
//   const KeyPress press = key_press_of(VK_F11, KeyModifiers{});
#pragma once

#include "host/engine_shortcuts.hpp"
#include "host/load_failure_page.hpp"
#include "host/win32/webview2.hpp"

namespace vidloom::win32 {

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

[[nodiscard]] LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status);

[[nodiscard]] KeyPress key_press_of(UINT virtual_key, KeyModifiers modifiers);

// Alt+Left, Alt+Right and the Back and Forward keys: the page's own script
// goes back and forward on them once the page did not cancel them, so the
// engine must not do it as well.
[[nodiscard]] bool is_history_key(UINT virtual_key, KeyModifiers modifiers);

}  // namespace vidloom::win32
