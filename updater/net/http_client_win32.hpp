// The HTTP client on Windows, on WinHTTP: HTTP and HTTPS only, every request
// with "Connection: close" and decoded gzip and deflate bodies (where the
// system decodes them: Windows 8.1 and later), the given User-Agent, server
// certificates checked by the system, the user's proxy settings, redirects
// followed (never from https to anything else), and the bounds of
// `HttpTimeouts`.
//
//   auto http = std::make_shared<WinHttpClient>(user_agent_for("Vidloom", version));
#pragma once

#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include <memory>
#include <string>

#include "updater/net/http_client.hpp"

namespace vidloom::win32 {

struct InternetHandleDeleter {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleDeleter>;

class WinHttpClient final : public HttpClient {
 public:
  // A User-Agent header among a request's own headers replaces this one.
  explicit WinHttpClient(std::string user_agent, HttpTimeouts timeouts = {});

  [[nodiscard]] std::expected<std::unique_ptr<HttpResponse>, HttpFailure> get(
      const Url& url, std::span<const HttpHeader> headers) override;

 private:
  InternetHandle m_session;
  HttpTimeouts m_timeouts;
  // Why there is no session, when there is none.
  std::string m_session_error;
};

}  // namespace vidloom::win32
