// The libcurl client against servers that keep it waiting, and against
// redirects that would leave https.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stop_token>
#include <thread>

#include "tests/base/blocked_thread.hpp"
#include "tests/updater/loopback_http_server.hpp"
#include "tests/updater/self_signed_server.hpp"
#include "updater/net/http_client_linux.hpp"

namespace vidloom {
namespace {

using std::chrono::milliseconds;
using testing::http_reply;
using testing::LoopbackHttpServer;
using testing::ServerReply;

// Bounds short enough for a test; the one a case is about is what it meets.
constexpr HttpTimeouts kShortBounds{
    .connect = milliseconds(1000), .response = milliseconds(1500), .stall = milliseconds(1000)};

// One row of the parameterised test. The checks run in order: a non-empty `get_error` ends the
// test at the request, a non-empty `read_error` ends it at the body, and otherwise the body's
// length is compared.
struct BoundCase {
  std::string name;
  ServerReply reply;
  // Where the request fails and with what; both empty: the whole body arrives.
  std::string get_error;
  std::string read_error;
  // Compared only when both error texts are empty; the failing rows leave it 0.
  std::size_t body_size = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BoundCase& c, std::ostream* out) {
  *out << c.name;
}

// The pause comes before each piece, so n pieces take at least n * pause_ms; the connection closes
// after the last one.
ServerReply trickle(std::string raw, std::vector<std::string> pieces, int pause_ms) {
  ServerReply reply;
  reply.raw = std::move(raw);
  reply.pieces = std::move(pieces);
  reply.pause = milliseconds(pause_ms);
  return reply;
}

// Each row is timed against kShortBounds. The header lines take 20 * 500 ms = 10 s, past the 1500
// ms response bound, yet each gap stays under the 1000 ms stall bound. The slow body takes 6 * 400
// ms = 2400 ms, longer than any single bound, but no gap reaches 1000 ms; its 6 pieces of 5 bytes
// make the promised 30.
std::vector<BoundCase> bound_cases() {
  ServerReply stalled;
  stalled.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes!";
  // Only 10 of the 100 promised bytes are sent. Closing here would show the client a body cut
  // short instead of silence.
  stalled.hold_open = true;
  return {
      // One header line every half second never ends the header section in time.
      {"headers_that_never_end_in_time",
       trickle("HTTP/1.1 200 OK\r\n", std::vector<std::string>(20, "X-Slow: 1\r\n"), 500),
       response_timeout_text(kShortBounds.response), "", 0},
      {"a_body_that_stops_coming", stalled, "", stall_timeout_text(kShortBounds.stall), 0},
      // A body that keeps coming is never too slow, however long it takes in all.
      {"a_slow_body_that_keeps_coming",
       trickle("HTTP/1.1 200 OK\r\nContent-Length: 30\r\nConnection: close\r\n\r\n",
               std::vector<std::string>(6, "piece"), 400),
       "", "", 30},
  };
}

class CurlHttpClientBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(CurlHttpClientBounds, fail_a_server_that_keeps_the_client_waiting_with_a_clear_text) {
  const auto& c = GetParam();
  LoopbackHttpServer server({{"/slow", c.reply}});
  CurlHttpClient http("vidloom/1.2.2", kShortBounds);
  // The request returns once the headers are complete, so a body that stalls shows up in the read
  // below and not here.
  auto response = http.get(*Url::parse(server.url("/slow")), {});
  if (!c.get_error.empty()) {
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailureKind::no_response);
    EXPECT_EQ(response.error().message, c.get_error);
    return;
  }
  ASSERT_TRUE(response) << response.error().message;
  auto body = read_whole_body(**response);
  if (!c.read_error.empty()) {
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), c.read_error);
    return;
  }
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->size(), c.body_size);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CurlHttpClientBounds, ::testing::ValuesIn(bound_cases()),
                         [](const auto& info) { return info.param.name; });

// Whole seconds are given in seconds, with a singular for 1; 1500 ms is not a whole number of
// seconds and stays in milliseconds.
TEST(CurlHttpClientBoundTexts, say_the_bound_in_words) {
  EXPECT_EQ(connect_timeout_text(std::chrono::seconds(30)), "no connection to the server within 30 seconds");
  EXPECT_EQ(response_timeout_text(std::chrono::seconds(1)),
            "the server sent no complete response headers within 1 second");
  EXPECT_EQ(stall_timeout_text(milliseconds(1500)), "the server sent nothing for 1500 milliseconds");
}

// A listener whose queue is full: a further connection is never taken up.
class FullListener {
 public:
  // Any failed step returns early with `m_full` still false, which the test takes as a reason to
  // skip.
  FullListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left 0, so the system picks one; getsockname writes it back into `address`,
    // which the connects below then use.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
    // Fill the queue until a connection no longer completes at once.
    for (int i = 0; i < 8 && !m_full; ++i) {
      const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      m_clients.push_back(client);
      // Completed at once: the queue still had room, so try another.
      if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
      pollfd fd{client, POLLOUT, 0};
      // A poll result of 0 means the connection is still pending after 300 ms, which is taken as a
      // full queue and ends the loop.
      m_full = ::poll(&fd, 1, 300) == 0;
    }
  }
  ~FullListener() {
    for (const int client : m_clients) ::close(client);
    if (m_listener >= 0) ::close(m_listener);
  }
  // The destructor closes raw descriptors; a copy would close them a second time.
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  [[nodiscard]] bool full() const { return m_full; }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

 private:
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::vector<int> m_clients;
  bool m_full = false;
};

TEST(CurlHttpClientBounds, a_connection_not_taken_up_in_time_fails_with_the_bound) {
  FullListener listener;
  // Without a full queue the connection would succeed and the connect bound would never be met.
  if (!listener.full()) GTEST_SKIP() << "the system takes up every connection on loopback";
  CurlHttpClient http("vidloom/1.2.2", kShortBounds);
  auto response = http.get(*Url::parse(listener.url()), {});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpFailureKind::no_response);
  EXPECT_EQ(response.error().message, connect_timeout_text(kShortBounds.connect));
}

TEST(CurlHttpClientBounds, a_stop_request_ends_a_read_that_waits) {
  ServerReply held;
  held.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  held.hold_open = true;
  LoopbackHttpServer server({{"/held", held}});
  // The short bounds are left out on purpose here: their one second stall bound could end the read
  // before the stop does.
  CurlHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/held")), {});
  ASSERT_TRUE(response) << response.error().message;
  // The stop comes once the read waits for the socket, not before it starts.
  std::stop_source stop;
  // Taken on the test's own thread, which does the reading; inside the lambda it would name the
  // helper thread.
  const pid_t reader = ::gettid();
  bool seen_waiting = false;
  std::thread cancel([&] {
    seen_waiting = testing::wait_until_blocked_in(reader, {SYS_poll, SYS_ppoll});
    // Requested even when the wait was not seen, so that the read still gets its stop; the missed
    // wait is reported after the join.
    stop.request_stop();
  });
  char buffer[64];
  auto read = (*response)->read_unless_stopped(buffer, stop.get_token());
  // Joined before any assertion that can return, since destroying a joinable thread terminates the
  // program. The join also makes the plain bool `seen_waiting` safe to read.
  cancel.join();
  EXPECT_TRUE(seen_waiting) << "the read was not seen waiting for the socket";
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kRequestStoppedText);
}

TEST(CurlHttpClientRedirects, never_leave_https) {
  LoopbackHttpServer plain({{"/latest.json", testing::json_reply("{}")}});
  testing::SelfSignedServer to_plain(plain.url("/latest.json"));
  ASSERT_TRUE(to_plain.ready()) << "could not start the TLS server";
  // The client trusts the server's certificate, so the TLS handshake succeeds and the redirect
  // itself is what gets refused.
  CurlHttpClient http("vidloom/1.2.2", {}, to_plain.certificate());
  auto refused = http.get(*Url::parse(to_plain.url("/redirect")), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailureKind::no_response);
  EXPECT_EQ(refused.error().message, kInsecureRedirectText);
  // No request reached the plain server, so the redirect was refused before it was followed. This
  // must be checked before the last hop below, which does ask that server.
  EXPECT_TRUE(plain.targets().empty());

  // Within https a redirect is followed: here a path on the same server.
  testing::SelfSignedServer to_itself("/latest.json");
  ASSERT_TRUE(to_itself.ready()) << "could not start the TLS server";
  // Each server makes its own certificate, so the second one needs a client that trusts it.
  CurlHttpClient trusting("vidloom/1.2.2", {}, to_itself.certificate());
  auto followed = trusting.get(*Url::parse(to_itself.url("/redirect")), {});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ((*followed)->status(), 200);

  // From http, to http, as before.
  LoopbackHttpServer hop({{"/hop", http_reply(302, "Found", "", {{"Location", plain.url("/latest.json")}})}});
  // The same target that was refused from https is accepted from http: what counts is leaving
  // https, not arriving at http.
  auto plain_hop = http.get(*Url::parse(hop.url("/hop")), {});
  ASSERT_TRUE(plain_hop) << plain_hop.error().message;
  EXPECT_EQ((*plain_hop)->status(), 200);
}

}  // namespace
}  // namespace vidloom
