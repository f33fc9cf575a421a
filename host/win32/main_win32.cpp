// The Windows entry point: the program's settings and start-up hook, run by
// the shell core over the Win32 backend. It differs from app/main.cpp in
// what Windows lacks or does not need: no SIGPIPE to ignore, and no update
// start, whose download and signature check have no Windows build yet.
// Arguments are ignored.
#include <iostream>
#include <utility>

#include "app/app_settings.hpp"
#include "app/startup_hook.hpp"
#include "host/app_shell.hpp"
#include "host/fatal_failure.hpp"
#include "host/standard_streams.hpp"

int main() {
  vidloom::open_missing_standard_streams();
  auto settings = vidloom::make_app_settings(vidloom::compiled_values());
  if (!settings) {
    vidloom::report_fatal_failure(std::cerr, settings.error());
    return vidloom::kFatalExitStatus;
  }
  vidloom::ShellHooks hooks;
  hooks.startup = [](vidloom::AppShell& shell) { return vidloom::run_startup_hook(shell); };
  auto failed = vidloom::run_app_shell(*settings, std::move(hooks));
  vidloom::report_fatal_failure(std::cerr, failed ? std::string("the event loop ended unexpectedly") : failed.error());
  return vidloom::kFatalExitStatus;
}
