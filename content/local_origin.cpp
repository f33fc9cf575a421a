/*
 * Builds and takes apart the addresses of the program's own web content as plain text. A window's
 * path is resolved against the base address in steps: a scheme check, a split into path, query and
 * fragment, then removal of dot segments. The local-address check reuses the same scheme parser,
 * and the two Windows conversions swap one fixed prefix for another. Nothing is shared but
 * constants, so calls may come in any order.
 */
#include "content/local_origin.hpp"

#include <algorithm>
#include <cctype>

namespace vidloom {
namespace {

constexpr std::string_view kWindowsPrefix = "https://";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts keep bytes above 0x7f from reaching tolower as negative values, which it does not
    // accept.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The scheme of an absolute address (RFC 3986: a letter, then letters, digits,
// "+", "-" or "."), or nothing when the text is a relative reference.
std::optional<std::string_view> scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  // Rules out a colon that comes later in a path: "a/b:c" yields the candidate "a/b", whose "/" is
  // not a scheme character.
  const bool valid = std::ranges::all_of(
      scheme, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
  if (!valid) return std::nullopt;
  return scheme;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // For "/a/../b" the output is "/a" when the input is "/../b"; the input becomes "/b" and the
      // output is cut back to empty, giving "/b". Above the root there is nothing to cut, so
      // "/../b" also gives "/b".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const auto next = input.find('/', 1);
      const auto segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

// Views into the text being split, so they are valid only as long as it is. An absent query
// differs from an empty one: "page?" keeps its "?" when put back together.
struct Reference {
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

Reference split_reference(std::string_view text) {
  Reference reference;
  // The fragment goes first because a "?" after "#" belongs to it: "p#a?b" has no query.
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    reference.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (const auto question = text.find('?'); question != std::string_view::npos) {
    reference.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  reference.path = text;
  return reference;
}

}  // namespace

std::string local_base_address() {
  return std::string(kLocalScheme) + "://" + std::string(kLocalHost);
}

std::string local_window_address(std::string_view local_path) {
  // A reference with a scheme of its own is already an address: resolution keeps it.
  if (scheme_of(local_path)) return std::string(local_path);
  if (local_path.starts_with("//")) {
    // A network-path reference names another host under the local scheme.
    return std::string(kLocalScheme) + ":" + std::string(local_path);
  }

  const auto reference = split_reference(local_path);
  // The base has an authority and an empty path, so a relative path merges to "/" + path.
  std::string path;
  if (reference.path.empty()) {
    path = "";
  } else if (reference.path.starts_with('/')) {
    path = remove_dot_segments(reference.path);
  } else {
    path = remove_dot_segments(std::string("/").append(reference.path));
  }

  std::string result = local_base_address();
  // Tested after dot segments are gone, so "./index.html" opens the bare base as well; with a
  // query or fragment the full path stays.
  if (path == "/index.html" && !reference.query && !reference.fragment) return result;
  result += path;
  if (reference.query) result.append("?").append(*reference.query);
  if (reference.fragment) result.append("#").append(*reference.fragment);
  return result;
}

bool is_local_address(std::string_view address) {
  const auto scheme = scheme_of(address);
  if (!scheme || !equals_ignoring_case(*scheme, kLocalScheme)) return false;
  auto rest = address.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // An empty port is no port, as URL parsers read it.
  if (authority.ends_with(':')) authority.remove_suffix(1);
  return equals_ignoring_case(authority, kLocalHost);
}

std::string to_windows_navigation_address(std::string_view local_address) {
  const std::string local_prefix = std::string(kLocalScheme) + "://";
  if (!local_address.starts_with(local_prefix)) return std::string(local_address);
  return std::string(kWindowsPrefix) + std::string(kLocalScheme) + "." +
         std::string(local_address.substr(local_prefix.size()));
}

std::optional<std::string> from_windows_navigation_address(std::string_view https_address) {
  const std::string windows_prefix = std::string(kWindowsPrefix) + std::string(kLocalScheme) + ".";
  if (!https_address.starts_with(windows_prefix)) return std::nullopt;
  return std::string(kLocalScheme) + "://" + std::string(https_address.substr(windows_prefix.size()));
}

}  // namespace vidloom
