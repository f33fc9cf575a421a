// Needs the WebView2 adapter (WebView2Loader.dll at run time).
#include "host/win32/engine_start.hpp"
#include "host/win32/environment_options.hpp"
#include "host/win32/webview2_loader.hpp"

namespace vidloom::win32 {

// Loads the loader, builds the options and creates an environment, in that order, stopping at the
// first failure and returning its description. The environment is not handed out: success only
// tells the caller that one could be created.
std::expected<void, std::string> start_engine_environment(
    const std::optional<std::filesystem::path>& browsing_data_folder, const std::optional<std::string>& language) {
  auto loader = WebView2Loader::load();
  if (!loader) return std::unexpected(loader.error().description);
  auto options = make_environment_options(language);
  auto environment = create_engine_environment(*loader, browsing_data_folder, options.get());
  if (!environment) return std::unexpected(environment.error().description);
  return {};
}

}  // namespace vidloom::win32
