// The program's own start-up routine, run once by the shell on the main
// thread after both windows exist and before the event loop: it installs the
// input guards in the main window and starts the splash hand-over.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "app/splash_handover.hpp"
#include "host/window_operations.hpp"

namespace vidloom {

// An error here is a start-up failure: the caller ends the process with 101.
// The splash window gives way to the main window after `splash_duration`.
[[nodiscard]] std::expected<void, std::string> run_startup_hook(
    WindowOperations& operations, std::chrono::milliseconds splash_duration = kSplashDuration);

}  // namespace vidloom
