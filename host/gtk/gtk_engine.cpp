// Engine context, web views and local-content answers. Needs: webkit2gtk-4.1, libsoup-3.0.
#include "host/gtk/gtk_engine.hpp"

#include <libsoup/soup.h>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "content/local_origin.hpp"
#include "content/local_request.hpp"
#include "host/browsing_data_folder.hpp"
#include "host/engine_media.hpp"
#include "host/interface_languages.hpp"

namespace vidloom {
namespace {

struct SoupHeadersUnref {
  void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

std::vector<std::string> user_locale_names() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  return names;
}

void set_preferred_languages(WebKitWebContext* context) {
  const auto languages = interface_languages(user_locale_names());
  if (languages.empty()) return;
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

Graphics machine_graphics() {
  static const Graphics detected = detect_graphics(process_environment());
  return detected;
}

// Composited on the software rasteriser, every web process loads it before
// its first frame, and a view that loaded while its window was hidden (the
// main window until the hand-over) shows the bare window until its first
// composited frame arrives, for a quarter to half a second. Painting on the
// CPU shows the splash page sooner and the main window's page at once.
bool paint_without_compositing() {
  static const bool decided = engine_painting(machine_graphics(), process_environment()) == Painting::cpu;
  return decided;
}

}  // namespace

SandboxProbe::SandboxProbe() {
  // What the engine's sandbox needs (WebKitGTK runs its page processes under
  // bubblewrap and their D-Bus through xdg-dbus-proxy), and a first run of
  // bubblewrap with the namespaces the engine asks for: containers and
  // machines without user namespaces cannot make them.
  GCharPtr bwrap(g_find_program_in_path("bwrap"));
  GCharPtr proxy(g_find_program_in_path("xdg-dbus-proxy"));
  if (!bwrap || !proxy) return;
  const gchar* argv[] = {
      bwrap.get(),         "--ro-bind",     "/",    "/",    "--dev", "/dev", "--proc", "/proc", "--unshare-all",
      "--die-with-parent", "--new-session", "true", nullptr};
  GPid child = 0;
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &child, nullptr)) {
    m_child = child;
  }
}

SandboxProbe::~SandboxProbe() {
  (void)passed();
}

bool SandboxProbe::passed() {
  if (m_child > 0) {
    int status = 0;
    const pid_t ended = ::waitpid(m_child, &status, 0);
    m_passed = ended == m_child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m_child = 0;
  }
  return m_passed;
}

void prepare_engine_environment() {
  for (const auto& setting : media_environment(machine_graphics(), process_environment())) {
    g_setenv(setting.name.c_str(), setting.value.c_str(), TRUE);
  }
}

std::expected<GObjectPtr<WebKitWebContext>, std::string> create_engine_context(std::string_view identifier,
                                                                               LocalRequestHandler serve,
                                                                               DownloadDecision decide_download,
                                                                               SandboxProbe& sandbox,
                                                                               std::ostream& diagnostics) {
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (auto folder = resolve_browsing_data_folder(identifier, process_environment())) {
    if (auto created = ensure_folder(*folder, diagnostics); !created) return std::unexpected(created.error());
    const std::string base = folder->string();
    const std::string cache = (*folder / "cache").string();
    data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr));
    const std::string cookies = (*folder / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  GObjectPtr<WebKitWebContext> context(data ? webkit_web_context_new_with_website_data_manager(data.get())
                                            : webkit_web_context_new());
  if (!context) return std::unexpected("the web engine could not be created");
  set_preferred_languages(context.get());
  // The page processes see only what the engine binds for them (the system's
  // libraries, the display, their own data), not the user's files. The engine
  // aborts when bubblewrap cannot start, so it is tried first.
  if (sandbox.passed()) {
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  } else {
    diagnostics << kSandboxOffLine << '\n';
  }

  // A download that any page or frame starts, a hidden one too, goes to the
  // core, which refuses it: it is cancelled before a byte is written or a
  // file of the same name is replaced. Choosing no destination keeps a
  // download that outruns the cancel from writing.
  auto* decide = new DownloadDecision(std::move(decide_download));
  g_signal_connect_data(
      context.get(), "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        g_signal_connect(download, "decide-destination",
                         G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) -> gboolean { return TRUE; }), nullptr);
        WebKitURIRequest* request = webkit_download_get_request(download);
        const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        const auto answer =
            (*static_cast<DownloadDecision*>(data))(webkit_download_get_web_view(download), uri != nullptr ? uri : "");
        if (answer == EngineRequest::refused) webkit_download_cancel(download);
      }),
      decide, +[](gpointer data, GClosure*) { delete static_cast<DownloadDecision*>(data); }, GConnectFlags{});

  const std::string scheme(kLocalScheme);
  auto* handler = new LocalRequestHandler(std::move(serve));
  webkit_web_context_register_uri_scheme(
      context.get(), scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer data) { (*static_cast<LocalRequestHandler*>(data))(request); },
      handler, +[](gpointer data) { delete static_cast<LocalRequestHandler*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

std::expected<WebKitWebView*, std::string> create_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                                           const WindowSpec& spec) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  if (paint_without_compositing()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (spec.user_agent) webkit_settings_set_user_agent(settings.get(), spec.user_agent->c_str());

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings.get(), nullptr));
  if (view == nullptr) return std::unexpected("the web view could not be created");
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

LoadFailure load_failure_of(const GError* error) {
  if (error == nullptr) return LoadFailure::other;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return LoadFailure::cancelled;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        return LoadFailure::unsupported_address;
      default:
        return LoadFailure::other;
    }
  }
  // A download, among others, interrupts its load with a policy change.
  if (error->domain == WEBKIT_POLICY_ERROR) {
    switch (error->code) {
      case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
        return LoadFailure::cancelled;
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
        return LoadFailure::unsupported_address;
      default:
        return LoadFailure::refused_by_engine;
    }
  }
  if (error->domain == WEBKIT_PLUGIN_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return LoadFailure::refused_by_engine;
  }
  if (error->domain == G_TLS_ERROR) return LoadFailure::secure_connection;
  if (error->domain == G_RESOLVER_ERROR) {
    // No answer from any name server is what an offline machine sees.
    return error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE ? LoadFailure::no_network : LoadFailure::name_not_resolved;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return LoadFailure::cancelled;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::connection_refused;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::name_not_resolved;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailure::no_network;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::timed_out;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return LoadFailure::proxy_failed;
      default:
        return LoadFailure::other;
    }
  }
  return LoadFailure::other;
}

void finish_local_request(WebKitURISchemeRequest* request, std::string_view window_origin) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  auto response = serve_local_request(uri != nullptr ? uri : "", window_origin, std::cerr);
  if (!response) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no local content for %s", uri));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

  std::unique_ptr<GBytes, BytesUnref> body(g_bytes_new(response->body.data(), response->body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response->body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response->status), "OK");
  // The response takes ownership of the header set.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace vidloom
