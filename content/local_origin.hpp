// The local origin: the address under which the program's own web content is
// served to local windows, and the https form the Windows engine navigates to.
//
//   local_window_address("splashscreen.html")  // "vidloom://localhost/splashscreen.html"
//   is_local_address("https://www.youtube.com/")  // false
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vidloom {

inline constexpr std::string_view kLocalScheme = "vidloom";
// The special-use loopback name of RFC 6761, so the origin can never belong to a real host.
inline constexpr std::string_view kLocalHost = "localhost";

// "vidloom://localhost", with no trailing "/": request paths are the rest of a
// request address and begin with "/".
[[nodiscard]] std::string local_base_address();

// The origin of local pages, which each platform's engine gives them: the base
// address itself where the engine loads the custom scheme directly
// (local_origin_posix.cpp, WebKitGTK), its https form where it cannot
// (local_origin_win32.cpp, WebView2: "https://vidloom.localhost").
[[nodiscard]] std::string local_origin();

// The address a window with a local path opens: the base address resolved against
// the path as a URL reference. The index page opens as the bare base address.
[[nodiscard]] std::string local_window_address(std::string_view local_path);

// Whether a full address has the scheme, host and port of the local base address
// (compared as URLs compare them: scheme and host without regard to case). A text
// without a scheme is no full address and gives false.
[[nodiscard]] bool is_local_address(std::string_view address);

// The engine on Windows cannot navigate to a custom scheme: "vidloom://localhost/x"
// is shown as "https://vidloom.localhost/x". An address outside the local scheme is
// given back unchanged.
[[nodiscard]] std::string to_windows_navigation_address(std::string_view local_address);

// The way back for intercepted requests: "https://vidloom.x" becomes "vidloom://x";
// any other address gives nothing.
[[nodiscard]] std::optional<std::string> from_windows_navigation_address(std::string_view https_address);

}  // namespace vidloom
