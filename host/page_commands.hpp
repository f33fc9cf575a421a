// The host's side of the page programming interface: it reads a message that
// a local page posted, carries out the enabled commands (application and
// window queries, events, the yes/no question, opening an address in the
// default browser), refuses the disabled ones with "... not allowed" and
// answers by evaluating a callback script in the page.
//
//   handle_page_message(message, {.window_label = "splashscreen", .app_name = "Vidloom",
//                                 .app_version = "1.2.2", .open_url_pattern = &pattern},
//                       host, listeners);
#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "host/page_events.hpp"

namespace vidloom {

struct WindowFacts {
  std::string label;
  std::string title;
  int width = 0;  // client size and position in physical pixels
  int height = 0;
  int x = 0;
  int y = 0;
  double scale_factor = 1.0;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = false;
  bool resizable = false;
};

// What the commands need of the shell; tests use a recording fake.
class PageCommandHost {
 public:
  virtual ~PageCommandHost() = default;
  // Runs a script in the window's page: command answers and events. Does
  // nothing when the window is gone.
  virtual void evaluate_in_window(std::string_view label, std::string script) = 0;
  // The labels of the live windows.
  [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
  [[nodiscard]] virtual std::optional<WindowFacts> window_facts(std::string_view label) const = 0;
  // Shows a native yes/no question owned by the window and calls `answer`
  // later, on the main thread, with the user's choice.
  virtual void ask_yes_no(std::string_view owner_label, std::string title, std::string message,
                          std::function<void(bool)> answer) = 0;
  // Hands the address to the desktop's default browser, never through a shell.
  virtual void open_in_default_browser(std::string url) = 0;
  // A page emitted an event; the program's own subscribers to global events
  // (an empty target) hear it here.
  virtual void page_emitted(std::string_view event, std::string_view target, std::string_view payload_json) = 0;
};

struct PageCommandContext {
  std::string window_label;  // the window whose page posted the message
  std::string app_name;
  std::string app_version;
  // Addresses the page may open in the default browser; none when null.
  const std::regex* open_url_pattern = nullptr;
};

// Handles one message string that a local page posted (anything the shell's
// internal mouse messages are not). Malformed messages and unknown commands
// are dropped without an answer. Main thread only.
void handle_page_message(std::string_view message, const PageCommandContext& context, PageCommandHost& host,
                         PageEventListeners& listeners);

// The answers pages see, kept in one place.
inline constexpr std::string_view kNotAllowedSuffix = " not allowed";  // after "module > command"
inline constexpr std::string_view kAddressNotAllowed = "shell > open not allowed for this address";

}  // namespace vidloom
