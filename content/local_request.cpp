#include "content/local_request.hpp"

#include "content/local_origin.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kIndexName = "index.html";
constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes
// there begin an ill-formed one; `maximal` is then set to the length of its
// maximal subpart, which one replacement character stands for.
std::size_t utf8_sequence(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& maximal) {
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    needed = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    needed = 2;
    if (lead == 0xe0) lower = 0xa0;
    if (lead == 0xed) upper = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    needed = 3;
    if (lead == 0xf0) lower = 0x90;
    if (lead == 0xf4) upper = 0x8f;
  } else {
    maximal = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (at + i >= bytes.size() || bytes[at + i] < lower || bytes[at + i] > upper) {
      maximal = i;
      return 0;
    }
    lower = 0x80;
    upper = 0xbf;
  }
  return needed + 1;
}

// Reads bytes as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
// Well-formed input, the usual case, is given back without a copy.
std::vector<std::uint8_t> to_utf8_text(std::vector<std::uint8_t> bytes) {
  std::size_t at = 0;
  std::size_t maximal = 0;
  while (at < bytes.size()) {
    const auto length = utf8_sequence(bytes, at, maximal);
    if (length == 0) break;
    at += length;
  }
  if (at == bytes.size()) return bytes;

  std::vector<std::uint8_t> text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  while (at < bytes.size()) {
    const auto length = utf8_sequence(bytes, at, maximal);
    if (length == 0) {
      text.insert(text.end(), kReplacementCharacter.begin(), kReplacementCharacter.end());
      at += maximal;
    } else {
      text.insert(text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
  }
  return text;
}

std::string to_utf8_text(std::string text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  auto converted = to_utf8_text(std::vector<std::uint8_t>(data, data + text.size()));
  return std::string(converted.begin(), converted.end());
}

// The request path: what follows the base address, or nothing for an address
// outside it. The base must end there, so "vidloom://localhostx/" is outside.
std::string_view request_path(std::string_view address, std::string_view base) {
  address = address.substr(0, address.find_first_of("?#"));
  if (!address.starts_with(base)) return {};
  const auto rest = address.substr(base.size());
  if (!rest.empty() && rest.front() != '/') return {};
  return rest;
}

struct FoundAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

std::optional<FoundAsset> look_up(const AssetStore& store, std::string_view name, std::ostream& diagnostics) {
  auto try_key = [&store](std::string key) -> std::optional<FoundAsset> {
    if (auto bytes = read_asset(store, key)) return FoundAsset{std::move(key), std::move(*bytes)};
    return std::nullopt;
  };
  if (auto found = try_key(asset_key(name))) return found;
  diagnostics << "Asset `" << name << "` not found; fallback to " << name << ".html\n";
  if (auto found = try_key(asset_key(std::string(name) + ".html"))) return found;
  if (auto found = try_key(asset_key(std::string(name) + "/index.html"))) return found;
  return try_key(asset_key(kIndexName));
}

}  // namespace

std::optional<LocalResponse> serve_local_request(const AssetStore& store, std::string_view address,
                                                 std::string_view window_origin, std::ostream& diagnostics) {
  static const std::string base = local_base_address();
  auto path = request_path(address, base);
  if (path.ends_with('/')) path.remove_suffix(1);

  const std::string decoded = to_utf8_text(percent_decode(path));
  // The decoded path begins with "/", which is not part of the name.
  const std::string name = decoded.empty() ? std::string(kIndexName) : decoded.substr(1);

  auto found = look_up(store, name, diagnostics);
  if (!found) return std::nullopt;
  if (found->key.ends_with(".html")) found->bytes = to_utf8_text(std::move(found->bytes));

  LocalResponse response;
  response.status = 200;
  response.headers.reserve(2);
  response.headers.emplace_back("Content-Type", resolve_content_type(found->bytes, name));
  response.headers.emplace_back("Access-Control-Allow-Origin", window_origin);
  response.body = std::move(found->bytes);
  return response;
}

std::optional<LocalResponse> serve_local_request(std::string_view address, std::string_view window_origin,
                                                 std::ostream& diagnostics) {
  return serve_local_request(compiled_asset_store(), address, window_origin, diagnostics);
}

}  // namespace vidloom
