// The HTTP client the program uses, on libcurl: HTTP and HTTPS only, every
// request with "Connection: close", "Accept-Encoding: gzip, deflate" (bodies
// come out decoded), the given User-Agent, server certificates checked
// against the system's store, redirects followed, and no time limit.
//
//   auto http = std::make_shared<CurlHttpClient>(user_agent_for("Vidloom", version));
#pragma once

#include <string>
#include <string_view>

#include "updater/net/http_client.hpp"
#include "updater/release/version.hpp"

namespace vidloom {

class CurlHttpClient final : public HttpClient {
 public:
  // A User-Agent header among a request's own headers replaces this one.
  explicit CurlHttpClient(std::string user_agent);

  [[nodiscard]] std::expected<std::unique_ptr<HttpResponse>, HttpFailure> get(
      const Url& url, std::span<const HttpHeader> headers) override;

 private:
  std::string m_user_agent;
};

}  // namespace vidloom
