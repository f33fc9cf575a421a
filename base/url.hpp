// Absolute URLs, parsed and serialised the way the WHATWG URL Standard does
// for the forms the program needs: the special schemes (http, https, ws,
// wss, ftp, file) and any other scheme written "scheme://host...". Paths are
// percent-encoded with the path set, so a template written with braces
// serialises them as %7B and %7D; queries and fragments use their own sets.
//
//   auto url = Url::parse("HTTPS://Example.com:443/a/../{x}?q=1");
//   url->href();    // "https://example.com/%7Bx%7D?q=1"
//   url->origin();  // "https://example.com"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vidloom {

class Url {
 public:
  // Fails on relative references, on URLs without an authority other than
  // file URLs ("mailto:x"), on bad ports, hosts and IP addresses.
  [[nodiscard]] static std::expected<Url, std::string> parse(std::string_view text);

  [[nodiscard]] const std::string& href() const { return m_href; }
  [[nodiscard]] std::string_view scheme() const { return m_scheme; }
  // Serialised host: lower case for special schemes, IPv6 in brackets.
  [[nodiscard]] std::string_view host() const { return m_host; }
  // Absent when the URL names none or names the scheme's default port.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return m_port; }
  // Serialised; begins with '/' except for an empty path of a non-special scheme.
  [[nodiscard]] std::string_view path() const { return m_path; }
  [[nodiscard]] std::optional<std::string_view> query() const;
  [[nodiscard]] std::optional<std::string_view> fragment() const;
  // scheme://host[:port]
  [[nodiscard]] std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

 private:
  std::string m_href;
  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  std::string m_host;
  std::optional<std::uint16_t> m_port;
  std::string m_path;
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
};

}  // namespace vidloom
