// The update dialog flow and the routine that starts it: one flow at launch
// and one more each time a page asks for a check. A flow checks, tells every
// window about a failure, stops quietly when nothing is newer, and otherwise
// goes on to offer the update.
//
//   start_update_checks(settings.updater, settings.product.name, settings.product.version, host, http,
//                       UpdateSteps{.verify = verify_update});
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "updater/flow/update_offer.hpp"
#include "updater/net/http_client.hpp"
#include "updater/release/version.hpp"
#include "updater/updater_settings.hpp"

namespace vidloom {

// What the flow needs from the window shell.
struct UpdateFlowHost {
  // Runs the work on the worker pool.
  std::function<void(std::function<void()>)> spawn_task;
  // Sends a page event to every window. Called from worker threads.
  std::function<void(std::string_view event, std::string payload_json)> emit_to_all;
  // Calls the handler on the main thread each time a page emits the global event.
  std::function<void(std::string_view event, std::function<void()>)> listen_global;
  // Shows a yes/no question owned by the first window and waits for the
  // answer (true for Yes). Called from worker threads.
  std::function<bool(std::string title, std::string message)> ask_yes_no;
  // The progress window and the failure box after a Yes.
  UpdateScreens screens;
};

// Names on the page-event channel. Pages listen for the first and emit the
// second to ask for a check; its payload is not read.
inline constexpr std::string_view kUpdateStatusEventName = "vidloom://update-status";
inline constexpr std::string_view kCheckRequestEventName = "vidloom://check-for-update";

// Everything one flow reads; flows share it read-only.
struct UpdateFlowContext {
  UpdaterSettings settings;
  // The product's name, as the offer dialog shows it.
  std::string product_name;
  Version current_version;
  UpdateFlowHost host;
  std::shared_ptr<HttpClient> http;
  // What follows a Yes to the offer: download, verify, install, restart.
  UpdateSteps steps;
};

// One whole flow on the calling thread (a worker): check, then report or offer.
void run_update_flow(const UpdateFlowContext& context);

// Called once on the main thread right after the start-up hook. With
// `active` false nothing happens; with `show_prompt` also true a flow starts
// as a task and the check request event is subscribed, each occurrence
// starting one more independent flow. Steps left empty get the defaults of
// `with_default_steps`.
void start_update_checks(const UpdaterSettings& settings, std::string_view product_name, const Version& current,
                         UpdateFlowHost host, std::shared_ptr<HttpClient> http, UpdateSteps steps);

}  // namespace vidloom
