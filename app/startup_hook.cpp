/*
 * Finds both windows, puts the guard scripts into the main one, then starts the background task
 * that swaps the splash for it. Each step returns its error at once, so after a failure no task is
 * started and the main window is not shown.
 */
#include "app/startup_hook.hpp"

#include <string>
#include <vector>

#include "app/app_settings.hpp"
#include "app/input_guard_scripts.hpp"
#include "app/splash_handover.hpp"

namespace vidloom {

std::expected<void, std::string> run_startup_hook(WindowOperations& operations,
                                                  std::chrono::milliseconds splash_duration) {
  auto splash = operations.find_window(kSplashWindowLabel);
  if (!splash) return std::unexpected("no window labelled `" + std::string(kSplashWindowLabel) + "`");
  auto main = operations.find_window(kMainWindowLabel);
  if (!main) return std::unexpected("no window labelled `" + std::string(kMainWindowLabel) + "`");

  for (const auto script : kInputGuardScripts) {
    if (auto done = operations.evaluate_script(*main, std::string(script)); !done) {
      return std::unexpected("evaluating an input guard: " + std::string(describe(done.error())));
    }
  }

  // The guards hold in the frames of that document and through its rewrites too.
  std::vector<std::string> guards(kInputGuardScripts.begin(), kInputGuardScripts.end());
  if (auto kept = operations.keep_input_guards(*main, std::move(guards)); !kept) {
    return std::unexpected("keeping the input guards: " + std::string(describe(kept.error())));
  }

  // Spawned last, and this function returns while the task still sleeps. The handles and the
  // duration therefore move or copy into the lambda, but operations is held by reference and must
  // outlive the task.
  operations.spawn_task([&operations, splash = *std::move(splash), main = *std::move(main), splash_duration] {
    run_splash_handover(operations, splash, main, splash_duration);
  });
  return {};
}

}  // namespace vidloom
