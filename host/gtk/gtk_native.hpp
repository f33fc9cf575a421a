// Small native pieces of the GTK shell: key events as shortcut presses,
// resize borders and cursors, window facts for pages, the yes/no dialog and
// the default browser. Needs: gtk+-3.0.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/engine_shortcuts.hpp"
#include "host/page_commands.hpp"
#include "host/page_events.hpp"
#include "host/resize_border.hpp"

namespace vidloom {

[[nodiscard]] KeyPress key_press_from(const GdkEventKey* event);

[[nodiscard]] std::optional<ResizeEdge> resize_edge_for(GdkWindow* window, int x, int y);
void set_resize_cursor(GtkWidget* widget, std::optional<ResizeEdge> edge);
void begin_resize_drag(GtkWindow* window, ResizeEdge edge);

[[nodiscard]] WindowFacts describe_window(GtkWindow* window, std::string_view label);

// A modal question with Yes and No; `answer` gets true only for Yes.
[[nodiscard]] GtkWidget* show_yes_no_dialog(GtkWindow* owner, const std::string& title, const std::string& message,
                                            std::function<void(bool)> answer);
// A modal box with OK and the error icon; `dismissed` runs once it is closed.
[[nodiscard]] GtkWidget* show_error_dialog(GtkWindow* owner, const std::string& title, const std::string& message,
                                           std::function<void()> dismissed);

// Dark when the theme prefers it or is a dark variant.
[[nodiscard]] Theme current_theme();

// Hands the address to the desktop's default handler; no shell is involved.
void open_with_default_browser(const std::string& url);

}  // namespace vidloom
