#include "host/engine_shortcuts.hpp"

namespace vidloom {

std::optional<ShortcutAction> engine_shortcut(const KeyPress& press) {
  using enum ShortcutKey;
  const bool plain = !press.ctrl && !press.alt;
  if (press.alt) {
    if (press.ctrl || press.shift) return std::nullopt;
    if (press.key == left) return ShortcutAction::go_back;
    if (press.key == right) return ShortcutAction::go_forward;
    return std::nullopt;
  }
  switch (press.key) {
    case f5:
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
    case left:
    case right:
    case other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vidloom
