/*
 * Answers test clients from a table of canned replies on one background thread. The listener and a
 * wake pipe are opened before that thread starts, because its loop polls both. For each connection
 * it reads the request head, records it under the mutex, looks up the path and writes the reply
 * before it accepts the next one. The mutex guards just the recorded requests, as the table is not
 * changed once the thread runs. The byte the destructor puts in the pipe is never read, so every
 * later poll still sees it and the thread can be joined.
 */
#include "tests/updater/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace vidloom::testing {
namespace {

// Port 0 lets the kernel pick a free port, which getsockname then reads back for the caller. The
// socket is already listening on return, so a client that connects before the thread runs waits in
// the backlog instead of being refused.
int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail here instead of raising SIGPIPE,
    // which would end the whole test program. A call may take just part of the data, so the loop
    // drops what was sent and goes on.
    const auto written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (written <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Takes the head without its closing blank line, so the last header has no line end: the search
// gives npos, substr takes the rest, and the loop stops after that line. For "GET /a?x=1 HTTP/1.1"
// the spaces are at 3 and 10, so the target is the 6 characters from 4, "/a?x=1".
RecordedRequest parse_request(std::string_view head) {
  RecordedRequest request;
  auto line_end = head.find("\r\n");
  const auto request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  request.method = std::string(request_line.substr(0, first_space));
  request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    const auto line = head.substr(0, line_end);
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      request.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
  }
  return request;
}

std::string gzip(std::string_view data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  // The output is then sized by deflateBound, so one call with Z_FINISH is enough.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Deflates one MiB of zeros into `stream` and flushes it fully, so the
// output stands on its own and can be repeated.
std::string deflate_mib_of_zeros(z_stream& stream, int flush) {
  static const std::string zeros(1 << 20, '\0');
  std::string out(deflateBound(&stream, zeros.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  stream.avail_in = static_cast<uInt>(zeros.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, flush);
  // The stream is used for several calls and total_out adds them all up, so the length of this
  // piece comes from the space left over.
  out.resize(out.size() - stream.avail_out);
  return out;
}

}  // namespace

ServerReply gzip_bomb_reply(std::size_t decoded_size) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The first output also holds the gzip header and can appear once only. The second starts after
  // a full flush, refers to nothing before it, and is the one that can be repeated.
  std::string body = deflate_mib_of_zeros(stream, Z_FULL_FLUSH);
  const std::string segment = deflate_mib_of_zeros(stream, Z_FULL_FLUSH);
  for (std::size_t mib = 2; mib < decoded_size >> 20; ++mib) body += segment;
  std::string tail(64, '\0');
  // With no input left, this call ends the stream and writes the trailer, whose checksum and
  // length cover just the two blocks the stream itself has seen.
  stream.next_in = nullptr;
  stream.avail_in = 0;
  stream.next_out = reinterpret_cast<Bytef*>(tail.data());
  stream.avail_out = static_cast<uInt>(tail.size());
  deflate(&stream, Z_FINISH);
  tail.resize(tail.size() - stream.avail_out);
  deflateEnd(&stream);
  return http_reply(200, "OK", body + tail, {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}});
}

// Content-Length is the size of the body as sent, so for a gzip reply it counts the compressed
// bytes.
ServerReply http_reply(int status, std::string_view reason, std::string_view body, std::vector<HttpHeader> headers) {
  std::string raw = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& header : headers) raw += header.name + ": " + header.value + "\r\n";
  raw += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  raw += body;
  return {raw};
}

ServerReply json_reply(std::string_view body) {
  return http_reply(200, "OK", body, {{"Content-Type", "application/json"}});
}

ServerReply hang_up() {
  return {"", true};
}

ServerReply gzip_json_reply(std::string_view body) {
  return http_reply(200, "OK", gzip(body), {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}});
}

LoopbackHttpServer::LoopbackHttpServer(std::map<std::string, ServerReply> routes) : m_routes(std::move(routes)) {
  m_listener = listen_on_loopback(m_port);
  if (::pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  m_thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The value of the byte does not matter, as a readable pipe is the signal. The thread is joined
  // before anything is closed, so it cannot poll a descriptor that is gone or already reused.
  const char byte = 0;
  (void)!::write(m_wake[1], &byte, 1);
  m_thread.join();
  ::close(m_listener);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

// Returns a copy made under the lock, because the server thread may append while the test reads.
std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

// Takes the lock through requests(), so it must not hold the mutex itself, which is not recursive.
std::vector<std::string> LoopbackHttpServer::targets() const {
  std::vector<std::string> targets;
  for (const auto& request : requests()) targets.push_back(request.target);
  return targets;
}

void LoopbackHttpServer::serve() {
  while (true) {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Looked at before the listener, so that waiting connections do not delay the end of the
    // server.
    if (fds[1].revents != 0) return;
    const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd fd{connection, POLLIN, 0};
    // A client that stops sending must not hold the server forever.
    if (::poll(&fd, 1, 10'000) <= 0) return;
    const auto count = ::recv(connection, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    head.append(buffer, static_cast<std::size_t>(count));
  }
  RecordedRequest request = parse_request(head.substr(0, head.find("\r\n\r\n")));
  // The table is searched without the query, so "/latest?v=1" finds "/latest", while the recorded
  // target keeps it. Without a '?' the whole target is the path.
  const std::string path = request.target.substr(0, request.target.find('?'));
  {
    // Recorded before anything is sent, so a test that has its answer also finds the request in
    // the list.
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
  }
  const auto route = m_routes.find(path);
  const ServerReply reply = route != m_routes.end() ? route->second : http_reply(404, "Not Found", "not found");
  if (reply.hang_up_without_answer) return;
  write_all(connection, reply.raw);
  for (const auto& piece : reply.pieces) {
    // This poll is the pause itself: just a result of 0, the time having run out, leads to the
    // next piece.
    pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // The client hanging up, or the server ending, stops the trickle.
    if (::poll(fds, 2, static_cast<int>(reply.pause.count())) != 0) return;
    write_all(connection, piece);
  }
  if (reply.hold_open) {
    while (true) {
      pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      // Bytes the client still sends are read and dropped; the wait ends when it closes the
      // connection or the read fails.
      if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
    }
  }
  ::shutdown(connection, SHUT_WR);
}

// Taking a free port and giving it up again yields a number whose listener has just been closed.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  const int fd = listen_on_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace vidloom::testing
