/*
 * Runs the update check at start and again on every check request event. A flow checks the
 * endpoints, stops quietly when there is nothing to offer, and otherwise calls the context's offer
 * step; failures of either step go to pages as an error status event.
 */
#include "updater/update_flow.hpp"

#include "updater/update_check.hpp"
#include "updater/update_status.hpp"

namespace vidloom {
namespace {

void report_failure(const UpdateFlowHost& host, const UpdateError& error) {
  host.emit_to_all(kUpdateStatusEventName, update_status_payload(kUpdateStatusError, error.message()));
}

}  // namespace

void run_update_flow(const UpdateFlowContext& context) {
  auto pending = check_for_update(context.settings.endpoints, context.current_version, *context.http);
  if (!pending) {
    report_failure(context.host, pending.error());
    return;
  }
  if (!pending->should_update || !context.settings.show_prompt) return;
  if (auto offered = context.offer(*pending, context.settings); !offered) report_failure(context.host, offered.error());
}

void start_update_checks(const UpdaterSettings& settings, const Version& current, UpdateFlowHost host,
                         std::shared_ptr<HttpClient> http) {
  if (!settings.active || !settings.show_prompt) return;
  // Shared by the listener and each spawned task, so the settings, host and client outlive this
  // call for as long as one of them holds the context.
  auto context = std::make_shared<const UpdateFlowContext>(
      UpdateFlowContext{settings, current, std::move(host), std::move(http), offer_update});
  const auto start_flow = [context] { context->host.spawn_task([context] { run_update_flow(*context); }); };
  start_flow();
  context->host.listen_global(kCheckRequestEventName, start_flow);
}

}  // namespace vidloom
