// What a Debian package says of itself, read from its bytes without running
// anything on them: the `Version` field of the control file, which sits in
// the package's ar archive as control.tar, control.tar.gz or
// control.tar.zst. Nothing the package declares is trusted before it has
// been checked against the bytes.
//
//   auto version = debian_package_version(deb_bytes);         // "1.3.0-1"
//   debian_version_matches(*version, "1.3.0");                // true
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vidloom {

// The value of the control file's `Version` field, or why it cannot be read.
[[nodiscard]] std::expected<std::string, std::string> debian_package_version(std::span<const std::uint8_t> package);

// Whether a package `Version` is the one the Debian package of a program
// version carries: the same text, with the "-" that opens a pre-release
// written "~" (1.3.0-rc.1 is packaged as 1.3.0~rc.1), no epoch and a
// revision after the last "-".
[[nodiscard]] bool debian_version_matches(std::string_view package_version, std::string_view program_version);

}  // namespace vidloom
