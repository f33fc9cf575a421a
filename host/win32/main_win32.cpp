// The Windows entry point, until the program's own entry (app/main.cpp) builds
// for Windows: the window set as the program's settings give it, run by the
// shell core over the Win32 backend. Arguments are ignored.
#include <iostream>

#include "host/app_shell.hpp"
#include "host/fatal_failure.hpp"
#include "host/standard_streams.hpp"
// The version as the resources give it.
#include "resource_values.h"

namespace {

constexpr char kIdentifier[] = "com.vidloom.app";
constexpr char kProductName[] = "Vidloom";
constexpr char kHomeAddress[] = "https://www.youtube.com/";

vidloom::ShellSettings windows_settings() {
  vidloom::WindowSpec main;
  main.label = "main";
  main.address = vidloom::ExternalAddress{kHomeAddress};
  main.title = kProductName;
  main.width = 1500;
  main.height = 750;
  main.center = true;
  main.visible = false;

  vidloom::WindowSpec splash;
  splash.label = "splashscreen";
  splash.address = vidloom::LocalAddress{"splashscreen.html"};
  splash.title = kProductName;
  splash.width = 450;
  splash.height = 200;
  splash.center = true;
  splash.resizable = false;
  splash.decorations = false;
  splash.always_on_top = true;

  vidloom::ShellSettings settings;
  settings.windows = {main, splash};
  settings.identifier = kIdentifier;
  settings.app_name = kProductName;
  settings.app_version = VIDLOOM_VERSION_TEXT;
  return settings;
}

}  // namespace

int main() {
  vidloom::open_missing_standard_streams();
  // The settings live until the process ends inside the shell's loop.
  static const vidloom::ShellSettings settings = windows_settings();
  auto failed = vidloom::run_app_shell(settings, vidloom::ShellHooks{});
  vidloom::report_fatal_failure(std::cerr, failed ? std::string("the event loop ended unexpectedly") : failed.error());
  return vidloom::kFatalExitStatus;
}
