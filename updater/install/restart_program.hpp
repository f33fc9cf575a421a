// Starting the program again after an installation: a new instance of the
// program's own executable with the arguments this one received, after
// which this process ends at once with status 0.
//
//   restart_program(own_executable_path(), *own_arguments(), system_process_launcher(), std::cerr);
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "updater/install/install_outcome.hpp"
#include "updater/install/process_launcher.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

// `process_ended` when the process was told to end: after the start, and
// also when the executable's path is unknown (then nothing is started).
// `task_stopped` when the start failed: one line went to `diagnostics` and
// the process runs on. `give_up_instance`, when set, runs right before the
// start, so that the new instance does not hand its arguments to this one.
InstallOutcome restart_program(const std::expected<std::filesystem::path, UpdateError>& executable,
                               std::span<const std::string> arguments, ProcessLauncher& launcher,
                               std::ostream& diagnostics, const std::function<void()>& give_up_instance = {});

}  // namespace vidloom
