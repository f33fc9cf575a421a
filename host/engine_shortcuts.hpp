// The engine's own keyboard shortcuts: reload, find, print, caret browsing
// and fullscreen. The shell acts on them only for key events that the page
// did not cancel, so the page's input guards take them away as intended.
// Back and forward never come back from the engine as keys (it scrolls on
// Alt+arrow): history_navigation.hpp watches them in the page instead.
#pragma once

#include <optional>

namespace vidloom {

enum class ShortcutKey { f3, f5, f7, f11, f, g, p, r, other };

struct KeyPress {
  ShortcutKey key = ShortcutKey::other;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

enum class ShortcutAction {
  reload,
  reload_bypassing_cache,
  find,
  find_next,
  find_previous,
  print,
  toggle_caret_browsing,
  go_back,
  go_forward,
  // Only for windows with decorations that may be resized.
  toggle_fullscreen,
};

[[nodiscard]] std::optional<ShortcutAction> engine_shortcut(const KeyPress& press);

}  // namespace vidloom
