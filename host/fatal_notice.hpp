// The fatal path for a user who has no standard error to read: a Windows
// program of the GUI subsystem started from Explorer has none, so the line
// "failed to run app: ..." reaches no one. There the reason is also shown in
// a message box, which the user dismisses before the program ends; with
// standard error open (a console, a test) nothing more happens.
//
//   report_fatal_failure(std::cerr, failure);
//   show_fatal_failure_if_unheard(settings.product.name, failure);
#pragma once

#include <string>
#include <string_view>

namespace vidloom {

// Shows the notice and waits for the user when standard error was missing
// at start (see open_missing_standard_streams); on POSIX it does nothing.
void show_fatal_failure_if_unheard(std::string_view app_name, std::string_view description);

// The notice's text for a start-up failure: for a missing engine runtime,
// what the user must install; for anything else, that the program could not
// start. Both end with the fatal line itself.
[[nodiscard]] std::string fatal_notice_text(std::string_view app_name, std::string_view description);

}  // namespace vidloom
