#include "app/update_start.hpp"

#include "updater/flow/update_flow.hpp"
#include "updater/install/update_install_defaults.hpp"
#include "updater/install/update_installation.hpp"
#include "updater/net/http_client.hpp"
#include "updater/signature/update_verify.hpp"

namespace vidloom {

void start_updates(const AppSettings& settings, AppShell& shell) {
  // The new instance of a restart must not hand its arguments to this one.
  auto installation = make_update_installation([&shell, tools = settings.updater.package_tools] {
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
            shell.listen_global(std::string(event), std::move(handler));
          },
      .ask_yes_no = [&shell](std::string title,
                             std::string message) { return shell.ask_and_wait(std::move(title), std::move(message)); },
  };
  start_update_checks(settings.updater, settings.product.name, settings.product.version, std::move(host),
                      system_http_client(user_agent_for(settings.product.name, settings.product.version)),
                      UpdateSteps{.download = {},
                                  .verify = verify_update,
                                  .install = std::move(installation.install),
                                  .restart = std::move(installation.restart)});
}

}  // namespace vidloom
