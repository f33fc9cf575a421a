// The one way the program ends on a failure it cannot go on from: a line
// "failed to run app: " + what went wrong on standard error, and status 101.
//
//   report_fatal_failure(std::cerr, "the window system is not available");
//   return kFatalExitStatus;
#pragma once

#include <ostream>
#include <string_view>

namespace vidloom {

inline constexpr int kFatalExitStatus = 101;

void report_fatal_failure(std::ostream& diagnostics, std::string_view description);

}  // namespace vidloom
