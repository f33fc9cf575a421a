// The start options the engine environment is created with: a COM object of
// ICoreWebView2EnvironmentOptions holding the program's fixed browser
// arguments, the user's interface language and the engine version the
// program was built against. The newer option interfaces are not offered,
// so their options keep the engine's defaults.
//
//   auto options = make_environment_options(user_interface_language());
//   create_environment(loader, user_data_folder, options.get(), ...);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/win32/com_ptr.hpp"
#include "host/win32/webview2.hpp"

namespace vidloom::win32 {

// Switches off the engine's own Office viewers and its SmartScreen check.
inline constexpr std::wstring_view kAdditionalBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The language is a locale name; none leaves the engine's default.
[[nodiscard]] ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::optional<std::string>& language);

}  // namespace vidloom::win32
