// The per-user folders the program needs from Windows: the local
// application-data folder, under which the engine keeps the browsing data,
// and the temporary folder.
//
//   if (auto folder = resolve_browsing_data_folder("com.vidloom.app")) ...  // %LOCALAPPDATA%\com.vidloom.app
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vidloom::win32 {

// FOLDERID_LocalAppData of the current user; nothing when the system cannot
// resolve it (no profile, a broken redirection).
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder();

// The local application-data folder joined with the product identifier;
// nothing when the known folder cannot be resolved, and the engine's own
// default location then applies. Creating it is the caller's step
// (ensure_folder).
[[nodiscard]] std::optional<std::filesystem::path> resolve_browsing_data_folder(std::string_view identifier);

// The user's temporary folder as GetTempPathW reports it. The error is the
// system's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> temporary_folder();

}  // namespace vidloom::win32
