// The engine's own keyboard shortcuts: reload, find, print, caret browsing,
// back and forward. The shell acts on them only for key events that the page
// did not cancel, so the page's input guards take them away as intended.
#pragma once

#include <optional>

namespace vidloom {

enum class ShortcutKey { f3, f5, f7, left, right, f, g, p, r, other };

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
};

[[nodiscard]] std::optional<ShortcutAction> engine_shortcut(const KeyPress& press);

}  // namespace vidloom
