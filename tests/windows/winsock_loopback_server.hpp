// A small HTTP/1.1 server on 127.0.0.1 for the Windows tests: answers each
// request by its path from a table of raw replies (404 for others), records
// the request heads it read, and closes each connection after answering (or,
// when told to hold, once the client hangs up or the hold is over).
#pragma once

#include <winsock2.h>
// After winsock2.h:
#include <ws2tcpip.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vidloom::win32::testing {

// Raw replies by request path.
using Replies = std::map<std::string, std::string>;

class WinsockLoopbackServer {
 public:
  explicit WinsockLoopbackServer(Replies replies, std::chrono::milliseconds hold = std::chrono::milliseconds(0))
      : m_replies(std::move(replies)), m_hold(hold) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 8);
    int length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  WinsockLoopbackServer(const WinsockLoopbackServer&) = delete;
  WinsockLoopbackServer& operator=(const WinsockLoopbackServer&) = delete;
  ~WinsockLoopbackServer() {
    closesocket(m_listener);
    m_thread.join();
    WSACleanup();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

  // The head of every request read so far, request line first.
  std::vector<std::string> requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  void serve() {
    while (true) {
      SOCKET client = accept(m_listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      const std::size_t start = head.find(' ') + 1;
      const std::string path = head.substr(start, head.find(' ', start) - start);
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
      }
      const auto reply = m_replies.find(path);
      const std::string raw = reply != m_replies.end()
                                  ? reply->second
                                  : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      for (std::size_t sent = 0; sent < raw.size();) {
        const int put = send(client, raw.data() + sent, static_cast<int>(raw.size() - sent), 0);
        if (put <= 0) break;
        sent += static_cast<std::size_t>(put);
      }
      if (m_hold.count() > 0) {
        // Nothing more is sent; the client's own bound decides when it gives up.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(client, &readable);
        timeval wait{static_cast<long>(m_hold.count() / 1000), static_cast<long>(m_hold.count() % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &wait) > 0) (void)recv(client, buffer, sizeof buffer, 0);
      }
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  }

  Replies m_replies;
  std::chrono::milliseconds m_hold;
  SOCKET m_listener = INVALID_SOCKET;
  unsigned short m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
};

}  // namespace vidloom::win32::testing
