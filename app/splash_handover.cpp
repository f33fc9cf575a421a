/*
 * Waits out the splash time on the calling thread, then asks for the window swap. Window errors go
 * to the error stream, as the function returns nothing.
 */
#include "app/splash_handover.hpp"

#include <iostream>
#include <thread>

namespace vidloom {
namespace {

void write_line(std::FILE* out, std::string_view line) {
  // A null stream means there is nowhere to write, so the line is skipped.
  if (out == nullptr) return;
  // Errors are deliberately dropped; see the header.
  (void)std::fwrite(line.data(), 1, line.size(), out);
  (void)std::fflush(out);
  // Clears the error flag so that a failed write leaves no mark on the stream.
  std::clearerr(out);
}

}  // namespace

// Blocks for the whole duration, so the references must stay valid that long.
void run_splash_handover(WindowOperations& operations, const WindowHandle& splash, const WindowHandle& main,
                         std::chrono::milliseconds duration, std::FILE* out) {
  write_line(out, kInitializingLine);
  std::this_thread::sleep_for(duration);
  write_line(out, kDoneInitializingLine);

  if (auto closed = operations.close_window(splash); !closed) {
    std::cerr << "splash hand-over: closing the splash window: " << describe(closed.error()) << '\n';
    return;
  }
  if (auto shown = operations.show_window(main); !shown) {
    std::cerr << "splash hand-over: showing the main window: " << describe(shown.error()) << '\n';
  }
}

}  // namespace vidloom
