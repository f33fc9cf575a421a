// The user's interface languages, in order, as language tags for the engine.
#pragma once

#include <string>
#include <vector>

namespace vidloom {

// Turns locale names ("de_AT.UTF-8", "de_AT", "de", "C") into language tags
// ("de-AT", "de"): encoding and modifier dropped, duplicates and the "C" and
// "POSIX" locales left out, order kept.
[[nodiscard]] std::vector<std::string> interface_languages(const std::vector<std::string>& locale_names);

}  // namespace vidloom
