#include "host/fatal_notice.hpp"

#include <sstream>

#include "host/fatal_failure.hpp"

namespace vidloom {
namespace {

// The engine's environment cannot be made without an installed runtime: its
// loader answers with the file-not-found code.
constexpr std::string_view kEngineName = "WebView2";
constexpr std::string_view kFileNotFoundCode = "HRESULT 0x80070002";

constexpr std::string_view kRuntimeMissing =
    " needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. "
    "Install the WebView2 Runtime from Microsoft, then start ";
constexpr std::string_view kRuntimeMissingEnd = " again.";
constexpr std::string_view kCouldNotStart = " could not start.";
constexpr std::string_view kDetails = "\n\nDetails: ";

}  // namespace

std::string fatal_notice_text(std::string_view app_name, std::string_view description) {
  std::ostringstream text;
  const bool runtime_missing = description.find(kEngineName) != std::string_view::npos &&
                               description.find(kFileNotFoundCode) != std::string_view::npos;
  if (runtime_missing) {
    text << app_name << kRuntimeMissing << app_name << kRuntimeMissingEnd;
  } else {
    text << app_name << kCouldNotStart;
  }
  text << kDetails;
  report_fatal_failure(text, description);
  std::string notice = text.str();
  // The fatal line ends with a line break, which a box does not need.
  if (!notice.empty() && notice.back() == '\n') notice.pop_back();
  return notice;
}

}  // namespace vidloom
