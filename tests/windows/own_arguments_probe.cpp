// Started by the updater tests: writes the arguments that own_arguments()
// reads, one UTF-8 line each, to the file named by VIDLOOM_PROBE_OUTPUT, or
// the error's text on the first line after "error: ". With
// VIDLOOM_PROBE_RESTART set it writes nothing and restarts itself as the
// update's restart offer does instead, with the variable taken away so that
// the new instance writes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "updater/install/own_arguments.hpp"
#include "updater/install/update_install_defaults.hpp"
#include "updater/install/update_installation.hpp"

int wmain() {
  if (_wgetenv(L"VIDLOOM_PROBE_RESTART") != nullptr) {
    SetEnvironmentVariableW(L"VIDLOOM_PROBE_RESTART", nullptr);
    vidloom::make_update_installation([] { return vidloom::system_install_environment(); }).restart();
    // Only reached when the new instance could not be started.
    return 3;
  }
  const wchar_t* output = _wgetenv(L"VIDLOOM_PROBE_OUTPUT");
  if (output == nullptr) return 255;
  FILE* out = _wfopen(output, L"wb");
  if (out == nullptr) return 254;
  const auto arguments = vidloom::own_arguments();
  if (!arguments) {
    std::fprintf(out, "error: %s\n", arguments.error().message().c_str());
  } else {
    for (const auto& argument : *arguments) std::fprintf(out, "%s\n", argument.c_str());
  }
  std::fclose(out);
  return 0;
}
