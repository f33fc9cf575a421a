// libcurl: the easy interface driven through a multi handle on the calling
// thread, so the body can be read piece by piece after the status is known.
#include "updater/net/http_client_linux.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/quoted_excerpt.hpp"
#include "updater/net/curl_library.hpp"

namespace vidloom {
namespace {

// Beyond this many unread body bytes the transfer is paused until the
// reader catches up, so a large body is never held twice.
constexpr std::size_t kPauseThreshold = 64 * 1024;
// The longest one wait for the socket lasts, so that a bound or a stop
// request is noticed soon after it comes.
constexpr std::chrono::milliseconds kLongestPoll{200};

using Clock = std::chrono::steady_clock;

// The loaded library; only called once `get` has loaded it.
const CurlLibrary& curl() {
  return *load_curl_library().value();
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl().multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

class CurlResponse final : public HttpResponse {
 public:
  CurlResponse() : m_easy(curl().easy_init()), m_multi(curl().multi_init()) {}

  ~CurlResponse() override {
    if (m_added) curl().multi_remove_handle(m_multi.get(), m_easy.get());
  }

  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;

  [[nodiscard]] std::expected<void, HttpFailure> start(const std::string& url, bool secure, HeaderList headers,
                                                       const std::string& user_agent, const HttpTimeouts& timeouts,
                                                       const std::string& trusted_certificates) {
    if (!m_easy || !m_multi) return std::unexpected(HttpFailure{HttpFailureKind::no_response, "out of memory"});
    m_timeouts = timeouts;
    m_secure = secure;
    m_request_headers = std::move(headers);
    CURL* easy = m_easy.get();
    m_error_buffer[0] = '\0';
    curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error_buffer);
    curl().easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that started on https stays there.
    curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl().easy_setopt(easy, CURLOPT_HTTPHEADER, m_request_headers.get());
    curl().easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trusted_certificates.empty()) curl().easy_setopt(easy, CURLOPT_CAINFO, trusted_certificates.c_str());
    curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // Worker threads must not get signals from name resolution.
    curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A proxy's answer to CONNECT is not the response; its blank line must
    // not count as the end of the response's headers.
    curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
    curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
    curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (curl().multi_add_handle(m_multi.get(), easy) != CURLM_OK) {
      return std::unexpected(HttpFailure{HttpFailureKind::no_response, "could not start the request"});
    }
    m_added = true;

    const auto deadline = Clock::now() + timeouts.response;
    while (!m_final_headers_ended && !m_done) {
      if (Clock::now() >= deadline) {
        return std::unexpected(HttpFailure{HttpFailureKind::no_response, response_timeout_text(timeouts.response)});
      }
      if (auto stepped = step(deadline); !stepped)
        return std::unexpected(HttpFailure{HttpFailureKind::no_response, stepped.error()});
    }
    // A transfer that ended before its header section did (a connection cut
    // inside the headers, headers past libcurl's limit) gave no response,
    // whatever status line it began with.
    if (!m_final_headers_ended) {
      return std::unexpected(HttpFailure{HttpFailureKind::no_response, transfer_error()});
    }
    return {};
  }

  [[nodiscard]] int status() const override { return m_status; }
  [[nodiscard]] const std::vector<HttpHeader>& headers() const override { return m_headers; }

  [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<char> into) override {
    return read_unless_stopped(into, std::stop_token());
  }

  [[nodiscard]] std::expected<std::size_t, std::string> read_unless_stopped(std::span<char> into,
                                                                            const std::stop_token& stop) override {
    if (stop.stop_requested()) return std::unexpected(std::string(kRequestStoppedText));
    if (m_read_at < m_body.size()) {
      const auto count = std::min(into.size(), m_body.size() - m_read_at);
      std::memcpy(into.data(), m_body.data() + m_read_at, count);
      m_read_at += count;
      if (m_read_at == m_body.size()) {
        m_body.clear();
        m_read_at = 0;
      }
      return count;
    }
    // Nothing is waiting: libcurl writes the next bytes straight into `into`.
    m_target = into;
    m_target_filled = 0;
    // The time without a byte counts from the last byte or from now,
    // whichever is later: while nobody read, the transfer was paused.
    m_last_byte = Clock::now();
    std::expected<void, std::string> stepped;
    while (m_target_filled == 0 && !m_done && stepped) {
      if (m_paused) {
        m_paused = false;
        curl().easy_pause(m_easy.get(), CURLPAUSE_CONT);
      } else if (stop.stop_requested()) {
        stepped = std::unexpected(std::string(kRequestStoppedText));
      } else if (Clock::now() >= m_last_byte + m_timeouts.stall) {
        stepped = std::unexpected(stall_timeout_text(m_timeouts.stall));
      } else {
        stepped = step(m_last_byte + m_timeouts.stall);
      }
    }
    m_target = {};
    if (m_target_filled > 0) return m_target_filled;
    if (!stepped) return std::unexpected(stepped.error());
    if (m_result != CURLE_OK) return std::unexpected(transfer_error());
    return 0;
  }

 private:
  // Lets libcurl make progress once, waiting for the socket when it has
  // nothing to do, but not past `until`.
  [[nodiscard]] std::expected<void, std::string> step(Clock::time_point until) {
    m_progressed = false;
    int running = 0;
    if (const auto code = curl().multi_perform(m_multi.get(), &running); code != CURLM_OK) {
      return std::unexpected(std::string(curl().multi_strerror(code)));
    }
    int queued = 0;
    while (CURLMsg* message = curl().multi_info_read(m_multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy.get()) {
        m_done = true;
        m_result = message->data.result;
      }
    }
    if (m_done || m_progressed || m_paused) return {};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const auto wait = std::clamp(left, std::chrono::milliseconds{1}, kLongestPoll);
    if (const auto code = curl().multi_poll(m_multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
        code != CURLM_OK) {
      return std::unexpected(std::string(curl().multi_strerror(code)));
    }
    return {};
  }

  [[nodiscard]] std::string transfer_error() const {
    // No other limit of libcurl's own is set than the one to connect.
    if (m_result == CURLE_OPERATION_TIMEDOUT) return connect_timeout_text(m_timeouts.connect);
    // Both schemes are allowed at the start, so only a redirect can lead
    // to a refused one.
    if (m_result == CURLE_UNSUPPORTED_PROTOCOL && m_secure) return std::string(kInsecureRedirectText);
    if (m_error_buffer[0] != '\0') return m_error_buffer;
    return curl().easy_strerror(m_result);
  }

  // No exception may leave a libcurl callback; running out of memory ends
  // the transfer with an error instead.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) noexcept {
    auto* self = static_cast<CurlResponse*>(self_pointer);
    const std::string_view line(data, size * count);
    self->m_last_byte = Clock::now();
    try {
      if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain, and each interim 1xx one, starts over.
        self->m_headers.clear();
        self->m_final_headers_ended = false;
        self->m_line_status = status_of(line);
      } else if (line == "\r\n" || line == "\n") {
        self->end_of_header_section();
      } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        self->m_headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
      }
    } catch (...) {
      return 0;
    }
    return size * count;
  }

  // The blank line after a response's headers. Unless libcurl goes on to
  // another response (after an interim 1xx, or to follow a redirect), the
  // status and headers are final and the caller may have them before any
  // of the body arrives.
  void end_of_header_section() {
    const long status = m_line_status;
    if (status >= 100 && status <= 199) return;
    if (is_followed_redirect(status) && find_header(m_headers, "Location")) return;
    m_status = static_cast<int>(status);
    m_final_headers_ended = true;
    m_progressed = true;
  }

  // The code of a status line such as "HTTP/1.1 404 Not Found", 0 if none.
  static long status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    for (const char c : line.substr(space + 1)) {
      if (c < '0' || c > '9' || status > 99999) break;
      status = status * 10 + (c - '0');
    }
    return status;
  }

  // The codes libcurl follows with CURLOPT_FOLLOWLOCATION.
  static bool is_followed_redirect(long status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) noexcept {
    auto* self = static_cast<CurlResponse*>(self_pointer);
    const std::size_t total = size * count;
    if (self->m_target.empty() && self->m_body.size() - self->m_read_at >= kPauseThreshold) {
      self->m_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t direct = std::min(total, self->m_target.size());
    if (direct > 0) {
      std::memcpy(self->m_target.data(), data, direct);
      self->m_target = self->m_target.subspan(direct);
      self->m_target_filled += direct;
    }
    try {
      self->m_body.append(data + direct, total - direct);
    } catch (...) {
      return 0;
    }
    self->m_progressed = true;
    self->m_last_byte = Clock::now();
    return total;
  }

  EasyHandle m_easy;
  MultiHandle m_multi;
  HeaderList m_request_headers;
  bool m_added = false;
  char m_error_buffer[CURL_ERROR_SIZE] = {};
  int m_status = 0;
  long m_line_status = 0;
  std::vector<HttpHeader> m_headers;
  std::string m_body;
  std::size_t m_read_at = 0;
  // Where a waiting read wants the next bytes, and how many it has got.
  std::span<char> m_target;
  std::size_t m_target_filled = 0;
  bool m_final_headers_ended = false;
  // Set by the callbacks when a step brought something new.
  bool m_progressed = false;
  bool m_paused = false;
  bool m_done = false;
  CURLcode m_result = CURLE_OK;
  HttpTimeouts m_timeouts;
  bool m_secure = false;
  Clock::time_point m_last_byte;
};

}  // namespace

std::shared_ptr<HttpClient> system_http_client(std::string user_agent, HttpTimeouts timeouts) {
  return std::make_shared<CurlHttpClient>(std::move(user_agent), timeouts);
}

CurlHttpClient::CurlHttpClient(std::string user_agent, HttpTimeouts timeouts, std::string trusted_certificates)
    : m_user_agent(std::move(user_agent)),
      m_timeouts(timeouts),
      m_trusted_certificates(std::move(trusted_certificates)) {}

std::expected<std::unique_ptr<HttpResponse>, HttpFailure> CurlHttpClient::get(const Url& url,
                                                                              std::span<const HttpHeader> headers) {
  if (url.scheme() != "http" && url.scheme() != "https") {
    return std::unexpected(HttpFailure{HttpFailureKind::invalid_address,
                                       "URL scheme `" + quoted_excerpt(url.scheme()) + "` is not supported"});
  }
  // The first request loads the library, on the thread that makes it.
  if (auto library = load_curl_library(); !library) {
    return std::unexpected(HttpFailure{HttpFailureKind::client_unavailable, library.error()});
  }
  HeaderList list;
  const auto append = [&list](const std::string& line) {
    curl_slist* extended = curl().slist_append(list.get(), line.c_str());
    if (!extended) return false;
    (void)list.release();
    list.reset(extended);
    return true;
  };
  if (!find_header(headers, "Connection") && !append("Connection: close")) {
    return std::unexpected(HttpFailure{HttpFailureKind::no_response, "out of memory"});
  }
  for (const auto& header : headers) {
    if (auto problem = header_problem(header)) {
      return std::unexpected(HttpFailure{HttpFailureKind::invalid_header, *std::move(problem)});
    }
    // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(line)) return std::unexpected(HttpFailure{HttpFailureKind::no_response, "out of memory"});
  }

  auto response = std::make_unique<CurlResponse>();
  if (auto started = response->start(url.href(), url.scheme() == "https", std::move(list), m_user_agent, m_timeouts,
                                     m_trusted_certificates);
      !started) {
    return std::unexpected(started.error());
  }
  return response;
}

}  // namespace vidloom
