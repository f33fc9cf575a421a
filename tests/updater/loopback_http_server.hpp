// A small HTTP/1.1 server on 127.0.0.1 for tests: answers each request by
// its path from a fixed table of raw replies, records what it was asked, and
// can also hang up without answering. One connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "updater/net/http_client.hpp"

namespace vidloom::testing {

struct ServerReply {
  // Written as it stands, then the connection is closed.
  std::string raw;
  bool hang_up_without_answer = false;
  // After `raw`, sends nothing more and keeps the connection open until the
  // client hangs up (a body held back).
  bool hold_open = false;
  // After `raw` and before closing (or holding open), each piece in turn,
  // with this pause before each: a server that trickles.
  std::vector<std::string> pieces{};
  std::chrono::milliseconds pause{0};
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<HttpHeader> headers;
};

// A complete response with Content-Length and "Connection: close".
[[nodiscard]] ServerReply http_reply(int status, std::string_view reason, std::string_view body,
                                     std::vector<HttpHeader> headers = {});
[[nodiscard]] ServerReply json_reply(std::string_view body);
[[nodiscard]] ServerReply hang_up();
// The body gzip-compressed, sent with "Content-Encoding: gzip".
[[nodiscard]] ServerReply gzip_json_reply(std::string_view body);
// A 200 whose gzip body of about a thousandth of `decoded_size` bytes
// inflates to `decoded_size` zero bytes (whole MiBs). Its trailer does not
// match: a client that reads it all is told the body is corrupt.
[[nodiscard]] ServerReply gzip_bomb_reply(std::size_t decoded_size);

class LoopbackHttpServer {
 public:
  // Paths not in the table get a 404. The key is the path without the query.
  explicit LoopbackHttpServer(std::map<std::string, ServerReply> routes);
  ~LoopbackHttpServer();

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:<port>" followed by the path.
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  // The targets asked for, in order.
  [[nodiscard]] std::vector<std::string> targets() const;

 private:
  void serve();
  void answer(int connection);

  std::map<std::string, ServerReply> m_routes;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
  std::thread m_thread;
};

// A port on 127.0.0.1 on which nothing listens (connections are refused).
[[nodiscard]] std::uint16_t closed_port();

}  // namespace vidloom::testing
