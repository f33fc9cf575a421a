// Where the engine keeps the browsing data (cookies, sign-in, site storage,
// cache): one per-user folder named by the product identifier, shared by
// every window. On Linux: $XDG_DATA_HOME/<identifier>, by default
// ~/.local/share/<identifier>.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vidloom {

// Reads an environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

[[nodiscard]] EnvironmentLookup process_environment();

// Nothing when neither XDG_DATA_HOME nor HOME gives an absolute folder; the
// engine's own default then applies.
[[nodiscard]] std::optional<std::filesystem::path> resolve_browsing_data_folder(std::string_view identifier,
                                                                                const EnvironmentLookup& environment);

// Creates the folder and its parents when missing, each readable only by the
// user (0700); an existing folder is left as it is. The error describes why
// it could not be created.
[[nodiscard]] std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder);

}  // namespace vidloom
