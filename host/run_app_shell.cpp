#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/app_shell.hpp"
#include "host/native_backend.hpp"
#include "host/shell_core.hpp"

namespace vidloom {

std::expected<void, std::string> run_app_shell(const ShellSettings& settings, const ShellHooks& hooks) {
  // Both live until the process exits below; windows and tasks end with it.
  auto* backend = create_native_backend().release();
  auto* core = new ShellCore(settings, *backend, std::cerr);
  if (auto started = core->start(hooks); !started) return started;
  const int status = core->run_loop();
  std::fflush(stdout);
  std::fflush(stderr);
  // Background tasks end with the process; nothing else runs at exit.
  std::_Exit(status);
}

}  // namespace vidloom
