// The real GTK backend on an Xvfb of its own, reporting to a recording
// NativeEvents: what the toolkit says of the system's theme reaches the core
// as theme events, each with the theme the settings give; and the backend's
// one guard, through which every signal reaches its code, turns what that
// code throws into the fatal path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/signal_handler.hpp"
#include "host/native_backend.hpp"

extern char** environ;

namespace vidloom {
namespace {

// Every event as one line; the answers refuse and decline.
class RecordingEvents final : public NativeEvents {
 public:
  std::vector<std::string> heard;

  void close_requested(WindowId) noexcept override { heard.emplace_back("close requested"); }
  void page_closed_window(WindowId) noexcept override { heard.emplace_back("page closed window"); }
  void destroyed(WindowId) noexcept override { heard.emplace_back("destroyed"); }
  void geometry_changed(WindowId, WindowGeometry) noexcept override { heard.emplace_back("geometry"); }
  void focus_changed(WindowId, bool) noexcept override { heard.emplace_back("focus"); }
  void load_changed(WindowId, LoadProgress) noexcept override { heard.emplace_back("load"); }
  void message_posted(WindowId, std::string_view, std::string_view) noexcept override { heard.emplace_back("message"); }
  void file_drop(WindowId, DropNotice, std::vector<std::string>) noexcept override { heard.emplace_back("drop"); }
  void theme_changed(Theme theme) noexcept override {
    heard.emplace_back(theme == Theme::dark ? "theme dark" : "theme light");
  }
  bool load_failed(WindowId, LoadFailure, std::string_view) noexcept override { return false; }
  void page_process_ended(WindowId) noexcept override { heard.emplace_back("page process ended"); }
  void new_window_requested(WindowId, std::string_view, UserGesture) noexcept override {
    heard.emplace_back("new window");
  }
  void user_input(WindowId) noexcept override { heard.emplace_back("input"); }
  EngineRequest download_requested(std::optional<WindowId>, std::string_view) noexcept override {
    return EngineRequest::refused;
  }
  EngineRequest context_menu_requested(WindowId) noexcept override { return EngineRequest::refused; }
  EngineRequest pointer_lock_requested(WindowId) noexcept override { return EngineRequest::refused; }
  void history_button(WindowId, HistoryButton) noexcept override { heard.emplace_back("history button"); }
  void network_changed(NetworkState) noexcept override { heard.emplace_back("network"); }
  std::optional<ShortcutAction> key_pressed(WindowId, KeyPress) noexcept override { return std::nullopt; }
  bool may_serve_local_content(WindowId) const noexcept override { return false; }
  void drain_requests() noexcept override {}
  void run_on_main_thread(std::function<void()>) noexcept override {}
  void handler_failed(std::string_view what) noexcept override { heard.push_back("failed " + std::string(what)); }
  void instance_started(std::vector<std::string>) noexcept override { heard.emplace_back("instance started"); }
};

// An X server on a display it picks itself, one for the whole process: the
// toolkit opens its display once and ends the process when that display goes.
// It is stopped by its own pid when the process ends, and ends by itself once
// its last client has gone (-terminate), should the process end otherwise.
class OwnDisplay {
 public:
  OwnDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> words = {"Xvfb",        "-displayfd", fd,    "-screen",   "0",
                                      "1024x768x24", "-nolisten",  "tcp", "-terminate"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Not the test's output either: the runner reads that until every holder has gone.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (!spawned) {
      m_pid = 0;
      close(fds[0]);
      return;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
  }
  ~OwnDisplay() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  [[nodiscard]] const std::string& name() const { return m_display; }

 private:
  pid_t m_pid = 0;
  std::string m_display;
};

// The process's display, started by the first case that needs it.
const std::string& own_display() {
  static const OwnDisplay display;
  return display.name();
}

// The real backend, started on the process's display, reporting to `events`.
class GtkBackendEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& display = own_display();
    if (display.empty()) GTEST_SKIP() << "Xvfb could not be started";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ShellSettings settings;
    settings.identifier = "com.vidloom.backend-events-test";
    settings.app_name = "Vidloom";
    backend = create_native_backend();
    ASSERT_TRUE(backend->start(settings, events));
  }

  RecordingEvents events;
  std::unique_ptr<NativeBackend> backend;
};

TEST_F(GtkBackendEvents, EachThemeSettingReachesTheCoreWithTheThemeTheSettingsGive) {
  GtkSettings* toolkit = gtk_settings_get_default();
  g_object_set(toolkit, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", FALSE, nullptr);

  struct Case {
    const char* name;
    const char* theme_name;
    gboolean prefer_dark;
    const char* heard;
  };
  const Case cases[] = {
      {"the dark preference", "Adwaita", TRUE, "theme dark"},
      {"the light preference", "Adwaita", FALSE, "theme light"},
      {"a dark theme's name", "Adwaita-dark", FALSE, "theme dark"},
      {"a light theme's name", "Adwaita", FALSE, "theme light"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.heard.clear();
    g_object_set(toolkit, "gtk-theme-name", c.theme_name, nullptr);
    g_object_set(toolkit, "gtk-application-prefer-dark-theme", c.prefer_dark, nullptr);
    ASSERT_FALSE(events.heard.empty());
    // The core takes a repeated report as one switch: only the last counts.
    EXPECT_EQ(events.heard.back(), c.heard);
    for (const auto& heard : events.heard) EXPECT_TRUE(heard.starts_with("theme ")) << heard;
  }
}

// The core may name a window whose native window is gone: the backend does nothing for it.
TEST_F(GtkBackendEvents, ARequestForAWindowItDoesNotHaveDoesNothing) {
  const WindowId unknown{999};
  backend->run_script(unknown, "script();");
  EXPECT_EQ(backend->add_start_script(unknown, "start();"), StartScriptId{});
  EXPECT_EQ(backend->add_frame_start_script(unknown, "frames();"), StartScriptId{});
  backend->remove_start_script(unknown, StartScriptId{1});
  backend->present(unknown);
  backend->hide(unknown);
  for (const auto action : {ShortcutAction::reload, ShortcutAction::find, ShortcutAction::toggle_fullscreen}) {
    backend->perform(unknown, action);
  }
  backend->load(unknown, "https://example.com/");
  backend->show_page_text(unknown, "<p>text</p>", "https://example.com/");
  backend->follow_resize_border(unknown, true);
  EXPECT_EQ(backend->window_facts(unknown), std::nullopt);
  backend->destroy(unknown);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(events.heard.empty());
}

// What the guard saw thrown, as a window record would report it.
struct FailureProbe {
  std::vector<std::string> failures;
  void report_failure(const char* what) { failures.emplace_back(what); }
};

void throwing_handler(FailureProbe&, GtkAdjustment*) {
  throw std::runtime_error("the handler failed");
}

gboolean throwing_answer(FailureProbe&, GtkWidget*, GdkEvent*) {
  throw 7;
}

TEST(GtkSignalGuard, WhatASignalHandlerThrowsIsReportedAndKeptFromGlib) {
  FailureProbe probe;
  GObjectPtr<GtkAdjustment> adjustment(GTK_ADJUSTMENT(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0))));
  connect_signal<throwing_handler>(adjustment.get(), "value-changed", &probe);
  gtk_adjustment_set_value(adjustment.get(), 5);
  EXPECT_EQ(probe.failures, std::vector<std::string>{"the handler failed"});
  // A handler with an answer gives GLib the empty one.
  EXPECT_EQ((shielded<gboolean>(probe, [&] { return throwing_answer(probe, nullptr, nullptr); })), FALSE);
  EXPECT_EQ(probe.failures.back(), "unknown failure");
}

}  // namespace
}  // namespace vidloom
