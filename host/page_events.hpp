// Window events as page events: the event names a local page listens to, the
// JSON payloads that go with them, and the table of which page listens to
// which event, through which the host decides whether a close request is left
// to the page.
//
//   host.evaluate_in_window(label, window_event_script(WindowEvent::resized, label,
//                                                      resized_payload(1024, 768)));
//   if (listeners.window_listens(label, page_event_name(WindowEvent::close_requested))) ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

enum class WindowEvent {
  resized,
  moved,
  close_requested,
  destroyed,
  focus,
  blur,
  scale_changed,
  file_drop_hover,
  file_drop,
  file_drop_cancelled,
  theme_changed,
};

enum class Theme { light, dark };

// The name under which a page listens to the window event ("window:resized").
[[nodiscard]] std::string_view page_event_name(WindowEvent event);

// Payloads, as JSON texts. Sizes and positions are in physical pixels.
// Events without a payload (close requested, destroyed, focus, blur, file drop
// cancelled) carry "null".
[[nodiscard]] std::string resized_payload(int width, int height);
[[nodiscard]] std::string moved_payload(int x, int y);
[[nodiscard]] std::string scale_changed_payload(double scale_factor, int width, int height);
// For file drop hover and file drop. Paths that are not valid UTF-8 have the
// bad bytes replaced, so the payload is always valid JSON.
[[nodiscard]] std::string file_paths_payload(const std::vector<std::string>& paths);
[[nodiscard]] std::string theme_payload(Theme theme);
inline constexpr std::string_view kNoPayload = "null";

// The script that delivers a window event to the page of that window.
[[nodiscard]] std::string window_event_script(WindowEvent event, std::string_view window_label,
                                              std::string_view payload_json);

// Which page listens to what. A listener belongs to the window whose page
// registered it; its target is the label of the window whose events it wants,
// or empty for the event from anywhere. Main thread only.
class PageEventListeners {
 public:
  // Returns the listener id, which the page later passes to `unlisten`.
  std::uint64_t listen(std::string_view window_label, std::string event, std::string target);
  // Removes the listener if it belongs to this window; unknown ids are ignored.
  void unlisten(std::string_view window_label, std::uint64_t id);

  // Whether the window's own page listens to this event for itself (target
  // empty or the window's label); a close-requested listener keeps the
  // window open.
  [[nodiscard]] bool window_listens(std::string_view window_label, std::string_view event) const;

  // Drops every listener of the window: when it is gone, and when its page is
  // replaced by a new document.
  void forget_window(std::string_view window_label);

 private:
  struct Listener {
    std::uint64_t id;
    std::string window_label;
    std::string event;
    std::string target;
  };
  std::vector<Listener> m_listeners;
  std::uint64_t m_next_id = 1;
};

}  // namespace vidloom
