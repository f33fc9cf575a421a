/*
 * Supplies the platform-independent parts of the HTTP interface: wording for expired bounds,
 * checks and lookups on headers, and a loop that drains a response body. The functions keep no
 * state between calls. Failures come back as values, with text meant for a message. Letter case is
 * handled for ASCII only, so results do not depend on the locale.
 */
#include "updater/net/http_client.hpp"

#include <algorithm>

namespace vidloom {
namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "60 seconds", "1 second", "1500 milliseconds".
std::string duration_text(std::chrono::milliseconds bound) {
  const auto count = bound.count();
  // Whole seconds are shown as seconds, the rest stays in milliseconds: 60000 gives "60 seconds",
  // 1500 gives "1500 milliseconds", and 0 gives "0 seconds".
  if (count % 1000 != 0) return std::to_string(count) + (count == 1 ? " millisecond" : " milliseconds");
  return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
}

}  // namespace

std::string connect_timeout_text(std::chrono::milliseconds bound) {
  return "no connection to the server within " + duration_text(bound);
}

std::string response_timeout_text(std::chrono::milliseconds bound) {
  return "the server sent no complete response headers within " + duration_text(bound);
}

std::string stall_timeout_text(std::chrono::milliseconds bound) {
  return "the server sent nothing for " + duration_text(bound);
}

std::optional<std::string> header_problem(const HttpHeader& header) {
  if (header.name.empty() || !std::ranges::all_of(header.name, is_token_char)) {
    return "invalid HTTP header name `" + header.name + "`";
  }
  const bool bad_value = std::ranges::any_of(header.value, [](char c) {
    // Where `char` is signed, a byte such as 0xC3 would be negative and count as a control
    // character; the cast lets UTF-8 bytes pass. CR and LF are refused, so a value cannot begin
    // another header line.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
  if (bad_value) return "invalid HTTP header value for `" + header.name + "`";
  return std::nullopt;
}

// The view points into `headers` and is valid only while that storage is unchanged. A header with
// an empty value yields an empty view, not `nullopt`.
std::optional<std::string_view> find_header(std::span<const HttpHeader> headers, std::string_view name) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& header : headers) {
    if (std::ranges::equal(header.name, name, {}, lower, lower)) return header.value;
  }
  return std::nullopt;
}

std::string user_agent_for(std::string_view product_name, const Version& version) {
  std::string agent;
  for (const char c : product_name) agent += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return agent + "/" + version.to_string();
}

// `chunk_size` must be above 0, since a count of 0 is taken as the end of the body. On failure the
// bytes read so far are dropped.
std::expected<std::string, std::string> read_whole_body(HttpResponse& response, std::size_t chunk_size,
                                                        std::size_t max_size) {
  std::string body;
  std::vector<char> chunk(chunk_size);
  while (true) {
    auto count = response.read(chunk);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return body;
    // `body` never exceeds `max_size`, so the subtraction cannot wrap, while adding the sizes
    // could overflow. With a limit of 10 and 8 bytes held, 2 more fit and 3 fail.
    if (*count > max_size - body.size()) {
      return std::unexpected("the body is larger than " + std::to_string(max_size) + " bytes");
    }
    body.append(chunk.data(), *count);
  }
}

}  // namespace vidloom
