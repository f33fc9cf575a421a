#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/app_shell.hpp"
#include "host/browsing_data_folder.hpp"
#include "host/native_backend.hpp"
#include "host/shell_core.hpp"
#include "host/window_state.hpp"

namespace vidloom {

std::expected<void, std::string> run_app_shell(const ShellSettings& settings, const ShellHooks& hooks,
                                               const std::vector<std::string>& arguments) {
  // Both live until the process exits below; windows and tasks end with it.
  auto* backend = create_native_backend().release();
  auto* core = new ShellCore(settings, *backend, std::cerr);
  if (auto folder = resolve_browsing_data_folder(settings.identifier, process_environment())) {
    core->keep_window_state_in(*folder / kWindowStateFileName);
  }
  if (auto started = core->start(hooks, arguments); !started) return started;
  const int status = core->run_loop();
  std::fflush(stdout);
  std::fflush(stderr);
  // Background tasks end with the process; nothing else runs at exit.
  std::_Exit(status);
}

}  // namespace vidloom
