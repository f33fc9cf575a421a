// Needs winhttp. One session for the client; each request has its own
// connection and request handles, so requests may run on several threads.
#include "updater/net/http_client_win32.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>

#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

// WinHTTP's own codes (12001 and up) have their texts in winhttp.dll.
std::string winhttp_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer != nullptr ? buffer : L"", length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.remove_suffix(1);
  std::string message = to_utf8(text).value_or(std::string());
  if (buffer != nullptr) LocalFree(buffer);
  if (message.empty()) return system_error_text(code);
  return message + " (error " + std::to_string(code) + ")";
}

HttpFailure no_response(const char* step) {
  return {HttpFailureKind::no_response, std::string(step) + ": " + winhttp_error_text(GetLastError())};
}

// WinHTTP's own code for a bound that ran out, or the socket's, which Wine's
// WinHTTP passes on.
bool is_timeout(DWORD error) {
  return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT;
}

// A step that may run out of one of the bounds says which.
HttpFailure no_response(const char* step, const std::string& timed_out) {
  if (is_timeout(GetLastError())) return {HttpFailureKind::no_response, timed_out};
  return no_response(step);
}

DWORD milliseconds_of(std::chrono::milliseconds bound) {
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(bound.count(), 1, INT_MAX));
}

// A Location that names another scheme than https (relative ones keep it).
bool leaves_https(std::string_view location) {
  const auto colon = location.find(':');
  const auto delimiter = location.find_first_of("/?#");
  if (colon == std::string_view::npos || (delimiter != std::string_view::npos && delimiter < colon)) return false;
  std::string scheme(location.substr(0, colon));
  for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return scheme != "https";
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Header fields are bytes; WinHTTP widens each to one unit.
std::string narrow(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (wchar_t unit : text) bytes.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
  return bytes;
}

std::vector<HttpHeader> parse_raw_headers(std::string_view raw) {
  std::vector<HttpHeader> headers;
  bool status_line = true;
  while (!raw.empty()) {
    const std::size_t end = raw.find('\n');
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
    line = trim(line);
    if (status_line) {
      status_line = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return headers;
}

// The body length a response announces for its bytes as they arrive: none
// when it names none, or when its body is encoded, since the length is then
// that of the encoded body.
std::optional<std::uint64_t> announced_length(const std::vector<HttpHeader>& headers) {
  if (find_header(headers, "Content-Encoding")) return std::nullopt;
  const auto length = find_header(headers, "Content-Length");
  if (!length || length->empty() || length->size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *length) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

class WinHttpResponse final : public HttpResponse {
 public:
  WinHttpResponse(InternetHandle connection, InternetHandle request, int status, std::vector<HttpHeader> headers,
                  std::chrono::milliseconds stall)
      : m_stall(stall),
        m_connection(std::move(connection)),
        m_request(std::move(request)),
        m_status(status),
        m_headers(std::move(headers)),
        m_announced(announced_length(m_headers)) {}

  ~WinHttpResponse() override {
    // The request goes before the connection it runs on.
    m_request.reset();
    m_connection.reset();
  }

  int status() const override { return m_status; }
  const std::vector<HttpHeader>& headers() const override { return m_headers; }

  std::expected<std::size_t, std::string> read(std::span<char> into) override {
    if (into.empty()) return 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), INT_MAX));
    DWORD received = 0;
    if (!WinHttpReadData(m_request.get(), into.data(), wanted, &received)) {
      const DWORD error = GetLastError();
      if (is_timeout(error)) return std::unexpected(stall_timeout_text(m_stall));
      return std::unexpected("the response body broke off: " + winhttp_error_text(error));
    }
    m_received += received;
    // WinHTTP may end a body early without an error when the server hangs up.
    if (received == 0 && m_announced && m_received < *m_announced) {
      return std::unexpected("the response body ended after " + std::to_string(m_received) + " of " +
                             std::to_string(*m_announced) + " bytes");
    }
    return received;
  }

 private:
  std::chrono::milliseconds m_stall;
  InternetHandle m_connection;
  InternetHandle m_request;
  int m_status;
  std::vector<HttpHeader> m_headers;
  std::optional<std::uint64_t> m_announced;
  std::uint64_t m_received = 0;
};

}  // namespace

WinHttpClient::WinHttpClient(std::string user_agent, HttpTimeouts timeouts) : m_timeouts(timeouts) {
  const std::wstring agent = to_utf16(user_agent).value_or(L"");
  // The user's proxy settings, automatic configuration included (Windows 8.1
  // and later); before that, the proxy configured for WinHTTP.
  m_session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  if (!m_session) {
    m_session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!m_session) {
    m_session_error = "cannot open a WinHTTP session: " + winhttp_error_text(GetLastError());
    return;
  }
  // Name resolution is bounded with the connection; the receive bound holds
  // for each wait for body bytes, and the headers have one of their own.
  WinHttpSetTimeouts(m_session.get(), 0, static_cast<int>(milliseconds_of(m_timeouts.connect)),
                     static_cast<int>(milliseconds_of(m_timeouts.response)),
                     static_cast<int>(milliseconds_of(m_timeouts.stall)));
  DWORD response_bound = milliseconds_of(m_timeouts.response);
  WinHttpSetOption(m_session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_bound, sizeof response_bound);
  // WinHTTP's default, said here: a redirect from https to http comes back
  // as the redirect itself, which `get` refuses.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(m_session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
  WinHttpSetOption(m_session.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
}

std::expected<std::unique_ptr<HttpResponse>, HttpFailure> WinHttpClient::get(const Url& url,
                                                                             std::span<const HttpHeader> headers) {
  const bool secure = url.scheme() == "https";
  if (!secure && url.scheme() != "http") {
    return std::unexpected(
        HttpFailure{HttpFailureKind::invalid_address, "unsupported URL scheme `" + std::string(url.scheme()) + "`"});
  }
  std::wstring extra_headers = L"Connection: close\r\n";
  for (const auto& header : headers) {
    if (auto problem = header_problem(header)) {
      return std::unexpected(HttpFailure{HttpFailureKind::invalid_header, *problem});
    }
    auto line = to_utf16(header.name + ": " + header.value + "\r\n");
    if (!line)
      return std::unexpected(
          HttpFailure{HttpFailureKind::invalid_header, "header `" + header.name + "` " + line.error()});
    extra_headers += *line;
  }
  if (!m_session) return std::unexpected(HttpFailure{HttpFailureKind::no_response, m_session_error});

  std::string_view host = url.host();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto wide_host = to_utf16(host);
  std::string target(url.path());
  if (auto query = url.query()) target += "?" + std::string(*query);
  auto wide_target = to_utf16(target);
  if (!wide_host || !wide_target) return std::unexpected(HttpFailure{HttpFailureKind::invalid_address, "bad URL text"});
  const INTERNET_PORT port = url.port().value_or(secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);

  InternetHandle connection(WinHttpConnect(m_session.get(), wide_host->c_str(), port, 0));
  if (!connection) return std::unexpected(no_response("cannot connect"));
  // The address is already serialised and escaped; WinHTTP sends it as it stands.
  const DWORD flags =
      (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", wide_target->c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return std::unexpected(no_response("cannot open the request"));
  if (!WinHttpAddRequestHeaders(request.get(), extra_headers.c_str(), static_cast<DWORD>(extra_headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return std::unexpected(no_response("cannot add the request headers"));
  }
  const auto started = std::chrono::steady_clock::now();
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return std::unexpected(no_response("cannot send the request", connect_timeout_text(m_timeouts.connect)));
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::unexpected(no_response("no response", response_timeout_text(m_timeouts.response)));
  }
  // Some WinHTTPs (Wine's) end a header section that ran out of time as if
  // it were complete: headers that came that late did not come in time.
  if (std::chrono::steady_clock::now() - started >= m_timeouts.response) {
    return std::unexpected(HttpFailure{HttpFailureKind::no_response, response_timeout_text(m_timeouts.response)});
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(no_response("no status code"));
  }
  DWORD bytes = 0;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(bytes / sizeof(wchar_t), L'\0');
  if (bytes == 0 || !WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                         raw.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(no_response("no response headers"));
  }
  raw.resize(bytes / sizeof(wchar_t));
  auto response_headers = parse_raw_headers(narrow(raw));
  // A redirect the policy did not follow, since it would leave https.
  if (secure && status >= 300 && status <= 399) {
    if (const auto location = find_header(response_headers, "Location"); location && leaves_https(*location)) {
      return std::unexpected(HttpFailure{HttpFailureKind::no_response, std::string(kInsecureRedirectText)});
    }
  }
  return std::make_unique<WinHttpResponse>(std::move(connection), std::move(request), static_cast<int>(status),
                                           std::move(response_headers), m_timeouts.stall);
}

}  // namespace vidloom::win32

namespace vidloom {

std::shared_ptr<HttpClient> system_http_client(std::string user_agent, HttpTimeouts timeouts) {
  return std::make_shared<win32::WinHttpClient>(std::move(user_agent), timeouts);
}

}  // namespace vidloom
