// The page bridge of local windows: the document-start scripts that give a
// local page its way to the host (a post-message function, the window
// metadata, the page programming interface and the event dispatcher), the
// catalogue of commands that interface offers, and the small scripts the host
// evaluates in a page to answer a command, deliver an event or drop a window
// from the metadata.
//
//   for (auto& script : page_bridge_scripts(config)) add_start_script(script);
//   evaluate(page_event_script("window:resized", R"({"width":800,"height":600})"));
//
// Every script here builds on `window.ipc.postMessage(string)`, which the
// shell's own document-start script defines before these run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

struct PageBridgeConfig {
  std::vector<std::string> window_labels;  // configuration order
  std::string own_label;
  std::string local_origin;  // "vidloom://localhost"
  bool freeze_object_prototype = false;
  bool global_page_api = true;
};

// The scripts in install order: the post-message function, the window
// metadata, and the script that installs the rest when the page's origin is
// the local origin.
[[nodiscard]] std::vector<std::string> page_bridge_scripts(const PageBridgeConfig& config);

// A script that calls the page's event dispatcher with the event when the
// dispatcher exists, and does nothing otherwise. `payload_json` is a JSON text;
// an empty one stands for null, and one that is not JSON makes the script do
// nothing. `target` names the window the event is for; listeners that asked
// for another window's events do not hear it. An empty target reaches every
// listener of the event in the page.
[[nodiscard]] std::string page_event_script(std::string_view event, std::string_view payload_json,
                                            std::string_view target = {});

// A script that removes `label` from the page's window metadata, if the page
// has it.
[[nodiscard]] std::string window_removed_script(std::string_view label);

// A script that runs the page callback with this id with the JSON value, if
// the page still has that callback. It is how the host answers a command.
[[nodiscard]] std::string page_callback_script(std::uint64_t callback_id, std::string_view value_json);

// One module of the page programming interface and every command it offers
// the page, enabled or not; which of them the host carries out is the host's
// decision. A command outside this catalogue is unknown to the host.
struct PageApiModule {
  std::string_view name;
  std::span<const std::string_view> commands;
};

[[nodiscard]] std::span<const PageApiModule> page_api_modules();

// The messages a local page posts through the bridge, as JSON objects with a
// "kind" field:
//   {"kind":"invoke","module":M,"command":C,"args":{...},"resolve":id,"reject":id}
//   {"kind":"invoke","plugin":P,"command":C,"args":{...},"resolve":id,"reject":id}
//   {"kind":"page_loaded","url":U}
// `resolve` and `reject` are page callback ids; the host answers a command by
// running exactly one of them (with `page_callback_script`).
inline constexpr std::string_view kInvokeMessageKind = "invoke";
inline constexpr std::string_view kPageLoadedMessageKind = "page_loaded";

}  // namespace vidloom
