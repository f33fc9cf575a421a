/*
 * Pins down which key presses trigger a browser action and which trigger none, one press at a time
 * through engine_shortcut.
 */
#include "host/engine_shortcuts.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

using enum ShortcutKey;
using Action = std::optional<ShortcutAction>;

// A press is filled in by position: the key, then Ctrl, Shift and Alt, with those left out being
// false. So {g, true, true} is Ctrl+Shift+G.
struct ShortcutCase {
  const char* name;
  KeyPress press;
  Action expected;
};

// Shift has no single meaning: it turns find_next into find_previous, makes a reload bypass the
// cache, changes nothing for Ctrl+P and cancels Ctrl+F. F11 works only without a modifier, and
// Alt+F5 gives nullopt.
TEST(EngineShortcut, MapsTheEngineDefaultKeys) {
  const ShortcutCase cases[] = {
      {"F5", {f5}, ShortcutAction::reload},
      {"Ctrl+R", {r, true}, ShortcutAction::reload},
      {"Ctrl+F5", {f5, true}, ShortcutAction::reload_bypassing_cache},
      {"Shift+F5", {f5, false, true}, ShortcutAction::reload_bypassing_cache},
      {"Ctrl+Shift+R", {r, true, true}, ShortcutAction::reload_bypassing_cache},
      {"Ctrl+F", {f, true}, ShortcutAction::find},
      {"F3", {f3}, ShortcutAction::find_next},
      {"Shift+F3", {f3, false, true}, ShortcutAction::find_previous},
      {"Ctrl+G", {g, true}, ShortcutAction::find_next},
      {"Ctrl+Shift+G", {g, true, true}, ShortcutAction::find_previous},
      {"Ctrl+P", {p, true}, ShortcutAction::print},
      {"Ctrl+Shift+P", {p, true, true}, ShortcutAction::print},
      {"F7", {f7}, ShortcutAction::toggle_caret_browsing},
      {"F11", {f11}, ShortcutAction::toggle_fullscreen},
      {"plain R", {r}, std::nullopt},
      {"plain F", {f}, std::nullopt},
      {"Ctrl+Shift+F", {f, true, true}, std::nullopt},
      {"Alt+F5", {f5, false, false, true}, std::nullopt},
      {"Ctrl+F11", {f11, true}, std::nullopt},
      {"Shift+F11", {f11, false, true}, std::nullopt},
      {"Alt+F11", {f11, false, false, true}, std::nullopt},
      {"other key with Ctrl", {other, true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_shortcut(c.press), c.expected) << c.name;
}

}  // namespace
}  // namespace vidloom
