/*
 * Runs check_for_update against local servers and compares both its result and the list of
 * requests the servers saw. The request list shows whether the check stopped at an endpoint or
 * went on to the next, which the result alone often cannot tell. A table of cases covers the
 * outcomes of the endpoints in turn; the single tests after it cover the request headers,
 * placeholder filling, URLs that cannot be requested, odd status codes and TLS.
 */
#include "updater/flow/update_check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/updater/child_process.hpp"
#include "tests/updater/loopback_http_server.hpp"
#include "tests/updater/self_signed_server.hpp"
#include "updater/net/http_client_linux.hpp"
#include "updater/release/build_target.hpp"

namespace vidloom {
namespace {

using testing::closed_port;
using testing::gzip_json_reply;
using testing::hang_up;
using testing::http_reply;
using testing::json_reply;
using testing::LoopbackHttpServer;
using testing::ServerReply;

// The "v" in front of the version is deliberate: the cases that use this document expect "1.3.0",
// so the prefix has to be dropped in parsing.
constexpr std::string_view kNewer =
    R"({"version":"v1.3.0","notes":"Fixes","url":"https://example.com/p.zip","signature":"c2ln"})";
// The same version as current_version(), so the check succeeds with should_update false. Seeing
// "1.2.2" in a result also tells that this document was used and not kNewer.
constexpr std::string_view kSame = R"({"version":"1.2.2","url":"https://example.com/p.zip","signature":"c2ln"})";
constexpr std::string_view kWithoutSignature = R"({"version":"1.3.0","url":"https://example.com/p.zip"})";
constexpr std::string_view kWithoutVersion = R"({"url":"https://example.com/p.zip","signature":"c2ln"})";
// The version is older than 1.2.2 on purpose. The case expects the missing platform to be reported
// all the same, so the entry must be looked up even when the release would be no update.
constexpr std::string_view kOtherPlatformOnly =
    R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://example.com/mac.zip","signature":"c2ln"}}})";
constexpr std::string_view kHtml = "<!DOCTYPE html><html><body>Not here</body></html>";

// The version that every check here compares with: 1.3.0 and 1.4.0 are updates to it, 1.2.2 is
// not.
Version current_version() {
  return *Version::parse("1.2.2");
}

// Taken from the build and not written out, so the documents and messages made from it match
// whichever platform the tests are built for.
std::string platform_key() {
  return *build_platform_key();
}

// The url, signature and with_elevated_task sit inside the platform entry and differ from the
// values in the flat documents, so a test can tell that this entry was the source.
std::string per_platform_document() {
  return R"({"version":"1.4.0","platforms":{")" + platform_key() +
         R"(":{"url":"https://example.com/ours.zip","signature":"b3Vycw==","with_elevated_task":true}}})";
}

// The table fills this struct by position, so a new field or a changed order means changing every
// row of check_cases().
struct CheckCase {
  std::string name;
  std::map<std::string, ServerReply> routes;
  // Paths on the server, or "refused" for an address where nothing listens.
  std::vector<std::string> endpoints;
  // Empty: the check succeeds with `version` and `should_update`.
  std::string error;
  // Compared only when `error` is empty; the failing cases leave it empty and `should_update`
  // false.
  std::string version;
  bool should_update = false;
  // What the server was asked, in order.
  std::vector<std::string> asked;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter, so a failure shows
// the case's name and not a dump of the struct.
void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << c.name;
}

// Many cases put a good document behind the endpoint under test. If the check wrongly goes on, it
// succeeds with 1.3.0 and "/b" turns up among the requests; if it wrongly stops, "/b" is absent.
// Error replies carry a release as their body for the same reason: only_404 would succeed if the
// body of a 404 were used. In document_past_the_bound_ends_the_check the brackets around
// kReleaseDocumentMaxSize spaces make the body two bytes too long.
std::vector<CheckCase> check_cases() {
  // Written out by hand because a 204 normally has no body. The body is a valid newer release, so
  // a check that read it would report an update where "No updates available" is expected.
  const auto reply_204_with_body =
      ServerReply{"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n" + std::string(kNewer)};
  // Expected when the endpoints run out without one of them having delivered a document. Once a
  // document was received but unusable, its own error is expected instead: in
  // last_bad_document_is_reported the error from "/b" replaces the one from "/a", and the hang-up
  // at "/c" leaves it in place.
  const std::string not_found = "Could not fetch a valid release JSON from the remote";
  return {
      {"newer_release", {{"/a", json_reply(kNewer)}}, {"/a"}, "", "1.3.0", true, {"/a"}},
      {"same_release_is_not_an_update", {{"/a", json_reply(kSame)}}, {"/a"}, "", "1.2.2", false, {"/a"}},
      {"endpoints_in_a_row",
       {{"/b", hang_up()},
        {"/c", http_reply(500, "Internal Server Error", "oops")},
        {"/d", json_reply(kNewer)},
        {"/e", json_reply(kSame)}},
       {"refused", "/b", "/c", "/d", "/e"},
       "",
       "1.3.0",
       true,
       {"/b", "/c", "/d"}},
      {"404_then_good",
       {{"/a", http_reply(404, "Not Found", kSame)}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "",
       "1.3.0",
       true,
       {"/a", "/b"}},
      {"only_404", {{"/a", http_reply(404, "Not Found", kNewer)}}, {"/a"}, not_found, "", false, {"/a"}},
      {"204_without_body",
       {{"/a", http_reply(204, "No Content", "")}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "No updates available",
       "",
       false,
       {"/a"}},
      {"204_with_body",
       {{"/a", reply_204_with_body}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "No updates available",
       "",
       false,
       {"/a"}},
      {"200_with_html_ends_the_check",
       {{"/a", http_reply(200, "OK", kHtml)}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "Vidloom Shell API error: error decoding response body: ",
       "",
       false,
       {"/a"}},
      {"200_with_empty_body_ends_the_check",
       {{"/a", http_reply(200, "OK", "")}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "Vidloom Shell API error: error decoding response body: ",
       "",
       false,
       {"/a"}},
      {"document_without_signature_then_good",
       {{"/a", json_reply(kWithoutSignature)}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "",
       "1.3.0",
       true,
       {"/a", "/b"}},
      {"document_without_signature_only",
       {{"/a", json_reply(kWithoutSignature)}},
       {"/a"},
       "JSON error: the `signature` field was not set on the updater response",
       "",
       false,
       {"/a"}},
      {"last_bad_document_is_reported",
       {{"/a", json_reply(kWithoutSignature)}, {"/b", json_reply(kWithoutVersion)}, {"/c", hang_up()}},
       {"/a", "/b", "/c"},
       "JSON error: missing field `version`",
       "",
       false,
       {"/a", "/b", "/c"}},
      {"bad_document_forgotten_after_good",
       {{"/a", json_reply(kWithoutSignature)}, {"/b", json_reply(kSame)}},
       {"/a", "/b"},
       "",
       "1.2.2",
       false,
       {"/a", "/b"}},
      {"other_platform_only_even_when_older",
       {{"/a", json_reply(kOtherPlatformOnly)}},
       {"/a"},
       "the platform `" + platform_key() + "` was not found on the response `platforms` object",
       "",
       false,
       {"/a"}},
      {"our_platform_entry", {{"/a", json_reply(per_platform_document())}}, {"/a"}, "", "1.4.0", true, {"/a"}},
      {"connection_closed_without_answer_then_good",
       {{"/a", hang_up()}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "",
       "1.3.0",
       true,
       {"/a", "/b"}},
      {"nothing_answers", {{"/a", hang_up()}}, {"refused", "/a"}, not_found, "", false, {"/a"}},
      {"gzip_encoded_answer", {{"/a", gzip_json_reply(kNewer)}}, {"/a"}, "", "1.3.0", true, {"/a"}},
      {"held_back_404_then_good",
       {{"/a", ServerReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\n", false, true}},
        {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "",
       "1.3.0",
       true,
       {"/a", "/b"}},
      {"answer_cut_inside_its_headers_then_good",
       {{"/a", ServerReply{"HTTP/1.1 200 OK\r\nContent-Type: appl"}}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "",
       "1.3.0",
       true,
       {"/a", "/b"}},
      {"document_past_the_bound_ends_the_check",
       {{"/a", json_reply("[" + std::string(kReleaseDocumentMaxSize, ' ') + "]")}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "Vidloom Shell API error: error reading the response body: the body is larger than 4194304 bytes",
       "",
       false,
       {"/a"}},
      {"gzip_bomb_fails_at_the_bound",
       {{"/a", testing::gzip_bomb_reply(std::size_t{1} << 30)}, {"/b", json_reply(kNewer)}},
       {"/a", "/b"},
       "Vidloom Shell API error: error reading the response body: the body is larger than 4194304 bytes",
       "",
       false,
       {"/a"}},
      {"redirect_is_followed",
       {{"/old", http_reply(302, "Found", "", {{"Location", "/new"}})}, {"/new", json_reply(kNewer)}},
       {"/old"},
       "",
       "1.3.0",
       true,
       {"/old", "/new"}},
  };
}

class UpdateCheckAgainstServer : public ::testing::TestWithParam<CheckCase> {};

TEST_P(UpdateCheckAgainstServer, follows_the_endpoint_rules) {
  const auto& param = GetParam();
  LoopbackHttpServer server(param.routes);
  // A real port with no listener, so connecting fails before any server is reached. That is why
  // "refused" never appears in a case's `asked` list.
  const std::uint16_t refused = closed_port();
  std::vector<Url> endpoints;
  for (const auto& endpoint : param.endpoints) {
    const std::string text =
        endpoint == "refused" ? "http://127.0.0.1:" + std::to_string(refused) + "/" : server.url(endpoint);
    endpoints.push_back(*Url::parse(text));
  }
  CurlHttpClient http("vidloom/1.2.2");

  auto pending = check_for_update(endpoints, current_version(), http);

  if (param.error.empty()) {
    ASSERT_TRUE(pending) << pending.error().message();
    EXPECT_EQ(pending->version, param.version);
    EXPECT_EQ(pending->should_update, param.should_update);
    EXPECT_EQ(pending->current_version, current_version());
  } else {
    ASSERT_FALSE(pending) << pending->version;
    // Only the beginning is compared, because some expected texts stop at "error decoding response
    // body: " and the detail that follows is left open.
    EXPECT_TRUE(pending.error().message().starts_with(param.error)) << pending.error().message();
  }
  // Compares order as well as content. For endpoints_in_a_row it must be "/b", "/c", "/d": "/e"
  // would mean that the check went on after a good document. A followed redirect adds its target,
  // so "/old" gives "/old" and "/new".
  EXPECT_EQ(server.targets(), param.asked);
}

// The case name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateCheckAgainstServer, ::testing::ValuesIn(check_cases()),
                         [](const auto& info) { return info.param.name; });

// The document has neither notes nor a date, and both must come out as nullopt and not as empty
// values or an error.
TEST(UpdateCheck, pending_update_carries_the_document_and_our_platform_entry) {
  LoopbackHttpServer server({{"/a", json_reply(per_platform_document())}});
  CurlHttpClient http("vidloom/1.2.2");
  const std::vector<Url> endpoints{*Url::parse(server.url("/a"))};
  auto pending = check_for_update(endpoints, current_version(), http);
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_EQ(pending->download_url.href(), "https://example.com/ours.zip");
  EXPECT_EQ(pending->signature, "b3Vycw==");
  EXPECT_TRUE(pending->with_elevated_task);
  EXPECT_EQ(pending->notes, std::nullopt);
  EXPECT_EQ(pending->date, std::nullopt);
}

TEST(UpdateCheck, request_carries_accept_header_and_client_defaults) {
  LoopbackHttpServer server({{"/a", json_reply(kNewer)}});
  CurlHttpClient http("vidloom/1.2.2");
  const std::vector<Url> endpoints{*Url::parse(server.url("/a"))};
  ASSERT_TRUE(check_for_update(endpoints, current_version(), http));

  const auto requests = server.requests();
  // Must be an ASSERT: the lines below index requests[0], which does not exist if nothing arrived.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // Counts the headers one by one, since looking up a single value would not reveal that Accept
  // was sent twice, once by the check and once by the client.
  int accept_headers = 0;
  for (const auto& header : requests[0].headers) accept_headers += header.name == "Accept";
  EXPECT_EQ(accept_headers, 1);
  EXPECT_EQ(find_header(requests[0].headers, "Accept"), "application/json");
  EXPECT_EQ(find_header(requests[0].headers, "Connection"), "close");
  EXPECT_EQ(find_header(requests[0].headers, "Accept-Encoding"), "gzip, deflate");
  EXPECT_EQ(find_header(requests[0].headers, "User-Agent"), "vidloom/1.2.2");
}

// The server has no routes, because only the requested targets matter here; the result of the
// check is dropped. Both endpoints have to be asked, so the first answer must not end the check.
// The second one, "/y/%7B%7Bcurrent_version%7D%7D?a=...", must arrive as "/y/1.2.2?a=" followed by
// the architecture.
TEST(UpdateCheck, placeholders_are_filled_in_path_and_query_in_both_spellings) {
  LoopbackHttpServer server({});
  CurlHttpClient http("vidloom/1.2.2");
  // Parsing writes the path's braces as %7B and %7D but keeps the query's.
  const auto braces =
      Url::parse(server.url("/{{target}}/{{arch}}/{{current_version}}/x?v={{current_version}}&a={{arch}}"));
  const auto encoded = Url::parse(server.url("/y/%7B%7Bcurrent_version%7D%7D?a=%7B%7Barch%7D%7D&t=%7B%7Btarget%7D%7D"));
  ASSERT_TRUE(braces && encoded);
  // These two checks secure the premise: after parsing, the first URL must really hold the encoded
  // spelling in its path and the plain one in its query. Otherwise the test could pass without
  // having covered both.
  ASSERT_NE(braces->href().find("%7B%7Btarget%7D%7D"), std::string::npos);
  ASSERT_NE(braces->href().find("v={{current_version}}"), std::string::npos);
  const std::vector<Url> endpoints{*braces, *encoded};

  (void)check_for_update(endpoints, current_version(), http);

  const std::string target(*build_target_name());
  const std::string arch(*build_architecture_name());
  const std::vector<std::string> expected{"/" + target + "/" + arch + "/1.2.2/x?v=1.2.2&a=" + arch,
                                          "/y/1.2.2?a=" + arch + "&t=" + target};
  EXPECT_EQ(server.targets(), expected);
}

// "{{Arch}}" is no known placeholder and stays as text, while the plain and the encoded "arch" are
// both replaced.
TEST(UpdateCheck, placeholder_names_are_case_sensitive) {
  EXPECT_EQ(fill_endpoint_template("https://e.com/{{Arch}}/{{arch}}/%7B%7Barch%7D%7D", {"1.2.2", "linux", "x86_64"}),
            "https://e.com/{{Arch}}/x86_64/x86_64");
}

// An empty list gets an error of its own, distinct from the one for endpoints that were tried and
// gave nothing.
TEST(UpdateCheck, empty_endpoint_list_is_a_builder_error) {
  CurlHttpClient http("vidloom/1.2.2");
  auto pending = check_for_update({}, current_version(), http);
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().message(), "Unable to prepare the updater: Unable to check update, `url` is required.");
}

// Unlike a refused connection or a 404, an endpoint that cannot be turned into a URL is not
// skipped: the good one behind it must see no request.
TEST(UpdateCheck, endpoint_that_does_not_fill_into_a_url_ends_the_check) {
  LoopbackHttpServer server({{"/a", json_reply(kNewer)}});
  CurlHttpClient http("vidloom/1.2.2");
  // Filled in, the host "h1.2.2" ends in a number and is no IPv4 address.
  const auto unfillable = Url::parse("http://h{{current_version}}/");
  // The template itself has to parse, or the failure below would come from the test's own input
  // and not from the filling.
  ASSERT_TRUE(unfillable) << unfillable.error();
  const std::vector<Url> endpoints{*unfillable, *Url::parse(server.url("/a"))};
  auto pending = check_for_update(endpoints, current_version(), http);
  ASSERT_FALSE(pending);
  EXPECT_TRUE(pending.error().message().starts_with("Vidloom Shell API error: ")) << pending.error().message();
  EXPECT_TRUE(server.targets().empty());
}

// The file URL parses without trouble, so the refusal has to come when it is requested. It ends
// the check, and the working endpoint after it stays unasked.
TEST(UpdateCheck, endpoint_of_another_scheme_is_refused_by_the_http_layer) {
  LoopbackHttpServer server({{"/a", json_reply(kNewer)}});
  CurlHttpClient http("vidloom/1.2.2");
  const std::vector<Url> endpoints{*Url::parse("file:///etc/passwd"), *Url::parse(server.url("/a"))};
  auto pending = check_for_update(endpoints, current_version(), http);
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().message(), "Vidloom Shell API error: URL scheme `file` is not supported");
  EXPECT_TRUE(server.targets().empty());
}

// A client that answers every request with one fixed status, for the codes
// that no real server library would send.
class FixedStatusClient final : public HttpClient {
 public:
  // Each response made by get() carries this status, whichever URL is asked, and has no headers.
  explicit FixedStatusClient(int status) : m_status(status) {}
  [[nodiscard]] std::expected<std::unique_ptr<HttpResponse>, HttpFailure> get(const Url&,
                                                                              std::span<const HttpHeader>) override {
    ++requests;
    return std::make_unique<Response>(m_status);
  }
  // Counts the calls of get(), which shows whether the check stopped at the first endpoint or went
  // on to the second.
  int requests = 0;

 private:
  class Response final : public HttpResponse {
   public:
    explicit Response(int status) : m_status(status) {}
    [[nodiscard]] int status() const override { return m_status; }
    [[nodiscard]] const std::vector<HttpHeader>& headers() const override { return m_headers; }
    // These statuses must be judged without touching the body, so any read fails the test.
    // ADD_FAILURE does not leave the function, hence the return value.
    [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<char>) override {
      ADD_FAILURE() << "the body of status " << m_status << " was read";
      return 0;
    }

   private:
    int m_status;
    std::vector<HttpHeader> m_headers;
  };
  int m_status;
};

TEST(UpdateCheck, status_outside_100_to_999_ends_the_check_with_a_builder_error) {
  // One request for two endpoints: a status out of range ends the check at once. 99 and 1000 are
  // the nearest values outside the range.
  for (const int status : {0, 99, 1000}) {
    FixedStatusClient http(status);
    const std::vector<Url> endpoints{*Url::parse("https://a.example/"), *Url::parse("https://b.example/")};
    auto pending = check_for_update(endpoints, current_version(), http);
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error().kind(), UpdateErrorKind::builder) << status;
    EXPECT_EQ(http.requests, 1) << status;
  }
  // Two requests for two endpoints: these codes are in range but bring no release, so the check
  // moves on and ends with release_not_found. 100 and 999 are the limits themselves.
  for (const int status : {100, 199, 300, 999}) {
    FixedStatusClient http(status);
    const std::vector<Url> endpoints{*Url::parse("https://a.example/"), *Url::parse("https://b.example/")};
    auto pending = check_for_update(endpoints, current_version(), http);
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error().kind(), UpdateErrorKind::release_not_found) << status;
    EXPECT_EQ(http.requests, 2) << status;
  }
}

// The client is never given the server's certificate, so the handshake has to fail. The direct
// request comes first to pin down the kind of failure, no_response, and the check then has to
// treat it like an endpoint that did not answer.
TEST(UpdateCheck, self_signed_https_server_is_refused_and_the_next_endpoint_tried) {
  testing::SelfSignedServer tls;
  ASSERT_TRUE(tls.ready()) << "could not start the TLS server";
  LoopbackHttpServer fallback({{"/a", json_reply(kSame)}});
  CurlHttpClient http("vidloom/1.2.2");

  auto direct = http.get(*Url::parse(tls.url()), {});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, HttpFailureKind::no_response);
  EXPECT_NE(direct.error().message.find("certificate"), std::string::npos) << direct.error().message;
  // The constructor already took the server's first line, the port, so this one is about the
  // connection just made. It shows that the refusal happened in the handshake, before any HTTP
  // request.
  const auto line = tls.next_line();
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("handshake failed:")) << *line;

  const std::vector<Url> endpoints{*Url::parse(tls.url()), *Url::parse(fallback.url("/a"))};
  auto pending = check_for_update(endpoints, current_version(), http);
  ASSERT_TRUE(pending) << pending.error().message();
  // Only the fallback serves kSame, so this version together with its single request proves that
  // the second endpoint supplied the answer.
  EXPECT_EQ(pending->version, "1.2.2");
  EXPECT_EQ(fallback.targets(), std::vector<std::string>{"/a"});
}

}  // namespace
}  // namespace vidloom
