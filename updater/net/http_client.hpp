// The HTTP seam of the updater: a GET request with headers that yields the
// status and headers at once and the body as a stream read on demand, so a
// caller can look at the status and drop the body unread.
//
//   auto response = http.get(url, {{"Accept", "application/json"}});
//   if (response && (*response)->status() == 200) auto body = read_whole_body(**response);
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "updater/release/version.hpp"

namespace vidloom {

struct HttpHeader {
  std::string name;
  std::string value;

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

enum class HttpFailureKind : std::uint8_t {
  // The client refuses the request before sending it: a scheme it does not
  // speak, a header name or value that cannot be sent.
  invalid_address,
  invalid_header,
  // The client itself cannot work here (its library could not be loaded).
  client_unavailable,
  // Nothing usable came back: connection, TLS or protocol failure.
  no_response,
};

struct HttpFailure {
  HttpFailureKind kind;
  std::string message;
};

class HttpResponse {
 public:
  virtual ~HttpResponse() = default;

  // The final response's status code, after any redirects were followed.
  [[nodiscard]] virtual int status() const = 0;
  // The final response's headers, in the order received.
  [[nodiscard]] virtual const std::vector<HttpHeader>& headers() const = 0;
  // Fills the front of `into` with the next bytes of the (decoded) body and
  // returns how many; 0 means the body has ended. Fails when the transfer
  // breaks off.
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read(std::span<char> into) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends a GET request and returns once the status and headers are known.
  // Safe to call from several threads at once.
  [[nodiscard]] virtual std::expected<std::unique_ptr<HttpResponse>, HttpFailure> get(
      const Url& url, std::span<const HttpHeader> headers) = 0;
};

// The HTTP client of the system the program runs on (libcurl on Linux,
// WinHTTP on Windows), defined in that client's file.
[[nodiscard]] std::shared_ptr<HttpClient> system_http_client(std::string user_agent);

// "vidloom/1.2.2": the product name in lower case and its version, the
// User-Agent of every request the client sends unless the request names another.
[[nodiscard]] std::string user_agent_for(std::string_view product_name, const Version& version);

// Why a request header cannot be sent (a name that is not an HTTP token, a
// value with control characters), or nothing when it can. Every client
// refuses such a header before it sends anything.
[[nodiscard]] std::optional<std::string> header_problem(const HttpHeader& header);

// The value of the first header with this name, compared without case.
[[nodiscard]] std::optional<std::string_view> find_header(std::span<const HttpHeader> headers, std::string_view name);

// Reads the body to its end in chunks of `chunk_size` bytes. A body longer
// than `max_size` bytes (after decoding) fails as soon as it passes it.
[[nodiscard]] std::expected<std::string, std::string> read_whole_body(
    HttpResponse& response, std::size_t chunk_size = 16384,
    std::size_t max_size = std::numeric_limits<std::size_t>::max());

}  // namespace vidloom
