/*
 * Parses, prints and orders semantic versions. Parsing cuts the text into core, pre-release and
 * build parts, then checks each one, and the first failure is returned with the full input quoted.
 * Identifiers stay as text, so numeric ones of any length keep their exact spelling and can be
 * printed back. Comparison works on those stored lists, deciding anew for each identifier whether
 * it is numeric.
 */
#include "updater/release/version.hpp"

#include <algorithm>
#include <charconv>

#include "base/quoted_excerpt.hpp"

namespace vidloom {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Plain ASCII ranges keep the result independent of the locale, which std::isalnum would not.
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// all_of is true for an empty range, hence the separate test for empty text.
bool is_numeric(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

// Accepts "0" but not "01". The digit test comes before the zero test, so "0x" is reported as an
// invalid character and not as a leading zero.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view what) {
  if (text.empty()) return std::unexpected("empty " + std::string(what) + " version number");
  if (!is_numeric(text)) {
    return std::unexpected("invalid character in " + std::string(what) + " version number `" + quoted_excerpt(text) +
                           "`");
  }
  if (text.size() > 1 && text.front() == '0') {
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number `" + quoted_excerpt(text) +
                           "`");
  }
  std::uint64_t value = 0;
  // Only digits are left at this point, so the remaining way to fail is overflow:
  // 18446744073709551615 fits, one more does not.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected("value of " + std::string(what) + " version number `" + quoted_excerpt(text) +
                           "` is too large");
  }
  return value;
}

// Pre-release identifiers must not carry leading zeros when numeric; build
// identifiers may.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, std::string_view what,
                                                                       bool numeric_without_leading_zero) {
  std::vector<std::string> identifiers;
  // "beta.1" gives "beta" and then "1". After "beta." the rest is empty, so the next round reports
  // an empty segment instead of dropping the trailing dot.
  while (true) {
    const auto dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
    if (!std::ranges::all_of(identifier, is_identifier_char)) {
      return std::unexpected("unexpected character in " + std::string(what) + " identifier `" +
                             quoted_excerpt(identifier) + "`");
    }
    // "01" is refused, while "0" and "0a" pass: the rule concerns purely numeric identifiers
    // longer than one digit.
    if (numeric_without_leading_zero && is_numeric(identifier) && identifier.size() > 1 && identifier.front() == '0') {
      return std::unexpected("invalid leading zero in " + std::string(what) + " identifier `" +
                             quoted_excerpt(identifier) + "`");
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return identifiers;
}

std::strong_ordering compare_numeric_text(std::string_view a, std::string_view b) {
  // Identifiers may be longer than any integer type, so compare the digits
  // without their leading zeros by length and then by text; equal values
  // written with different zeros still differ, the shorter text ranking lower.
  const auto significant = [](std::string_view text) {
    // Text made up of zeros becomes empty, so "0" and "00" count as the same value here.
    const auto first = text.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
  };
  const auto sa = significant(a);
  const auto sb = significant(b);
  // Without leading zeros, more digits means a larger number: "9" ranks below "10", where a plain
  // text comparison would say the opposite.
  if (auto c = sa.size() <=> sb.size(); c != 0) return c;
  if (auto c = sa <=> sb; c != 0) return c;
  return a.size() <=> b.size();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_numeric(a);
  const bool nb = is_numeric(b);
  if (na && nb) return compare_numeric_text(a, b);
  // A numeric identifier ranks below one with letters or hyphens, so "99" comes before "alpha".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  // Text order follows the character codes, so "Beta" ranks below "alpha".
  return a <=> b;
}

std::strong_ordering compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared part is equal the shorter list ranks lower: "alpha" comes before "alpha.1".
  return a.size() <=> b.size();
}

// The dot is added once `text` has content, which relies on the first identifier not being empty;
// the parser guarantees that.
std::string join(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& identifier : identifiers) {
    if (!text.empty()) text += '.';
    text += identifier;
  }
  return text;
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));

  std::string_view core = text;
  std::string_view pre_release;
  std::string_view build;
  // The flags tell "1.0.0-" from "1.0.0". The view is empty in both, but the first must reach
  // parse_identifiers to be rejected.
  bool has_pre_release = false;
  bool has_build = false;
  // The plus sign has to be split off first because build metadata may contain hyphens:
  // "1.0.0+a-b" has build "a-b" and no pre-release. Cutting at the first hyphen then leaves later
  // ones in the pre-release, as in "1.0.0-a-b".
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre_release = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre_release = true;
  }

  Version version;
  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  constexpr std::string_view kPartNames[] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if (i < 2 && dot == std::string_view::npos) {
      return std::unexpected("unexpected end of input while parsing " + std::string(kPartNames[i + 1]) +
                             " version number in `" + quoted_excerpt(text) + "`");
    }
    const auto part = i < 2 ? core.substr(0, dot) : core;
    auto number = parse_number(part, kPartNames[i]);
    if (!number) return std::unexpected(number.error() + " in `" + quoted_excerpt(text) + "`");
    *parts[i] = *number;
    if (i < 2) core.remove_prefix(dot + 1);
  }

  if (has_pre_release) {
    auto identifiers = parse_identifiers(pre_release, "pre-release", true);
    if (!identifiers) return std::unexpected(identifiers.error() + " in `" + quoted_excerpt(text) + "`");
    version.pre_release = *std::move(identifiers);
  }
  if (has_build) {
    auto identifiers = parse_identifiers(build, "build metadata", false);
    if (!identifiers) return std::unexpected(identifiers.error() + " in `" + quoted_excerpt(text) + "`");
    version.build = *std::move(identifiers);
  }
  return version;
}

std::string Version::to_string() const {
  std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre_release.empty()) text += '-' + join(pre_release);
  if (!build.empty()) text += '+' + join(build);
  return text;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Handled before the lists are compared, because there an empty list would rank lowest, while
  // 1.0.0 must rank above 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifier_lists(a.pre_release, b.pre_release); c != 0) return c;
  // An empty list ranks lowest here, so 1.0.0+1 counts as newer than 1.0.0.
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace vidloom
