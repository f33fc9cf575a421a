// The user's interface languages, in order, as language tags for the engine:
// on POSIX systems from the locale names, on Windows from the system's own
// user-interface language.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vidloom {

// Turns locale names ("de_AT.UTF-8", "de_AT", "de", "C") into language tags
// ("de-AT", "de"): encoding and modifier dropped, duplicates and the "C" and
// "POSIX" locales left out, order kept.
[[nodiscard]] std::vector<std::string> interface_languages(const std::vector<std::string>& locale_names);

}  // namespace vidloom

namespace vidloom::win32 {

// The user's default user-interface language as a locale name ("en-US",
// "de", ...): GetUserDefaultUILanguage turned into a name by LCIDToLocaleName
// (neutral names allowed); nothing when the system has no name for it.
[[nodiscard]] std::optional<std::string> user_interface_language();

}  // namespace vidloom::win32
