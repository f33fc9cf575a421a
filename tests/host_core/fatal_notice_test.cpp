/*
 * Checks the text shown when the program cannot start: one form asks for the WebView2 Runtime, the
 * other only says that the start failed, and both end with the error itself.
 */
#include "host/fatal_notice.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vidloom {
namespace {

// The runtime counts as missing only when the failed step and the code both match. Creating a
// folder can fail with the same 0x80070002, and the controller step fails with another code, so
// neither may send the user to install something.
TEST(FatalNoticeText, AMissingRuntimeSaysWhatToInstallAndEndsWithTheFatalLine) {
  struct Case {
    const char* description;
    bool runtime_missing;
  };
  const Case cases[] = {
      {"cannot create the WebView2 environment: File not found. (HRESULT 0x80070002)", true},
      // The program's own loader file missing is not the runtime.
      {"cannot load WebView2Loader.dll: The specified module could not be found. (HRESULT 0x8007007e)", false},
      {"cannot create the WebView2 controller: Unspecified error (HRESULT 0x80004005)", false},
      // A file of ours that is not found says nothing about the engine.
      {"cannot create folder C:\\x: File not found. (HRESULT 0x80070002)", false},
      {"", false},
  };
  for (const auto& [description, runtime_missing] : cases) {
    SCOPED_TRACE(description);
    const std::string text = fatal_notice_text("Vidloom", description);
    EXPECT_EQ(text.find("Microsoft Edge WebView2 Runtime") != std::string::npos, runtime_missing) << text;
    // The two openings exclude each other, so a text that names the runtime must not begin with
    // the general sentence.
    EXPECT_EQ(text.starts_with("Vidloom could not start."), !runtime_missing) << text;
    // An empty description still leaves the "Details" line with its fixed prefix.
    const std::string line = std::string("\n\nDetails: failed to run app: ") + description;
    EXPECT_TRUE(text.ends_with(line)) << text;
  }
  // No system wording stands before the code here, so recognition cannot depend on the words "File
  // not found.".
  EXPECT_EQ(fatal_notice_text("Vidloom", "cannot create the WebView2 environment: (HRESULT 0x80070002)"),
            "Vidloom needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. Install the "
            "WebView2 Runtime from Microsoft, then start Vidloom again.\n\nDetails: failed to run app: cannot create "
            "the WebView2 environment: (HRESULT 0x80070002)");
}

}  // namespace
}  // namespace vidloom
