// Creating the engine: one shared context whose profile lives in the
// browsing-data folder, the local-content scheme, and one web view per
// window with the fixed settings. Needs: webkit2gtk-4.1, libsoup-3.0.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "host/gtk/gobject_ptr.hpp"
#include "host/load_failure_page.hpp"
#include "host/native_backend.hpp"
#include "host/shell_settings.hpp"

namespace vidloom {

using LocalRequestHandler = std::function<void(WebKitURISchemeRequest*)>;
// Whether a download a page started may go on; the view is null when the
// engine does not say which started it.
using DownloadDecision = std::function<EngineRequest(WebKitWebView* view, std::string_view address)>;

// A first run of bubblewrap as the engine's sandbox would run it, started at
// once and waited for only when its answer is needed, so that it runs while
// the toolkit starts.
class SandboxProbe {
 public:
  SandboxProbe();
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;
  ~SandboxProbe();
  // Whether bubblewrap and xdg-dbus-proxy are there and the run succeeded.
  [[nodiscard]] bool passed();

 private:
  GPid m_child = 0;
  bool m_passed = false;
};

// Written once when the page processes have to run without their sandbox.
inline constexpr std::string_view kSandboxOffLine =
    "the web engine's sandbox is off: bubblewrap cannot start here, so pages run without it";

// Sets what the engine's processes read from the environment at their start
// (the media framework's decoder ranks on a machine without a GPU). Called
// before the toolkit starts its threads and before any engine process runs.
void prepare_engine_environment();

// The one context of all windows: persistent profile inside the
// browsing-data folder (created when missing), the user's languages, the
// local-content scheme answered by `serve`, every download a page starts
// put to `decide_download` (and cancelled, before it writes or replaces a
// file, when refused), and the page processes in the engine's sandbox where
// `sandbox` found bubblewrap working (said on `diagnostics` where not).
[[nodiscard]] std::expected<GObjectPtr<WebKitWebContext>, std::string> create_engine_context(
    std::string_view identifier, LocalRequestHandler serve, DownloadDecision decide_download, SandboxProbe& sandbox,
    std::ostream& diagnostics);

// A web view with the settings every window shares. The view is floating;
// the caller adds it to its window.
[[nodiscard]] std::expected<WebKitWebView*, std::string> create_web_view(WebKitWebContext* context,
                                                                         WebKitUserContentManager* content,
                                                                         const WindowSpec& spec);

// What kind of failure the engine's error for a failed top-level load is.
[[nodiscard]] LoadFailure load_failure_of(const GError* error);

// Answers a local-content request from the asset store, or lets it fail.
void finish_local_request(WebKitURISchemeRequest* request, std::string_view window_origin);

}  // namespace vidloom
