/*
 * Runs update flows as tasks and turns whatever goes wrong in one into a single error event.
 * Starting builds one shared, constant context; the launch flow and each requested flow read it
 * through their own reference. Failures come up as `UpdateError` values, exceptions are converted
 * to the same type at the top, and reporting happens in that one place.
 */
#include "updater/flow/update_flow.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "updater/flow/update_check.hpp"
#include "updater/flow/update_status.hpp"

namespace vidloom {
namespace {

void report_failure(const UpdateFlowHost& host, const UpdateError& error) {
  host.emit_to_all(kUpdateStatusEventName, update_status_payload(kUpdateStatusError, error.message()));
}

// The flow's steps; a failure comes back to be reported once.
std::expected<void, UpdateError> check_and_offer(const UpdateFlowContext& context) {
  auto pending = check_for_update(context.settings.endpoints, context.current_version, *context.http);
  if (!pending) return std::unexpected(pending.error());
  // Both cases count as success, so no event is sent. The start routine has already tested
  // `show_prompt`; this covers direct callers of `run_update_flow`.
  if (!pending->should_update || !context.settings.show_prompt) return {};
  return offer_update(*pending, context.product_name, context.settings, context.host.ask_yes_no, context.steps,
                      context.host.screens);
}

}  // namespace

void run_update_flow(const UpdateFlowContext& context) {
  // Running out of memory, or any other exception from below, still ends
  // the flow with its one status event instead of ending the task unheard.
  std::expected<void, UpdateError> result;
  try {
    result = check_and_offer(context);
  } catch (const std::bad_alloc&) {
    result = std::unexpected(UpdateError{UpdateErrorKind::io, {std::strerror(ENOMEM)}});
  } catch (const std::exception& error) {
    result = std::unexpected(UpdateError{UpdateErrorKind::shell_api, {error.what()}});
  } catch (...) {
    result = std::unexpected(UpdateError{UpdateErrorKind::shell_api, {"unknown failure"}});
  }
  if (!result) report_failure(context.host, result.error());
}

void start_update_checks(const UpdaterSettings& settings, std::string_view product_name, const Version& current,
                         UpdateFlowHost host, std::shared_ptr<HttpClient> http, UpdateSteps steps) {
  if (!settings.active || !settings.show_prompt) return;
  // `http` is copied here because it is moved into the context next; a default download thus
  // shares the context's client.
  auto filled = with_default_steps(std::move(steps), http);
  auto context = std::make_shared<const UpdateFlowContext>(UpdateFlowContext{
      settings, std::string(product_name), current, std::move(host), std::move(http), std::move(filled)});
  // The request handler runs on the main thread, so it only spawns the blocking flow.
  const auto start_flow = [context] { context->host.spawn_task([context] { run_update_flow(*context); }); };
  start_flow();
  context->host.listen_global(kCheckRequestEventName, start_flow);
}

}  // namespace vidloom
