// Feeds arbitrary bytes to the minisign readers and the strict Base64
// decoder, and to the package check that combines them. An input is read as
// up to three parts split at NUL bytes, the way the program meets them: the
// public key file's text, the signature file's text and the package:
//
//   untrusted comment: ...\nRWQ...\n \0 untrusted comment: ...\nRUQ...\n... \0 package bytes
//
// Each part also goes to every reader whole, so the seeds' files alone reach
// the rules too.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.hpp"
#include "updater/signature/minisign.hpp"
#include "updater/signature/update_verify.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (left > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (left > 2) group |= bytes[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// Strict decoding accepts exactly one text for each byte string: the one the
// encoder writes.
void check_base64(std::string_view text) {
  auto bytes = vidloom::base64_decode(text);
  if (!bytes) {
    require(!bytes.error().empty());
    return;
  }
  require(base64_encode(*bytes) == text);
}

// The line after the first one, without its line end.
std::string_view second_line(std::string_view text) {
  const auto first_end = text.find('\n');
  require(first_end != std::string_view::npos);
  std::string_view rest = text.substr(first_end + 1);
  rest = rest.substr(0, rest.find('\n'));
  if (rest.ends_with('\r')) rest.remove_suffix(1);
  return rest;
}

void check_public_key(std::string_view text) {
  auto key = vidloom::read_minisign_public_key(text);
  if (!key) {
    require(!vidloom::minisign_error_text(key.error()).empty());
    return;
  }
  require(text.starts_with("untrusted comment: "));
  std::vector<std::uint8_t> expected{'E', 'd'};
  expected.insert(expected.end(), key->key_id.begin(), key->key_id.end());
  expected.insert(expected.end(), key->key.begin(), key->key.end());
  require(second_line(text) == base64_encode(expected));
}

void check_signature(std::string_view text) {
  auto signature = vidloom::read_minisign_signature(text);
  if (!signature) {
    require(!vidloom::minisign_error_text(signature.error()).empty());
    return;
  }
  require(text.starts_with("untrusted comment: "));
  require(signature->trusted_comment.find('\n') == std::string::npos);
  const std::uint8_t algorithm = signature->hashing == vidloom::MinisignHashing::prehashed ? 'D' : 'd';
  std::vector<std::uint8_t> expected{'E', algorithm};
  expected.insert(expected.end(), signature->key_id.begin(), signature->key_id.end());
  expected.insert(expected.end(), signature->signature.begin(), signature->signature.end());
  require(second_line(text) == base64_encode(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::array<std::string_view, 3> parts{};
  std::string_view rest = input;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto end = i + 1 < parts.size() ? rest.find('\0') : std::string_view::npos;
    parts[i] = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }

  for (const auto part : parts) {
    check_base64(part);
    check_public_key(part);
    check_signature(part);
  }

  // The program is handed both files as Base64 text of their contents.
  const auto key_text = base64_encode({reinterpret_cast<const std::uint8_t*>(parts[0].data()), parts[0].size()});
  const auto signature_text = base64_encode({reinterpret_cast<const std::uint8_t*>(parts[1].data()), parts[1].size()});
  const std::span<const std::uint8_t> package(reinterpret_cast<const std::uint8_t*>(parts[2].data()), parts[2].size());
  if (auto verified = vidloom::verify_update(package, signature_text, key_text); !verified) {
    require(!verified.error().message().empty());
  }
  // The Base64 wrapping itself may be damaged.
  (void)vidloom::verify_update(package, parts[1], parts[0]);
  return 0;
}
