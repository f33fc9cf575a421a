/*
 * Checks download_update over actual loopback connections, with a curl client on one end and a
 * server giving scripted replies on the other. A table pairs each reply with a size bound and
 * either the body to expect or the start of the error message, and one parameterized test runs
 * them all. Separate tests look at the request the server received, at failures before any
 * response, and, through a wrapping client, at the size of each read. The last test covers the
 * reason phrases that end up in the status errors.
 */
#include "updater/net/update_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "tests/updater/loopback_http_server.hpp"
#include "updater/net/http_client_linux.hpp"
#include "updater/net/http_reason_phrase.hpp"

namespace vidloom {
namespace {

using testing::closed_port;
using testing::http_reply;
using testing::LoopbackHttpServer;
using testing::ServerReply;

// Makes bytes that depend on their position, so a lost, repeated or misplaced piece shows up in
// the comparison. Multiplying by 131 alone would repeat every 256 bytes; the term i / 4093 breaks
// that. Byte 253 is 119, and byte 4093, at the same place in its run of 256, is 120.
std::string package_of_size(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return bytes;
}

// Writes the body in chunked transfer coding: a hexadecimal size line before each piece and a
// zero-sized chunk at the end. A piece of 40000 gives "9c40", and substr shortens the last one. An
// empty body yields just the ending chunk; piece must not be 0, or the loop would not advance.
std::string chunked(std::string_view body, std::size_t piece) {
  std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const auto part = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    raw += size;
    raw += part;
    raw += "\r\n";
  }
  return raw + "0\r\n\r\n";
}

// The address must parse, because the result is dereferenced unchecked.
PendingUpdate pending_at(const std::string& url) {
  PendingUpdate update;
  update.should_update = true;
  update.version = "1.3.0";
  update.download_url = *Url::parse(url);
  return update;
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct DownloadCase {
  std::string name;
  ServerReply reply;
  std::size_t max_size;
  // Empty: the download yields `body`.
  std::string error;
  // Compared only when error is empty; the failing cases leave it empty.
  std::string body;
};

void PrintTo(const DownloadCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<DownloadCase> download_cases() {
  // 3145733 bytes, which is 192 reads of 16384 and a last one of 5, so the end of the body does
  // not fall on a read boundary.
  const std::string big = package_of_size(3 * 1024 * 1024 + 5);
  const std::string small = package_of_size(1000);
  // A body held back behind its headers: reading it would never end.
  const auto held_back = [](std::string_view status_line) {
    return ServerReply{"HTTP/1.1 " + std::string(status_line) + "\r\nContent-Length: 10\r\n\r\n", false, true};
  };
  // The bound is inclusive: 1000 bytes pass at 1000 and 1001 do not. A chunked reply declares no
  // length, so there the bound has to hold against the bytes as they arrive. The 2^50 case fails
  // with a body of only 1000 bytes, which shows that the memory asked for follows the bound and
  // not the body.
  return {
      {"content_length", http_reply(200, "OK", big), kPackageMaxSize, "", big},
      {"no_content_length", ServerReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big}, kPackageMaxSize, "",
       big},
      {"chunked_without_content_length", ServerReply{chunked(big, 40000)}, kPackageMaxSize, "", big},
      {"empty_package", http_reply(200, "OK", ""), kPackageMaxSize, "", ""},
      {"exactly_at_the_bound", http_reply(200, "OK", small), 1000, "", small},
      {"past_the_bound", http_reply(200, "OK", small + "!"), 1000,
       "Network error: the update package is larger than the 1000 bytes the program accepts", ""},
      {"chunked_past_the_bound", ServerReply{chunked(big, 5000)}, 100000,
       "Network error: the update package is larger than the 100000 bytes the program accepts", ""},
      {"not_found_body_unread", held_back("404 Not Found"), kPackageMaxSize,
       "Network error: Download request failed with status: 404 Not Found", ""},
      {"status_without_a_reason_phrase", held_back("599 Whatever"), kPackageMaxSize,
       "Network error: Download request failed with status: 599 <unknown status code>", ""},
      {"redirect_without_location", held_back("302 Found"), kPackageMaxSize,
       "Network error: Download request failed with status: 302 Found", ""},
      {"cut_mid_body", ServerReply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + small}, kPackageMaxSize, "`",
       ""},
      {"cut_mid_chunk", ServerReply{chunked(big, 40000).substr(0, 100000)}, kPackageMaxSize, "`", ""},
      {"no_answer", testing::hang_up(), kPackageMaxSize, "Vidloom Shell API error: ", ""},
      {"bound_the_machine_cannot_hold", http_reply(200, "OK", small), std::size_t{1} << 50, "`Cannot allocate memory`",
       ""},
  };
}

class DownloadUpdate : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(DownloadUpdate, yields_the_whole_body_or_says_why_not) {
  const auto& param = GetParam();
  LoopbackHttpServer server({{"/p.zip", param.reply}});
  CurlHttpClient http("vidloom/1.2.2");

  auto package = download_update(pending_at(server.url("/p.zip")), http, param.max_size);

  if (param.error.empty()) {
    ASSERT_TRUE(package) << package.error().message();
    EXPECT_EQ(package->size(), param.body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(text_of(package->bytes()) == param.body);
  } else {
    ASSERT_FALSE(package) << package->size() << " bytes";
    // Only the start has to match, since some cases give just the opening backquote or prefix and
    // leave the rest of the text open.
    EXPECT_TRUE(package.error().message().starts_with(param.error)) << package.error().message();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadUpdate, ::testing::ValuesIn(download_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(DownloadUpdateRequest, asks_for_octet_stream_as_the_updater) {
  LoopbackHttpServer server({{"/p.zip", http_reply(200, "OK", "x")}});
  CurlHttpClient http("vidloom/1.2.2");
  ASSERT_TRUE(download_update(pending_at(server.url("/p.zip?v=1")), http));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/p.zip?v=1");
  EXPECT_EQ(find_header(requests[0].headers, "Accept"), "application/octet-stream");
  // The client was built with another agent string, so this shows that the download's own header
  // wins over the client's default.
  EXPECT_EQ(find_header(requests[0].headers, "User-Agent"), "vidloom-shell/updater");
  EXPECT_EQ(find_header(requests[0].headers, "Connection"), "close");
}

// One address has a scheme the client does not accept, the other a port where nobody listens.
// Neither gets as far as a response, and both must end in the same error kind.
TEST(DownloadUpdateRequest, addresses_the_client_refuses_or_cannot_reach_are_shell_api_errors) {
  CurlHttpClient http("vidloom/1.2.2");
  for (const std::string& url :
       {std::string("ftp://127.0.0.1/p.zip"), "http://127.0.0.1:" + std::to_string(closed_port()) + "/p.zip"}) {
    auto package = download_update(pending_at(url), http);
    ASSERT_FALSE(package) << url;
    EXPECT_EQ(package.error().kind(), UpdateErrorKind::shell_api) << url;
  }
}

// Passes reads through and notes how many bytes each one asked for.
class ReadSizeRecorder final : public HttpClient {
 public:
  explicit ReadSizeRecorder(HttpClient& inner) : m_inner(inner) {}
  [[nodiscard]] std::expected<std::unique_ptr<HttpResponse>, HttpFailure> get(
      const Url& url, std::span<const HttpHeader> headers) override {
    auto response = m_inner.get(url, headers);
    if (!response) return std::unexpected(response.error());
    // The response keeps a reference to largest_read, so the recorder has to outlive the responses
    // it hands out.
    return std::make_unique<Response>(std::move(*response), largest_read);
  }
  std::size_t largest_read = 0;

 private:
  class Response final : public HttpResponse {
   public:
    Response(std::unique_ptr<HttpResponse> inner, std::size_t& largest)
        : m_inner(std::move(inner)), m_largest(largest) {}
    [[nodiscard]] int status() const override { return m_inner->status(); }
    [[nodiscard]] const std::vector<HttpHeader>& headers() const override { return m_inner->headers(); }
    [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<char> into) override {
      // Notes the room offered by the caller, not the bytes received, which may be fewer.
      m_largest = std::max(m_largest, into.size());
      return m_inner->read(into);
    }

   private:
    std::unique_ptr<HttpResponse> m_inner;
    std::size_t& m_largest;
  };
  HttpClient& m_inner;
};

// 200000 bytes take 12 full reads of 16384 and 3392 more, so a full-sized request must occur.
// Equality also catches a buffer that has become smaller.
TEST(DownloadUpdateRequest, reads_the_body_in_chunks_of_at_most_16384_bytes) {
  const std::string body = package_of_size(200000);
  LoopbackHttpServer server({{"/p.zip", http_reply(200, "OK", body)}});
  CurlHttpClient curl("vidloom/1.2.2");
  ReadSizeRecorder http(curl);
  auto package = download_update(pending_at(server.url("/p.zip")), http);
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_EQ(package->size(), body.size());
  EXPECT_EQ(http.largest_read, 16384u);
}

TEST(HttpReasonPhrase, names_registered_codes_only) {
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(200), "OK");
  EXPECT_EQ(http_reason_phrase(413), "Content Too Large");
  EXPECT_EQ(http_reason_phrase(511), "Network Authentication Required");
  // 306 and 418 lie between registered codes and still have no phrase. 599 is the code the
  // download table uses to get "<unknown status code>".
  for (const int unregistered : {0, 99, 199, 306, 418, 599, 999}) {
    EXPECT_EQ(http_reason_phrase(unregistered), std::nullopt) << unregistered;
  }
}

}  // namespace
}  // namespace vidloom
