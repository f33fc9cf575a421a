/*
 * Joins the update flow to the shell. Each shell operation the flow needs is wrapped in a
 * callable, and the flow receives these together with the updater settings, an HTTP client and the
 * verify, install and restart steps. Control passes to start_update_checks at the end, and later
 * calls come back through the callables.
 */
#include "app/update_start.hpp"

#include "updater/flow/update_flow.hpp"
#include "updater/install/update_install_defaults.hpp"
#include "updater/install/update_installation.hpp"
#include "updater/net/http_client.hpp"
#include "updater/signature/update_verify.hpp"

namespace vidloom {
namespace {

// Copies between two structs with matching fields, one for the updater and one for the shell. The
// view is taken by value so its strings can be moved.
ProgressView progress_view(UpdateProgressView view) {
  return {.heading = std::move(view.heading), .detail = std::move(view.detail), .fraction = view.fraction};
}

}  // namespace

// The callables below hold shell by reference, so it must outlive the update work that can call
// them.
void start_updates(const AppSettings& settings, AppShell& shell) {
  // The new instance of a restart must not hand its arguments to this one.
  auto installation = make_update_installation([&shell, tools = settings.updater.package_tools] {
    // Starts from the system environment and adds the one action that needs the shell. The tools
    // are a copy, so this callable does not hold on to settings.
    auto environment = system_install_environment(tools);
    environment.give_up_instance = [&shell] { shell.give_up_instance(); };
    return environment;
  });
  UpdateFlowHost host{
      .spawn_task = [&shell](std::function<void()> task) { shell.spawn_task(std::move(task)); },
      .emit_to_all = [&shell](std::string_view event,
                              std::string payload) { shell.emit_to_all(event, std::move(payload)); },
      .listen_global =
          [&shell](std::string_view event, std::function<void()> handler) {
            // The event name arrives as a view and is turned into an owned string for the shell.
            shell.listen_global(std::string(event), std::move(handler));
          },
      .ask_yes_no = [&shell](std::string title,
                             std::string message) { return shell.ask_and_wait(std::move(title), std::move(message)); },
      .screens =
          {
              .open_progress =
                  [&shell](std::string title, UpdateProgressView view, std::function<void()> cancelled) {
                    // The flow sees a progress window as a plain number: `.value` unwraps the
                    // shell's id here, and the update and close callables wrap it again.
                    return shell.open_progress(std::move(title), progress_view(std::move(view)), std::move(cancelled))
                        .value;
                  },
              .update_progress =
                  [&shell](std::uint64_t progress, UpdateProgressView view) {
                    shell.update_progress(ProgressId{progress}, progress_view(std::move(view)));
                  },
              .close_progress = [&shell](std::uint64_t progress) { shell.close_progress(ProgressId{progress}); },
              .show_failure = [&shell](std::string title,
                                       std::string message) { shell.tell_error(std::move(title), std::move(message)); },
          },
  };
  // host and the two installation steps are moved away here, so neither may be used afterwards.
  // The download step is left at its empty default.
  start_update_checks(settings.updater, settings.product.name, settings.product.version, std::move(host),
                      system_http_client(user_agent_for(settings.product.name, settings.product.version)),
                      UpdateSteps{.download = {},
                                  .verify = verify_update,
                                  .install = std::move(installation.install),
                                  .restart = std::move(installation.restart)});
}

}  // namespace vidloom
