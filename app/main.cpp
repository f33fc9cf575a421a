// The entry point on every platform: answers --version and --help without
// a display, otherwise builds the settings and hands them with the start-up
// hook, the update start and its arguments to the shell and runs it.
#include <iostream>
#include <string>
#include <vector>

#include "app/app_settings.hpp"
#include "app/command_line.hpp"
#include "app/startup_hook.hpp"
#include "app/update_start.hpp"
#include "host/app_shell.hpp"
#include "host/fatal_failure.hpp"
#include "host/fatal_notice.hpp"
#include "host/standard_streams.hpp"
#include "updater/install/own_arguments.hpp"

int main(int argc, char** argv) {
  vidloom::open_missing_standard_streams();
  vidloom::ignore_closed_pipes();

  // The system's own reading of the command line, UTF-8 on every platform;
  // argv when it cannot be read.
  auto own = vidloom::own_arguments();
  const std::vector<std::string> arguments =
      own ? *std::move(own) : std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto settings = vidloom::make_app_settings(vidloom::compiled_values());
  if (!settings) {
    vidloom::report_fatal_failure(std::cerr, settings.error());
    return vidloom::kFatalExitStatus;
  }
  switch (vidloom::command_line_action(arguments)) {
    case vidloom::CommandLineAction::print_version:
      std::cout << vidloom::version_text(settings->product.name, settings->product.version.to_string());
      return std::cout.flush() ? 0 : 1;
    case vidloom::CommandLineAction::print_help:
      std::cout << vidloom::help_text(settings->product.name, settings->product.description);
      return std::cout.flush() ? 0 : 1;
    case vidloom::CommandLineAction::run:
      break;
  }

  auto failed = vidloom::run_app_shell(
      *settings,
      vidloom::ShellHooks{
          .startup =
              [&](vidloom::AppShell& shell) { return vidloom::run_startup_hook(shell, settings->splash_duration); },
          .after_startup = [&](vidloom::AppShell& shell) { vidloom::start_updates(*settings, shell); },
      },
      arguments);
  const std::string reason = failed ? std::string("the event loop ended unexpectedly") : failed.error();
  vidloom::report_fatal_failure(std::cerr, reason);
  vidloom::show_fatal_failure_if_unheard(settings->product.name, reason);
  return vidloom::kFatalExitStatus;
}
