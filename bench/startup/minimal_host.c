// The smallest GTK 3 + WebKitGTK 4.1 host that shows one page: the baseline
// that the start-up benchmark measures Vidloom against. It sets up the engine
// as Vidloom does and nothing else: browsing data kept in a folder of its own
// under the data home, the interface languages, developer extras off and, when
// GL here is only Mesa's software rasteriser, painting without compositing.
// Needs gtk+-3.0 and webkit2gtk-4.1.
//
//   minimal-host [address]         (default http://127.0.0.1:47811/)
//   minimal-host --splash FOLDER   (FOLDER holds splashscreen.html and its files)
//
// The first form opens the address at once in a centred 1500 x 750 window,
// Vidloom's main window. The second opens FOLDER's splashscreen.html in a
// centred, frameless, fixed 450 x 200 window kept above, Vidloom's splash
// window, through a URI scheme answered in this process from FOLDER, as
// Vidloom answers its own scheme from its built-in files.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

#define SPLASH_SCHEME "bench"
#define BROWSING_DATA_NAME "minimal-host"

static gboolean is_true_flag(const char* value) {
  static const char* const kTrue[] = {"1", "true", "yes", "y"};
  for (size_t i = 0; i < G_N_ELEMENTS(kTrue); ++i) {
    if (value != NULL && g_ascii_strcasecmp(value, kTrue[i]) == 0) return TRUE;
  }
  return FALSE;
}

// Vidloom's rule: GL is software-only when Mesa is told to render in software,
// or when there is neither a GPU render node nor an NVIDIA driver.
static gboolean gl_is_software_only(void) {
  if (is_true_flag(g_getenv("LIBGL_ALWAYS_SOFTWARE"))) return TRUE;
  GDir* nodes = g_dir_open("/dev/dri", 0, NULL);
  if (nodes != NULL) {
    const gchar* name;
    gboolean render_node = FALSE;
    while (!render_node && (name = g_dir_read_name(nodes)) != NULL) render_node = g_str_has_prefix(name, "renderD");
    g_dir_close(nodes);
    if (render_node) return FALSE;
  }
  return !g_file_test("/dev/nvidiactl", G_FILE_TEST_EXISTS);
}

static gboolean paint_without_compositing(void) {
  return g_getenv("WEBKIT_FORCE_COMPOSITING_MODE") == NULL && gl_is_software_only();
}

// Locale names ("de_AT.UTF-8") as language tags ("de-AT"), without "C" and
// "POSIX" and without repeats, as Vidloom passes them to the engine.
static void set_preferred_languages(WebKitWebContext* context) {
  GPtrArray* tags = g_ptr_array_new_with_free_func(g_free);
  for (const gchar* const* name = g_get_language_names(); *name != NULL; ++name) {
    gchar* tag = g_strndup(*name, strcspn(*name, ".@"));
    g_strdelimit(tag, "_", '-');
    gboolean skip = *tag == '\0' || strcmp(tag, "C") == 0 || strcmp(tag, "POSIX") == 0;
    for (guint i = 0; !skip && i < tags->len; ++i) skip = strcmp(tags->pdata[i], tag) == 0;
    if (skip) {
      g_free(tag);
    } else {
      g_ptr_array_add(tags, tag);
    }
  }
  if (tags->len > 0) {
    g_ptr_array_add(tags, NULL);
    webkit_web_context_set_preferred_languages(context, (const gchar* const*)tags->pdata);
  }
  g_ptr_array_unref(tags);
}

static WebKitWebContext* create_context(void) {
  gchar* base = g_build_filename(g_get_user_data_dir(), BROWSING_DATA_NAME, NULL);
  gchar* cache = g_build_filename(base, "cache", NULL);
  gchar* cookies = g_build_filename(base, "cookies.sqlite", NULL);
  g_mkdir_with_parents(base, 0700);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", base, "base-cache-directory", cache, NULL);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  g_free(cookies);
  g_free(cache);
  g_free(base);
  set_preferred_languages(context);
  return context;
}

static const char* content_type_of(const char* path) {
  static const char* const kTypes[][2] = {
      {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"}, {".svg", "image/svg+xml"}};
  for (size_t i = 0; i < G_N_ELEMENTS(kTypes); ++i) {
    if (g_str_has_suffix(path, kTypes[i][0])) return kTypes[i][1];
  }
  return "application/octet-stream";
}

// Answers bench://localhost/<path> with <folder>/<path>.
static void serve_splash_file(WebKitURISchemeRequest* request, gpointer folder) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  gchar* file = NULL;
  gchar* body = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (path == NULL || strstr(path, "..") != NULL) {
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
  } else {
    file = g_build_filename(folder, path, NULL);
    g_file_get_contents(file, &body, &size, &error);
  }
  if (error != NULL) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_content_type(response, content_type_of(file));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", SPLASH_SCHEME "://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

static void serve_splash_from(WebKitWebContext* context, const char* folder) {
  webkit_web_context_register_uri_scheme(context, SPLASH_SCHEME, serve_splash_file, g_strdup(folder), g_free);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SPLASH_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SPLASH_SCHEME);
}

static GtkWidget* create_view(WebKitWebContext* context) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (paint_without_compositing()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  g_object_unref(settings);
  return view;
}

int main(int argc, char** argv) {
  const char* splash_folder = NULL;
  const char* address = "http://127.0.0.1:47811/";
  if (argc == 3 && strcmp(argv[1], "--splash") == 0) {
    splash_folder = argv[2];
  } else if (argc == 2 && argv[1][0] != '-') {
    address = argv[1];
  } else if (argc != 1) {
    g_printerr("usage: minimal-host [address] | minimal-host --splash FOLDER\n");
    return 2;
  }
  if (!gtk_init_check(NULL, NULL)) {
    g_printerr("minimal-host: cannot open the display\n");
    return 1;
  }

  WebKitWebContext* context = create_context();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal-host");
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (splash_folder != NULL) {
    serve_splash_from(context, splash_folder);
    gtk_widget_set_size_request(window, 450, 200);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    address = SPLASH_SCHEME "://localhost/splashscreen.html";
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), 1500, 750);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = create_view(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  g_object_unref(context);
  return 0;
}
