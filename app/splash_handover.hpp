// The background task that ends the splash phase: a while after it starts
// (five seconds in the real program) it closes the splash window and shows
// the main window.
#pragma once

#include <chrono>
#include <cstdio>

#include "host/window_operations.hpp"

namespace vidloom {

// The real program's splash phase; test builds compile in a shorter one.
inline constexpr std::chrono::milliseconds kSplashDuration{5000};
inline constexpr std::string_view kInitializingLine = "Initializing...\n";
inline constexpr std::string_view kDoneInitializingLine = "Done initializing.\n";

// Writes the two progress lines to `out` around one uninterrupted sleep, then
// posts the close request for the splash window before the show request for
// the main window. A failed write to `out` is ignored: the hand-over must
// still happen, or the main window would stay hidden for good.
void run_splash_handover(WindowOperations& operations, const WindowHandle& splash, const WindowHandle& main,
                         std::chrono::milliseconds duration, std::FILE* out = stdout);

}  // namespace vidloom
