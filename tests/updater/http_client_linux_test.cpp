/*
 * Runs the libcurl client against loopback servers with scripted replies. A request has two
 * stages: get returns once the final response's headers are in, and read_whole_body then fetches
 * the body. The tests follow that split: trouble before the headers end must be a failure of get
 * with a kind, while a body that is cut short or too long is an error of the read.
 */
#include "updater/net/http_client_linux.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/updater/loopback_http_server.hpp"

namespace vidloom {
namespace {

using testing::closed_port;
using testing::http_reply;
using testing::LoopbackHttpServer;
using testing::ServerReply;

// The step of 7 repeats every 26 bytes, and i / 251 shifts the letters once more every 251, so a
// lost or repeated chunk shows. Index 0 gives 'a', while index 1000 gives (7000 + 3) % 26 = 9, a
// 'j'.
std::string pattern_of_size(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

TEST(CurlHttpClient, reads_a_large_body_without_content_length_in_small_chunks) {
  // 3145745 bytes, no multiple of the 1000-byte chunks read below, so the last chunk is a short
  // one.
  const std::string body = pattern_of_size(3 * 1024 * 1024 + 17);
  // With no Content-Length, the closing of the connection is what marks the end of the body.
  LoopbackHttpServer server({{"/big", ServerReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body}}});
  CurlHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/big")), {});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ((*response)->status(), 200);
  auto read = read_whole_body(**response, 1000);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), body.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both three-megabyte strings.
  EXPECT_TRUE(*read == body);
}

TEST(CurlHttpClient, body_cut_short_is_a_read_error) {
  // Only 13 of the 1000 announced bytes come. The headers are complete, so get succeeds, and the
  // read must report the loss rather than return a short body.
  LoopbackHttpServer server({{"/cut", ServerReply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a little"}}});
  CurlHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/cut")), {});
  ASSERT_TRUE(response) << response.error().message;
  auto read = read_whole_body(**response);
  EXPECT_FALSE(read);
}

TEST(CurlHttpClient, status_and_headers_come_from_the_final_response) {
  // Both replies carry X-Step, so the value 2 shows that the redirect's headers were not kept or
  // mixed in.
  LoopbackHttpServer server({{"/old", http_reply(301, "Moved Permanently", "the body of a redirect",
                                                 {{"Location", "/new"}, {"X-Step", "1"}})},
                             {"/new", http_reply(418, "I'm a teapot", "short and stout", {{"X-Step", "2"}})}});
  CurlHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/old")), {});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ((*response)->status(), 418);
  EXPECT_EQ(find_header((*response)->headers(), "x-step"), "2");
  EXPECT_EQ(read_whole_body(**response).value_or(""), "short and stout");
}

TEST(CurlHttpClient, request_headers_replace_the_defaults_of_the_same_name) {
  // No routes are needed: the server records the request whatever it answers, and any status
  // counts as a response.
  LoopbackHttpServer server({});
  CurlHttpClient http("vidloom/1.2.2");
  const std::vector<HttpHeader> headers{{"Accept", "application/octet-stream"},
                                        {"User-Agent", "vidloom-shell/updater"}};
  ASSERT_TRUE(http.get(*Url::parse(server.url("/p")), headers));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(find_header(requests[0].headers, "Accept"), "application/octet-stream");
  EXPECT_EQ(find_header(requests[0].headers, "User-Agent"), "vidloom-shell/updater");
  // Not among the headers passed in, so this one comes from the client: replacing some defaults
  // leaves the others in place.
  EXPECT_EQ(find_header(requests[0].headers, "Connection"), "close");
}

TEST(CurlHttpClient, refuses_what_it_cannot_send) {
  CurlHttpClient http("vidloom/1.2.2");
  // Nothing listens on this port. A bad header must therefore be found before connecting, or the
  // failure would be no_response, as it is for the request without headers below.
  const auto url = *Url::parse("http://127.0.0.1:" + std::to_string(closed_port()) + "/");

  auto scheme = http.get(*Url::parse("ftp://127.0.0.1/x"), {});
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error().kind, HttpFailureKind::invalid_address);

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
}

struct HeldBackCase {
  std::string name;
  std::map<std::string, ServerReply> routes;
  int status;
};

void PrintTo(const HeldBackCase& c, std::ostream* out) {
  *out << c.name;
}

class CurlHttpClientHeldBack : public ::testing::TestWithParam<HeldBackCase> {};

// The server sends the status and headers, then nothing, and waits for the
// client to hang up; `get` must not wait for a body byte.
TEST_P(CurlHttpClientHeldBack, returns_once_the_final_headers_are_in) {
  LoopbackHttpServer server(GetParam().routes);
  CurlHttpClient http("vidloom/1.2.2");
  auto response = http.get(*Url::parse(server.url("/a")), {});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ((*response)->status(), GetParam().status);
  EXPECT_EQ(find_header((*response)->headers(), "X-Final"), "yes");
}

// Announces 100 body bytes that do not come, so a get that waited for the body would wait in vain.
ServerReply held_back(std::string_view status_line) {
  return {"HTTP/1.1 " + std::string(status_line) + "\r\nX-Final: yes\r\nContent-Length: 100\r\n\r\n", false, true};
}

// An interim 100 and a followed redirect must give way to the response after them. A 302 without
// Location names nowhere to go, and a 304 is no redirect to follow, so both are final themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurlHttpClientHeldBack,
    ::testing::Values(
        HeldBackCase{"not_found", {{"/a", held_back("404 Not Found")}}, 404},
        HeldBackCase{"ok", {{"/a", held_back("200 OK")}}, 200},
        HeldBackCase{"after_an_interim_100",
                     {{"/a", ServerReply{"HTTP/1.1 100 Continue\r\n\r\n" + held_back("503 Service Unavailable").raw,
                                         false, true}}},
                     503},
        HeldBackCase{"after_a_redirect",
                     {{"/a", http_reply(302, "Found", "", {{"Location", "/b"}})}, {"/b", held_back("500 Oops")}},
                     500},
        HeldBackCase{"redirect_code_without_location", {{"/a", held_back("302 Found")}}, 302},
        HeldBackCase{"not_modified_is_final", {{"/a", held_back("304 Not Modified")}}, 304}),
    [](const auto& info) { return info.param.name; });

// Anything that stops before the blank line ending the headers is no answer.
TEST(CurlHttpClient, answer_cut_inside_its_headers_is_no_response) {
  // The answer with this header does reach its blank line, but a 400 KiB header line is more than
  // libcurl accepts.
  const std::string giant_header = "X-Giant: " + std::string(400 * 1024, 'g') + "\r\n";
  for (const std::string& raw :
       {std::string("HTTP/1.1 200 OK\r\n"), std::string("HTTP/1.1 200 OK\r\nContent-Ty"),
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"), "HTTP/1.1 200 OK\r\n" + giant_header + "\r\n{}"}) {
    LoopbackHttpServer server({{"/a", ServerReply{raw}}});
    CurlHttpClient http("vidloom/1.2.2");
    auto response = http.get(*Url::parse(server.url("/a")), {});
    // The status is read only when the assertion fails, which is when a response exists.
    ASSERT_FALSE(response) << raw.substr(0, 40) << " gave status " << (*response)->status();
    EXPECT_EQ(response.error().kind, HttpFailureKind::no_response);
  }
}

TEST(CurlHttpClient, body_past_the_bound_fails_once_it_passes_it) {
  LoopbackHttpServer server({{"/a", http_reply(200, "OK", std::string(1000, 'x'))}});
  CurlHttpClient http("vidloom/1.2.2");
  // The bound is inclusive: a body of 1000 bytes fits a bound of 1000 and fails one of 999. Read
  // 64 bytes at a time, it passes the bound only in its last piece, as 15 * 64 = 960.
  for (const auto& [bound, fits] : {std::pair{1000u, true}, std::pair{999u, false}}) {
    // A body can be read only once, so each bound gets its own request.
    auto response = http.get(*Url::parse(server.url("/a")), {});
    ASSERT_TRUE(response) << response.error().message;
    auto body = read_whole_body(**response, 64, bound);
    EXPECT_EQ(body.has_value(), fits) << bound;
  }
}

TEST(CurlHttpClient, user_agent_names_the_product_in_lower_case_and_its_version) {
  EXPECT_EQ(user_agent_for("Vidloom", *Version::parse("1.2.2")), "vidloom/1.2.2");
}

}  // namespace
}  // namespace vidloom
