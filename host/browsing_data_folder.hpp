// Where the engine keeps the browsing data (cookies, sign-in, site storage,
// cache): one per-user folder named by the product identifier, shared by
// every window. On Linux: $XDG_DATA_HOME/<identifier>, by default
// ~/.local/share/<identifier>.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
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
// user (0700). An existing folder of the user's own that others may enter (one
// made by an older build, 0755) is closed to 0700 with one line on
// `diagnostics`; nothing inside it changes, and any other existing folder is
// left as it is. The error describes why the folder could not be created.
[[nodiscard]] std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder,
                                                             std::ostream& diagnostics);
// The same, with its line on standard error.
[[nodiscard]] std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder);

// Whether the current user owns the file or folder (POSIX: its owner is the
// effective user). On Windows folder access is not a mode: never.
[[nodiscard]] bool is_users_own(const std::filesystem::path& path);

}  // namespace vidloom
