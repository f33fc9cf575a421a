#include "content/local_request.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/percent_decoding.hpp"
#include "base/utf8.hpp"
#include "content/local_origin.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kIndexName = "index.html";
constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

// Appends the bytes read as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
template <typename Text>
void append_utf8_text(std::span<const std::uint8_t> bytes, Text& text) {
  std::size_t at = 0;
  std::size_t maximal = 0;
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
}

// Well-formed text, the usual case, is given back without a copy.
std::vector<std::uint8_t> to_utf8_text(std::vector<std::uint8_t> bytes) {
  if (valid_utf8_prefix(bytes) == bytes.size()) return bytes;
  std::vector<std::uint8_t> text;
  text.reserve(bytes.size() + 8);
  append_utf8_text(bytes, text);
  return text;
}

// The request path percent-decoded and read as UTF-8. A path with nothing to
// decode is its own result and needs no copy; otherwise `storage` holds it.
std::string_view decode_path(std::string_view path, std::string& storage) {
  if (path.find('%') == std::string_view::npos && valid_utf8_prefix(as_utf8_bytes(path)) == path.size()) return path;
  const std::string decoded = percent_decode(path);
  storage.clear();
  append_utf8_text(as_utf8_bytes(decoded), storage);
  return storage;
}

// Whether the key rule would give the text back unchanged.
bool is_key(std::string_view text) {
  if (text == "/") return true;
  if (!text.starts_with('/')) return false;
  std::size_t start = 1;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '\\') ++end;
    if (end < text.size() && text[end] == '\\') return false;
    const auto component = text.substr(start, end - start);
    if (component.empty() || component == ".") return false;
    start = end + 1;
  }
  return true;
}

// The request path: what follows the base address, or nothing for an address
// outside it. The base must end there, so "vidloom://localhostx/" is outside.
std::string_view request_path(std::string_view address, std::string_view base) {
  const auto end = std::ranges::find_if(address, [](char c) { return c == '?' || c == '#'; });
  address = address.substr(0, static_cast<std::size_t>(end - address.begin()));
  if (!address.starts_with(base)) return {};
  const auto rest = address.substr(base.size());
  if (!rest.empty() && rest.front() != '/') return {};
  return rest;
}

struct FoundAsset {
  bool is_html = false;
  std::vector<std::uint8_t> bytes;
};

std::optional<FoundAsset> read_as(const AssetStore& store, std::string_view key) {
  if (auto bytes = read_asset(store, key)) return FoundAsset{key.ends_with(".html"), std::move(*bytes)};
  return std::nullopt;
}

// `first_key` is the name's key, worked out by the caller without a copy where it can.
std::optional<FoundAsset> look_up(const AssetStore& store, std::string_view name, std::string_view first_key,
                                  std::ostream& diagnostics) {
  if (auto found = read_as(store, first_key)) return found;
  const std::string shown = loggable_text(name);
  diagnostics << "Asset `" << shown << "` not found; fallback to " << shown << ".html\n";
  if (auto found = read_as(store, asset_key(std::string(name).append(".html")))) return found;
  if (auto found = read_as(store, asset_key(std::string(name).append("/index.html")))) return found;
  return read_as(store, asset_key(kIndexName));
}

}  // namespace

std::optional<LocalResponse> serve_local_request(const AssetStore& store, std::string_view address,
                                                 std::string_view window_origin, std::ostream& diagnostics) {
  static const std::string base = local_base_address();
  auto path = request_path(address, base);
  if (path.ends_with('/')) path.remove_suffix(1);

  std::string storage;
  const std::string_view decoded = decode_path(path, storage);
  // The decoded path begins with "/", which is not part of the name; its key is
  // the name's key, and usually the decoded path itself.
  std::string_view name = kIndexName;
  std::string computed_key;
  std::string_view first_key = "/index.html";
  if (!decoded.empty()) {
    name = decoded.substr(1);
    if (is_key(decoded)) {
      first_key = decoded;
    } else {
      computed_key = asset_key(name);
      first_key = computed_key;
    }
  }

  auto found = look_up(store, name, first_key, diagnostics);
  if (!found) return std::nullopt;
  if (found->is_html) found->bytes = to_utf8_text(std::move(found->bytes));

  LocalResponse response;
  response.status = 200;
  response.headers.reserve(2);
  response.headers.emplace_back("Content-Type", resolve_content_type(found->bytes, name));
  response.headers.emplace_back("Access-Control-Allow-Origin", window_origin);
  response.body = std::move(found->bytes);
  return response;
}

std::string loggable_text(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto bytes = as_utf8_bytes(text);
  std::string out;
  const auto escape = [&out, &kHex](std::uint8_t byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  };
  for (std::size_t at = 0; at < bytes.size();) {
    if (out.size() >= kLoggedTextLength) {
      out += "...";
      break;
    }
    std::size_t maximal = 0;
    const std::size_t length = utf8_sequence(bytes, at, maximal);
    const std::uint8_t byte = bytes[at];
    if (length == 0) {
      // Ill-formed bytes are shown as what they are, one at a time.
      escape(byte);
      ++at;
    } else if (length == 1 && (byte < 0x20 || byte == 0x7f || byte == '\\')) {
      escape(byte);
      ++at;
    } else if (length == 2 && byte == 0xc2 && bytes[at + 1] <= 0x9f) {
      // The C1 controls, U+0080 to U+009F.
      escape(byte);
      escape(bytes[at + 1]);
      at += 2;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace vidloom
