/*
 * Turns native window events into scripts for a page and keeps a flat list of what each page
 * subscribed to. A payload function makes the JSON, then `window_event_script` joins it with the
 * event's name and the window's label. The list only answers queries: building a script does not
 * consult it, so callers check `window_listens` themselves.
 */
#include "host/page_events.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "content/page_bridge.hpp"

namespace vidloom {

std::string_view page_event_name(WindowEvent event) {
  switch (event) {
    case WindowEvent::resized:
      return "window:resized";
    case WindowEvent::moved:
      return "window:moved";
    case WindowEvent::close_requested:
      return "window:close-requested";
    case WindowEvent::destroyed:
      return "window:destroyed";
    case WindowEvent::focus:
      return "window:focus";
    case WindowEvent::blur:
      return "window:blur";
    case WindowEvent::scale_changed:
      return "window:scale-changed";
    case WindowEvent::file_drop_hover:
      return "window:file-drop-hover";
    case WindowEvent::file_drop:
      return "window:file-drop";
    case WindowEvent::file_drop_cancelled:
      return "window:file-drop-cancelled";
    case WindowEvent::theme_changed:
      return "window:theme-changed";
  }
  // Reached only by a value outside the enumerators; with no `default`, compilers can warn when a
  // new event lacks a name.
  return "window:unknown";
}

std::string resized_payload(int width, int height) {
  return json_text({{"width", width}, {"height", height}});
}

std::string moved_payload(int x, int y) {
  return json_text({{"x", x}, {"y", y}});
}

std::string scale_changed_payload(double scale_factor, int width, int height) {
  return json_text({{"scale_factor", scale_factor}, {"size", {{"width", width}, {"height", height}}}});
}

std::string file_paths_payload(const std::vector<std::string>& paths) {
  return json_text(paths);
}

std::string theme_payload(Theme theme) {
  return json_text(theme == Theme::dark ? "dark" : "light");
}

std::string window_event_script(WindowEvent event, std::string_view window_label, std::string_view payload_json) {
  return page_event_script(page_event_name(event), payload_json, window_label);
}

std::uint64_t PageEventListeners::listen(std::string_view window_label, std::string event, std::string target) {
  // Ids count up across all windows and are not reused, so a late `unlisten` after `forget_window`
  // cannot hit a newer listener.
  const auto id = m_next_id++;
  m_listeners.push_back({id, std::string(window_label), std::move(event), std::move(target)});
  return id;
}

void PageEventListeners::unlisten(std::string_view window_label, std::uint64_t id) {
  // Id and label must both match, so one page cannot drop another page's listener.
  std::erase_if(m_listeners,
                [&](const Listener& listener) { return listener.id == id && listener.window_label == window_label; });
}

bool PageEventListeners::window_listens(std::string_view window_label, std::string_view event) const {
  // A listener registered by `main` with target `about` does not count for `main`: it waits for
  // the other window's event.
  return std::ranges::any_of(m_listeners, [&](const Listener& listener) {
    return listener.window_label == window_label && listener.event == event &&
           (listener.target.empty() || listener.target == window_label);
  });
}

void PageEventListeners::forget_window(std::string_view window_label) {
  std::erase_if(m_listeners, [&](const Listener& listener) { return listener.window_label == window_label; });
}

}  // namespace vidloom
