// Which test shows each backend raising each of the core's native events: one
// row per NativeEvents member, read from native_backend.hpp, so that a member
// added without a row fails here. An entry names a test by its file under
// tests/ and its name, which must be found in that file; "none: ..." says why
// the backend never raises the event, and "missing" that it does, untested.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace vidloom {
namespace {

// The texts are views of string literals, which last as long as the program, so nothing here owns
// memory.
struct Row {
  std::string_view event;
  // The GTK backend's entries are mostly the end-to-end suites that run the
  // real program; a few are the backend under an Xvfb of the test's own.
  std::string_view gtk;
  // Has the same form as the gtk entry: a path below tests/, then "::", then the bare test name
  // without its suite.
  std::string_view win32;
};

// The order of the rows carries no meaning, as the checks below compare names and counts.
// Neighbouring literals join into one entry, so "windows/" followed by
// "win32_backend_test.cpp::..." is a single path. One test may stand in several rows, and renaming
// it means changing each of them.
constexpr Row kConformance[] = {
    {"close_requested",
     "e2e/test_window_manager.py::test_frameless_splash_stays_above_and_closing_the_framed_main_window_ends_with_"
     "status_0",
     "windows/"
     "win32_backend_test.cpp::makes_the_window_set_runs_posted_requests_in_order_and_ends_with_the_last_window"},
    {"page_closed_window", "e2e/test_page_close.py::test_a_page_closing_its_own_window_ends_the_program_with_status_0",
     "windows/win32_backend_test.cpp::a_page_that_closes_its_window_destroys_it_and_its_engine_goes_after_the_handler"},
    {"destroyed", "e2e/test_page_close.py::test_a_page_closing_its_own_window_ends_the_program_with_status_0",
     "windows/"
     "win32_backend_test.cpp::makes_the_window_set_runs_posted_requests_in_order_and_ends_with_the_last_window"},
    {"geometry_changed", "e2e/test_desktop_program.py::test_size_position_and_maximised_state_come_back",
     "windows/"
     "win32_backend_test.cpp::a_move_and_the_theme_announcement_of_every_window_reach_the_page_as_one_event_each"},
    {"focus_changed",
     "e2e/test_local_content.py::test_another_window_taking_the_focus_blurs_the_page_and_coming_back_focuses_it",
     "windows/window_engine_webview2_test.cpp::PageEventsReachTheWindow"},
    {"load_changed",
     "e2e/test_page_failures.py::test_a_home_page_that_does_not_answer_for_30_seconds_shows_the_failure_page",
     "windows/win32_backend_test.cpp::failed_loads_and_ended_page_processes_reach_the_core_and_come_back_as_requests"},
    {"message_posted", "e2e/test_local_content.py::test_probe_page_finds_the_bridge_and_its_commands_answer",
     "windows/window_engine_webview2_test.cpp::PageEventsReachTheWindow"},
    {"file_drop", "e2e/test_file_drop.py::test_a_dropped_file_reaches_no_page_handler_and_opens_nothing",
     "windows/file_drop_target_test.cpp::FilesAreOfferedACopyAndReportedOnHoverAndDrop"},
    {"theme_changed",
     "host_core/gtk_backend_events_test.cpp::EachThemeSettingReachesTheCoreWithTheThemeTheSettingsGive",
     "windows/"
     "win32_backend_test.cpp::a_move_and_the_theme_announcement_of_every_window_reach_the_page_as_one_event_each"},
    {"load_failed",
     "e2e/test_page_failures.py::test_a_refused_connection_shows_the_failure_page_and_retry_loads_the_home_once_the_"
     "site_is_up",
     "windows/win32_backend_test.cpp::failed_loads_and_ended_page_processes_reach_the_core_and_come_back_as_requests"},
    {"page_process_ended",
     "e2e/test_page_failures.py::test_a_killed_page_process_is_reloaded_once_and_a_second_end_soon_after_offers_retry",
     "windows/win32_backend_test.cpp::failed_loads_and_ended_page_processes_reach_the_core_and_come_back_as_requests"},
    {"new_window_requested",
     "e2e/test_navigation.py::test_a_target_blank_link_and_window_open_reach_the_default_browser_and_no_window_opens",
     "windows/"
     "win32_backend_test.cpp::one_key_or_click_in_the_window_opens_the_browser_once_however_many_windows_follow"},
    {"user_input", "e2e/test_page_guards.py::test_a_thousand_window_opens_of_one_click_reach_the_browser_once",
     "windows/"
     "win32_backend_test.cpp::one_key_or_click_in_the_window_opens_the_browser_once_however_many_windows_follow"},
    {"download_requested", "e2e/test_downloads.py::test_a_download_that_a_page_starts_is_refused_and_writes_nothing",
     "windows/win32_backend_test.cpp::a_download_is_put_to_the_core_which_refuses_it_with_its_line"},
    {"context_menu_requested", "e2e/test_page_guards.py::test_right_click_and_menu_key_open_no_context_menu",
     "windows/win32_backend_test.cpp::the_engines_context_menu_is_refused_in_a_guarded_window_and_left_in_another"},
    {"pointer_lock_requested", "e2e/test_page_guards.py::test_the_pointer_lock_is_refused_and_the_view_still_paints",
     "none: WebView2 asks no permission for a pointer lock"},
    {"history_button",
     "e2e/test_navigation.py::test_keys_and_mouse_buttons_go_back_and_forward_once_after_following_a_link",
     "none: WebView2 goes back and forward on the mouse's buttons itself"},
    {"network_changed", "e2e/test_page_failures.py::test_the_failure_page_retries_when_the_network_comes_back",
     "none: the Win32 backend does not watch the network yet"},
    {"key_pressed",
     "e2e/test_page_guards.py::test_guarded_keys_reach_the_page_cancelled_and_reload_nothing_until_ctrl_r_reloads",
     "windows/"
     "win32_backend_test.cpp::the_engines_keys_and_fullscreen_elements_take_the_window_to_its_monitor_and_back"},
    {"may_serve_local_content",
     "e2e/test_local_content.py::test_website_page_has_no_bridge_and_a_right_click_opens_no_menu",
     "none: only a local window's engine is given the filter for the program's own files"},
    {"drain_requests", "e2e/test_startup.py::test_centred_splash_hands_over_to_centred_main_window_after_five_seconds",
     "windows/"
     "win32_backend_test.cpp::makes_the_window_set_runs_posted_requests_in_order_and_ends_with_the_last_window"},
    {"run_on_main_thread",
     "e2e/test_page_failures.py::test_a_home_page_that_does_not_answer_for_30_seconds_shows_the_failure_page",
     "windows/win32_backend_test.cpp::a_question_leaves_the_loop_running_and_its_answer_comes_back_on_the_main_thread"},
    {"handler_failed", "host_core/gtk_backend_events_test.cpp::WhatASignalHandlerThrowsIsReportedAndKeptFromGlib",
     "windows/win32_backend_test.cpp::an_engine_that_cannot_be_made_again_ends_the_program_on_the_fatal_path"},
    {"instance_started", "e2e/test_desktop_program.py::test_a_later_start_raises_the_main_window",
     "windows/single_instance_test.cpp::ALaterStartHandsItsArgumentsToTheRunningInstance"},
};

// A file that cannot be opened gives an empty text and no error, so the callers have to check for
// that themselves.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The members of NativeEvents, as the header declares them.
std::set<std::string> native_events() {
  const std::string header = read_text(VIDLOOM_SOURCE_DIR "/host/native_backend.hpp");
  // The class ends at the first "};" that starts a line, so an indented closing brace inside it
  // does not cut the body short. If the class is not found, the second search fails too, and the
  // empty set returned makes the row test stop with its own message.
  const auto begin = header.find("class NativeEvents {");
  const auto end = header.find("\n};", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string body = header.substr(begin, end - begin);
  // Captures the first name directly followed by a parenthesis after "virtual": "virtual void
  // destroyed(int id)" gives "destroyed". Leaving out "~" skips a virtual destructor, and leaving
  // out ";" keeps a match from running on into the next declaration. White space includes line
  // breaks, so a declaration spread over two lines is found as well.
  const std::regex member(R"(virtual\s+[^;~]*?\b(\w+)\s*\()");
  std::set<std::string> names;
  // The iterators refer to body and member, so both must be named objects that outlive the loop. A
  // default-made iterator marks the end.
  for (std::sregex_iterator found(body.begin(), body.end(), member), last; found != last; ++found) {
    names.insert((*found)[1]);
  }
  return names;
}

TEST(BackendConformance, EveryNativeEventHasOneRow) {
  const auto declared = native_events();
  // Stops here when the header could not be read or its layout no longer fits the search. Without
  // this, each row of the table would look like one for an unknown event, hiding the real cause.
  ASSERT_GT(declared.size(), 20u) << "the header's members were not found";
  // A multiset keeps repeated names, which the count below needs.
  std::multiset<std::string> rows;
  for (const auto& row : kConformance) rows.emplace(row.event);
  // Comparing as sets finds a member without a row and a row without a member, but not a repeat:
  // two rows for "destroyed" make the same set as one. The loop after it catches that, with a
  // count of 2.
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), declared);
  for (const auto& name : declared) EXPECT_EQ(rows.count(name), 1u) << name;
}

// Searches the source texts and runs none of the named tests, so it can check the Win32 entries on
// a machine that cannot build them.
TEST(BackendConformance, EveryNamedTestStandsInItsFile) {
  for (const auto& row : kConformance) {
    for (const std::string_view entry : {row.gtk, row.win32}) {
      SCOPED_TRACE(std::string(row.event) + ": " + std::string(entry));
      // These entries name no test to look for. The prefix must be exactly "none: " with its
      // space; anything else is read as a path and a name.
      if (entry == "missing" || entry.starts_with("none: ")) continue;
      const auto separator = entry.find("::");
      // A failed ASSERT ends the whole test, so later rows go unchecked until this entry is
      // mended, while a name that is not found is reported and the loop goes on. The trace above
      // tells which row and entry it was.
      ASSERT_NE(separator, std::string_view::npos);
      const std::string file = VIDLOOM_SOURCE_DIR "/tests/" + std::string(entry.substr(0, separator));
      // Skips the two colons.
      const std::string name(entry.substr(separator + 2));
      const std::string text = read_text(file);
      ASSERT_FALSE(text.empty()) << "no such file";
      // A Python test is a method; a GoogleTest test the second argument of TEST or TEST_F.
      const bool python = file.ends_with(".py");
      // The closing character keeps a name from matching a longer one that begins with it.
      // "single_instance_test.cpp::ALaterStartHandsItsArgumentsToTheRunningInstance" is looked up
      // as the name between ", " and ")", so in a C++ file the comma, one space and the test name
      // must stand on the same line.
      const std::string declaration = python ? "def " + name + "(" : ", " + name + ")";
      EXPECT_NE(text.find(declaration), std::string::npos) << "no such test";
    }
  }
}

}  // namespace
}  // namespace vidloom
