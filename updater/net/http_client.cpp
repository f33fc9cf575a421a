#include "updater/net/http_client.hpp"

#include <algorithm>

namespace vidloom {
namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> header_problem(const HttpHeader& header) {
  if (header.name.empty() || !std::ranges::all_of(header.name, is_token_char)) {
    return "invalid HTTP header name `" + header.name + "`";
  }
  const bool bad_value = std::ranges::any_of(header.value, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
  if (bad_value) return "invalid HTTP header value for `" + header.name + "`";
  return std::nullopt;
}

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

std::expected<std::string, std::string> read_whole_body(HttpResponse& response, std::size_t chunk_size,
                                                        std::size_t max_size) {
  std::string body;
  std::vector<char> chunk(chunk_size);
  while (true) {
    auto count = response.read(chunk);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return body;
    if (*count > max_size - body.size()) {
      return std::unexpected("the body is larger than " + std::to_string(max_size) + " bytes");
    }
    body.append(chunk.data(), *count);
  }
}

}  // namespace vidloom
