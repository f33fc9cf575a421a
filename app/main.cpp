// The entry point: builds the settings, hands them with the start-up hook to
// the shell and runs it. Arguments are ignored.
#include <csignal>
#include <iostream>

#include "app/app_settings.hpp"
#include "app/startup_hook.hpp"
#include "app/update_start.hpp"
#include "host/app_shell.hpp"

namespace {

constexpr int kFatalStatus = 101;

int fail(const std::string& description) {
  std::cerr << "failed to run app: " << description << std::endl;
  return kFatalStatus;
}

}  // namespace

int main() {
  // A closed pipe on standard output must not end the program; writes then
  // just fail and are ignored.
  std::signal(SIGPIPE, SIG_IGN);

  auto settings = vidloom::make_app_settings(vidloom::compiled_values());
  if (!settings) return fail(settings.error());

  auto failed = vidloom::run_app_shell(
      *settings, vidloom::ShellHooks{
                     .startup = [](vidloom::AppShell& shell) { return vidloom::run_startup_hook(shell); },
                     .after_startup = [&](vidloom::AppShell& shell) { vidloom::start_updates(*settings, shell); },
                 });
  return fail(failed ? std::string("the event loop ended unexpectedly") : failed.error());
}
