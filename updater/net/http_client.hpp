// The HTTP seam of the updater: a GET request with headers that yields the
// status and headers at once and the body as a stream read on demand, so a
// caller can look at the status and drop the body unread.
//
//   auto response = http.get(url, {{"Accept", "application/json"}});
//   if (response && (*response)->status() == 200) auto body = read_whole_body(**response);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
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

// How long a request may wait for the server. The body as a whole has no
// bound: a large package on a slow line takes what it takes, as long as bytes
// keep coming.
struct HttpTimeouts {
  // Until the connection stands, TLS handshake included.
  std::chrono::milliseconds connect{30'000};
  // From the start of the request until the final status and headers are in,
  // redirects included.
  std::chrono::milliseconds response{60'000};
  // Without a single byte while the caller waits for the body.
  std::chrono::milliseconds stall{60'000};

  friend bool operator==(const HttpTimeouts&, const HttpTimeouts&) = default;
};

// What a request that ran out of one of its bounds fails with.
[[nodiscard]] std::string connect_timeout_text(std::chrono::milliseconds bound);
[[nodiscard]] std::string response_timeout_text(std::chrono::milliseconds bound);
[[nodiscard]] std::string stall_timeout_text(std::chrono::milliseconds bound);
// A redirect from an https address to one that is not https is not followed.
inline constexpr std::string_view kInsecureRedirectText =
    "the server redirected the https request to an address that is not https";

// What a read that was told to stop fails with.
inline constexpr std::string_view kRequestStoppedText = "the transfer was stopped";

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
  // As `read`, but gives up with kRequestStoppedText once `stop` is
  // requested. A client that cannot give up inside a read looks before it.
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read_unless_stopped(std::span<char> into,
                                                                                    const std::stop_token& stop) {
    if (stop.stop_requested()) return std::unexpected(std::string(kRequestStoppedText));
    return read(into);
  }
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
[[nodiscard]] std::shared_ptr<HttpClient> system_http_client(std::string user_agent, HttpTimeouts timeouts = {});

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
