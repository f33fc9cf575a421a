// What a Windows Installer package says of itself, read from its bytes: the
// `ProductVersion` row of its Property table. The package is an OLE compound
// file; the table and the string pool it refers to are streams in it. Nothing
// the file declares is trusted before it has been checked against the bytes.
//
//   auto version = windows_installer_product_version(msi_bytes);  // "1.3.0"
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vidloom {

// The value of the Property table's `ProductVersion`, or why it cannot be read.
[[nodiscard]] std::expected<std::string, std::string> windows_installer_product_version(
    std::span<const std::uint8_t> package);

// Whether a ProductVersion is the one the package of a program version
// carries: its major, minor and patch numbers as text (a Windows Installer
// version holds no pre-release or build part).
[[nodiscard]] bool product_version_matches(std::string_view product_version, std::string_view program_version);

}  // namespace vidloom
