// The user's default user-interface language as a locale name ("en-US",
// "de", ...), given to the engine as its language.
#pragma once

#include <optional>
#include <string>

namespace vidloom::win32 {

// GetUserDefaultUILanguage turned into a name by LCIDToLocaleName (neutral
// names allowed); nothing when the system has no name for it.
[[nodiscard]] std::optional<std::string> user_interface_language();

}  // namespace vidloom::win32
