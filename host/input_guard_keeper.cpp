/*
 * Builds JavaScript that re-adds the guard listeners after a page drops them, and filters what a
 * drag may carry out. The two script functions share one generated wrapper and differ in whether
 * the guards run at once. The two drag functions split their input with the same line walker and
 * the same `file:` test; one leaves out the matching lines, the other refuses the whole text.
 */
#include "host/input_guard_keeper.hpp"

#include <algorithm>
#include <cctype>

namespace vidloom {
namespace {

// `install` adds the guards; a sentinel listener of a random event type
// tells whether the window still has the listeners added with them. The
// page's own later changes to the prototypes do not reach the copies taken
// here.
std::string keeper(const std::vector<std::string>& guards, bool install_now) {
  std::string script = "(function (install, installNow) {\n";
  script += R"js(  var add = EventTarget.prototype.addEventListener;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var MakeEvent = Event;
  var kind = 'vidloom-guards-' + Math.random().toString(36).slice(2);
  var alive = false;
  var sentinel = function () { alive = true; };
  var ensure = function () {
    alive = false;
    dispatch.call(window, new MakeEvent(kind));
    if (alive) return;
    install();
    add.call(window, kind, sentinel);
  };
  if (installNow) install();
  add.call(window, kind, sentinel);
  ['open', 'write', 'writeln'].forEach(function (name) {
    var original = Document.prototype[name];
    if (typeof original !== 'function') return;
    Document.prototype[name] = function () {
      try {
        return original.apply(this, arguments);
      } finally {
        ensure();
      }
    };
  });
})(function () {
)js";
  // The guards' source becomes the body of `install`, so it runs anew on each call; the newline
  // keeps a closing `//` comment in one guard from swallowing the next.
  for (const auto& guard : guards) script += guard + "\n";
  script += "}, ";
  script += install_now ? "true" : "false";
  script += ");\n";
  return script;
}

bool is_file_address(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())) != 0) line.remove_prefix(1);
  constexpr std::string_view kFileScheme = "file:";
  if (line.size() < kFileScheme.size()) return false;
  return std::ranges::equal(line.substr(0, kFileScheme.size()), kFileScheme, [](char c, char expected) {
    return std::tolower(static_cast<unsigned char>(c)) == expected;
  });
}

template <typename F>
void for_each_line(std::string_view text, F&& each) {
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    each(text.substr(0, end));
    // Leaves before `end + 1` can wrap to 0, which would remove nothing and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string guard_keeper_script(const std::vector<std::string>& guards) {
  // False because the guards have already run in this document; true would run them a second time.
  return keeper(guards, false);
}

std::string guard_frames_script(const std::vector<std::string>& guards) {
  return "if (window !== window.top) {\n" + keeper(guards, true) + "}\n";
}

std::string drag_out_uri_list(std::string_view uri_list) {
  std::string kept;
  for_each_line(uri_list, [&kept](std::string_view line) {
    // CR and LF each end a line, so a CRLF pair yields an empty one, dropped here.
    if (line.empty() || is_file_address(line)) return;
    kept.append(line);
    kept += "\r\n";
  });
  return kept;
}

bool drag_out_text_allowed(std::string_view text) {
  bool allowed = true;
  for_each_line(text, [&allowed](std::string_view line) {
    if (is_file_address(line)) allowed = false;
  });
  return allowed;
}

}  // namespace vidloom
