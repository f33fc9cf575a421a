// Semantic versions (Semantic Versioning 2.0.0): a strict parser, the
// canonical text, and the order the update check uses to decide whether an
// offered release is newer than the running program.
//
//   auto offered = Version::parse("1.2.3-beta.1");
//   if (offered && compare_versions(*offered, current) > 0) { /* newer */ }
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // Accepts exactly the grammar of Semantic Versioning 2.0.0: no leading
  // zeros in numeric parts, no surrounding spaces, no "v" prefix.
  [[nodiscard]] static std::expected<Version, std::string> parse(std::string_view text);

  // major.minor.patch[-pre][+build], the form `parse` reads back unchanged.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Version&, const Version&) = default;
};

// Major, minor and patch by value; then pre-release precedence (a version
// without one ranks above any with one); then, as a final tie-breaker, build
// metadata identifier by identifier, where none ranks lowest. Unlike plain
// SemVer precedence this is a total order: only equal versions compare equal.
[[nodiscard]] std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace vidloom
