// The entry point on every platform: builds the settings, hands them with the
// start-up hook and the update start to the shell and runs it. Arguments are
// ignored.
#include <iostream>

#include "app/app_settings.hpp"
#include "app/startup_hook.hpp"
#include "app/update_start.hpp"
#include "host/app_shell.hpp"
#include "host/fatal_failure.hpp"
#include "host/fatal_notice.hpp"
#include "host/standard_streams.hpp"

int main() {
  vidloom::open_missing_standard_streams();
  vidloom::ignore_closed_pipes();

  auto settings = vidloom::make_app_settings(vidloom::compiled_values());
  if (!settings) {
    vidloom::report_fatal_failure(std::cerr, settings.error());
    return vidloom::kFatalExitStatus;
  }

  auto failed = vidloom::run_app_shell(
      *settings, vidloom::ShellHooks{
                     .startup = [](vidloom::AppShell& shell) { return vidloom::run_startup_hook(shell); },
                     .after_startup = [&](vidloom::AppShell& shell) { vidloom::start_updates(*settings, shell); },
                 });
  const std::string reason = failed ? std::string("the event loop ended unexpectedly") : failed.error();
  vidloom::report_fatal_failure(std::cerr, reason);
  vidloom::show_fatal_failure_if_unheard(settings->product.name, reason);
  return vidloom::kFatalExitStatus;
}
