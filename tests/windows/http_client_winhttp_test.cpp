// The WinHTTP client against a loopback server, under Wine.
// Winsock before windows.h, which the client's header includes.
#include "tests/windows/winsock_loopback_server.hpp"
// After the server:
#include <gtest/gtest.h>

#include "updater/net/http_client_win32.hpp"

namespace vidloom::win32 {
namespace {

using testing::Replies;
using testing::WinsockLoopbackServer;

// The letters run through a 26-step cycle that moves on by one more every 251 bytes, so a lost or
// repeated chunk shows. Byte 1 is (7 + 0) % 26 = 7, 'h'; byte 251 is (1757 + 1) % 26 = 16, 'q'.
// Leaving out 1000 bytes shifts what follows by 9 or 10 letters.
std::string pattern_of_size(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Each line in headers must bring its own \r\n, because the blank line that ends the head follows
// directly.
std::string reply(int status, const std::string& reason, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// The value of a header in a recorded request head, or "<none>".
std::string request_header(const std::string& head, const std::string& name) {
  // The search begins at the first line break, which skips the request line and any colon in its
  // address.
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const std::size_t colon = head.find(':', at);
    if (colon == std::string::npos) break;
    // Names match without regard to case, and the length test rejects a mere prefix: looking for
    // Accept, 6 characters, passes over Accept-Encoding, whose colon is at 15.
    if (_strnicmp(head.c_str() + at, name.c_str(), name.size()) == 0 && colon - at == name.size()) {
      const std::size_t end = head.find("\r\n", colon);
      std::string value = head.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
      return value.substr(value.find_first_not_of(' '));
    }
  }
  return "<none>";
}

// Without a Content-Length, the closing connection marks the end of the body. The size, 3145745
// bytes, is no multiple of 1000, so a last short piece of 745 bytes has to arrive too.
TEST(WinHttpClient, ReadsALargeBodyWithoutContentLengthInSmallChunks) {
  const std::string body = pattern_of_size(3 * 1024 * 1024 + 17);
  WinsockLoopbackServer server(Replies{{"/big", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body}});
  WinHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/big")), {});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ((*response)->status(), 200);
  auto read = read_whole_body(**response, 1000);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), body.size());
  EXPECT_TRUE(*read == body);
}

// The head is whole, so get succeeds and the shortfall shows only while the body is read: "only a
// little" is 13 bytes of the promised 1000.
TEST(WinHttpClient, ABodyCutShortIsAReadError) {
  WinsockLoopbackServer server(Replies{{"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a little"}});
  WinHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/cut")), {});
  ASSERT_TRUE(response) << response.error().message;
  auto read = read_whole_body(**response);
  ASSERT_FALSE(read) << "read " << read.value_or("").size() << " bytes";
  EXPECT_EQ(read.error(), "the response body ended after 13 of 1000 bytes");
}

TEST(WinHttpClient, AServerThatKeepsItWaitingFailsWithTheBound) {
  const HttpTimeouts bounds{.connect = std::chrono::milliseconds(1000),
                            .response = std::chrono::milliseconds(1500),
                            .stall = std::chrono::milliseconds(1000)};
  // The first reply lacks the blank line that ends a head, so get itself runs into the response
  // bound. The second has a whole head but only 10 of its 100 bytes, so get succeeds and the read
  // hits the stall bound. The server's 8000 ms are longer than all three bounds together.
  WinsockLoopbackServer server(Replies{{"/headers", "HTTP/1.1 200 OK\r\nX-Slow: 1\r\n"},
                                       {"/body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes!"}},
                               std::chrono::milliseconds(8000));
  WinHttpClient http("vidloom/1.2.2", bounds);
  auto headers = http.get(*Url::parse(server.url("/headers")), {});
  ASSERT_FALSE(headers);
  EXPECT_EQ(headers.error().message, response_timeout_text(bounds.response));

  auto response = http.get(*Url::parse(server.url("/body")), {});
  ASSERT_TRUE(response) << response.error().message;
  auto read = read_whole_body(**response);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), stall_timeout_text(bounds.stall));
}

TEST(WinHttpClient, StatusAndHeadersComeFromTheFinalResponse) {
  WinsockLoopbackServer server(Replies{
      {"/old", reply(301, "Moved Permanently", "the body of a redirect", "Location: /new\r\nX-Step: 1\r\n")},
      {"/new", reply(418, "I'm a teapot", "short and stout", "X-Step: 2\r\n")},
  });
  WinHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/old")), {});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ((*response)->status(), 418);
  // Both replies carry X-Step with different values, so 2 can only come from the response after
  // the redirect.
  EXPECT_EQ(find_header((*response)->headers(), "x-step"), "2");
  EXPECT_EQ(read_whole_body(**response).value_or(""), "short and stout");
}

TEST(WinHttpClient, SendsTheAddressAsItStandsWithTheRequestsHeaders) {
  WinsockLoopbackServer server(Replies{});
  WinHttpClient http("vidloom/1.2.2");
  const std::vector<HttpHeader> headers{{"Accept", "application/octet-stream"},
                                        {"User-Agent", "vidloom-shell/updater"}};
  // The escapes must go out unchanged, neither decoded to braces nor escaped again to %257B.
  auto url = Url::parse(server.url("/p/%7B%7Bx%7D%7D?current_version=1.2.2&arch=x86_64"));
  ASSERT_TRUE(url);
  auto response = http.get(*url, headers);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ((*response)->status(), 404);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET /p/%7B%7Bx%7D%7D?current_version=1.2.2&arch=x86_64 HTTP/1.1");
  EXPECT_EQ(request_header(requests[0], "Accept"), "application/octet-stream");
  // A User-Agent among the request's headers replaces the one given to the constructor, which the
  // request without headers below falls back to.
  EXPECT_EQ(request_header(requests[0], "User-Agent"), "vidloom-shell/updater");
  EXPECT_EQ(request_header(requests[0], "Connection"), "close");

  ASSERT_TRUE(http.get(*Url::parse(server.url("/q")), {}));
  EXPECT_EQ(request_header(server.requests().at(1), "User-Agent"), "vidloom/1.2.2");
}

TEST(WinHttpClient, DecodesAGzipBody) {
  // The length is given because the data holds zero bytes, at which a string made from the pointer
  // alone would stop.
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x4b\x2d\x2a\xce\xcc\xcf\x53\xb2\x52\x32\xd4\x33\xd6\x33"
      "\x50\xaa\x05\x00\x3e\xe8\xba\x4a\x13\x00\x00\x00",
      39);
  WinsockLoopbackServer server(Replies{{"/latest.json", reply(200, "OK", gzipped, "Content-Encoding: gzip\r\n")}});
  WinHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/latest.json")), {});
  ASSERT_TRUE(response) << response.error().message;
  if (request_header(server.requests().at(0), "Accept-Encoding").find("gzip") == std::string::npos) {
    GTEST_SKIP() << "this system's WinHTTP asks for no compressed bodies (Wine does not decode them)";
  }
  EXPECT_EQ(read_whole_body(**response).value_or("<failed>"), "{\"version\":\"1.3.0\"}");
}

TEST(WinHttpClient, RefusesWhatItCannotSend) {
  WinHttpClient http("vidloom/1.2.2");
  auto scheme = http.get(*Url::parse("ftp://127.0.0.1/x"), {});
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error().kind, HttpFailureKind::invalid_address);

  // A port nobody listens on: the server's, after it has gone.
  std::string closed;
  {
    // The inner scope ends the server, while the copied address lives on.
    WinsockLoopbackServer server(Replies{});
    closed = server.url("/");
  }
  const auto url = *Url::parse(closed);
  // Nothing listens at this address, so invalid_header rather than no_response shows that the
  // header was refused without needing a connection. The cases are a space in the name, an empty
  // name and a line break in the value.
  for (const auto& header :
       {HttpHeader{"Bad Name", "x"}, HttpHeader{"", "x"}, HttpHeader{"X-Split", "a\r\nInjected: 1"}}) {
    auto refused = http.get(url, std::vector{header});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::invalid_header) << header.name;
  }
  auto nobody = http.get(url, {});
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().kind, HttpFailureKind::no_response);
  EXPECT_FALSE(nobody.error().message.empty());
  std::printf("no server: %s\n", nobody.error().message.c_str());
}

}  // namespace
}  // namespace vidloom::win32
