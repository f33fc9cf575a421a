/*
 * Maps one key press and its modifiers to an engine action, or to nothing when the combination is
 * no shortcut; it keeps no state and leaves acting to the caller.
 */
#include "host/engine_shortcuts.hpp"

namespace vidloom {

std::optional<ShortcutAction> engine_shortcut(const KeyPress& press) {
  using enum ShortcutKey;
  const bool plain = !press.ctrl && !press.alt;
  // Every Alt combination ends here, so the cases below weigh only Ctrl and Shift.
  if (press.alt) return std::nullopt;
  switch (press.key) {
    case f5:
      // Either modifier is enough on F5, whereas R needs Ctrl first: Shift+F5 bypasses the cache,
      // Shift+R does nothing.
      if (press.ctrl || press.shift) return ShortcutAction::reload_bypassing_cache;
      return ShortcutAction::reload;
    case r:
      if (!press.ctrl) return std::nullopt;
      return press.shift ? ShortcutAction::reload_bypassing_cache : ShortcutAction::reload;
    case f:
      if (press.ctrl && !press.shift) return ShortcutAction::find;
      return std::nullopt;
    case f3:
      if (press.ctrl) return std::nullopt;
      return press.shift ? ShortcutAction::find_previous : ShortcutAction::find_next;
    case g:
      if (!press.ctrl) return std::nullopt;
      return press.shift ? ShortcutAction::find_previous : ShortcutAction::find_next;
    case p:
      return press.ctrl ? std::optional(ShortcutAction::print) : std::nullopt;
    case f7:
      return plain && !press.shift ? std::optional(ShortcutAction::toggle_caret_browsing) : std::nullopt;
    case f11:
      return plain && !press.shift ? std::optional(ShortcutAction::toggle_fullscreen) : std::nullopt;
    case other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vidloom
