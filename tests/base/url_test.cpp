#include "base/url.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

struct UrlCase {
  std::string_view input;
  // Empty: the input must be refused.
  std::string_view href;
};

void PrintTo(const UrlCase& c, std::ostream* out) {
  *out << '"' << c.input << '"';
}

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, serialises_like_the_url_standard) {
  const auto& param = GetParam();
  auto url = Url::parse(param.input);
  if (param.href.empty()) {
    ASSERT_FALSE(url) << url->href();
    EXPECT_FALSE(url.error().empty());
    return;
  }
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->href(), param.href);
  // The serialised form parses back to itself.
  auto again = Url::parse(url->href());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        UrlCase{"https://example.com/a/{{current_version}}/b?v={{arch}}",
                "https://example.com/a/%7B%7Bcurrent_version%7D%7D/b?v={{arch}}"},
        UrlCase{"HTTPS://Example.COM:443/", "https://example.com/"},
        UrlCase{"http://example.com:8080", "http://example.com:8080/"},
        UrlCase{"http://example.com:0080/", "http://example.com/"},
        UrlCase{"http://example.com:/x", "http://example.com/x"},
        UrlCase{"  http://example.com/\t\n ", "http://example.com/"},
        UrlCase{"http://example.com/a b\"<>`^", "http://example.com/a%20b%22%3C%3E%60%5E"},
        UrlCase{"http://example.com/?q=a b'\"<>", "http://example.com/?q=a%20b%27%22%3C%3E"},
        UrlCase{"http://example.com/#a b`", "http://example.com/#a%20b%60"},
        UrlCase{"http://example.com/%7b%zz", "http://example.com/%7b%zz"},
        UrlCase{"http://example.com/\xC3\xA9", "http://example.com/%C3%A9"},
        UrlCase{"http://example.com/a/./b/../c/..", "http://example.com/a/"},
        UrlCase{"http://example.com/a/%2e%2E/b", "http://example.com/b"},
        UrlCase{"http://example.com/../../x", "http://example.com/x"},
        UrlCase{"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
        UrlCase{"http:example.com/a", "http://example.com/a"}, UrlCase{"http:///x", "http://x/"},
        UrlCase{"http://@example.com/", "http://example.com/"},
        UrlCase{"http://user:p@ss@example.com/", "http://user:p%40ss@example.com/"},
        UrlCase{"http://%45xample.com/", "http://example.com/"}, UrlCase{"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
        UrlCase{"http://0x7f.1/", "http://127.0.0.1/"}, UrlCase{"http://2130706433/", "http://127.0.0.1/"},
        UrlCase{"http://0177.0.0.1./", "http://127.0.0.1/"},
        // Each part, and the last one for the bytes it stands for, up to its largest value.
        UrlCase{"http://255.1.1.1/", "http://255.1.1.1/"}, UrlCase{"http://1.2.65535/", "http://1.2.255.255/"},
        UrlCase{"http://4294967295/", "http://255.255.255.255/"}, UrlCase{"http://[::1]:80/", "http://[::1]/"},
        UrlCase{"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        UrlCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        UrlCase{"http://[::ffff:255.1.1.255]/", "http://[::ffff:ff01:1ff]/"},
        UrlCase{"vidloom://localhost/index.html", "vidloom://localhost/index.html"},
        UrlCase{"Custom://Host", "custom://Host"}, UrlCase{"file:///tmp/a", "file:///tmp/a"},
        UrlCase{"file://localhost/tmp/a", "file:///tmp/a"},
        // International names go out in their ASCII form; "xn--" labels must be valid.
        UrlCase{"http://\xC3\xA9xample.com/", "http://xn--xample-9ua.com/"},
        UrlCase{"http://B\xC3\xBC"
                "cher.example/x",
                "http://xn--bcher-kva.example/x"},
        UrlCase{"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},
        UrlCase{"http://%C3%A9xample.com/", "http://xn--xample-9ua.com/"},
        UrlCase{"http://\xEF\xBD\x85xample\xEF\xBC\x8E"
                "com/",
                "http://example.com/"},
        UrlCase{"http://XN--NXA.example/", "http://xn--nxa.example/"},
        // Refused.
        UrlCase{"", ""}, UrlCase{"/relative/path", ""}, UrlCase{"example.com", ""}, UrlCase{"1http://x/", ""},
        UrlCase{"mailto:someone@example.com", ""}, UrlCase{"http://", ""}, UrlCase{"http://user@/", ""},
        UrlCase{"http://example.com:65536/", ""}, UrlCase{"http://example.com:8a/", ""},
        UrlCase{"http://exa mple.com/", ""}, UrlCase{"http://exa%20mple.com/", ""}, UrlCase{"http://ex<ample.com/", ""},
        UrlCase{"http://1.2.3.256/", ""}, UrlCase{"http://256.1.1.1/", ""}, UrlCase{"http://1.2.65536/", ""},
        UrlCase{"http://4294967296/", ""}, UrlCase{"http://1.2.3.4.5/", ""}, UrlCase{"http://[::1/", ""},
        UrlCase{"http://[1:2:3:4:5:6:7:8:9]/", ""}, UrlCase{"http://[::1::2]/", ""},
        UrlCase{"http://[::ffff:1.1.1.256]/", ""}, UrlCase{"http://xn--a.example/", ""},
        UrlCase{"http://xn--.example/", ""}, UrlCase{"http://xn--zz/", ""},
        UrlCase{"http://\xC3\xA9x\xC3"
                "ample.com/",
                ""},
        UrlCase{"http://\xE2\x80\x8D.example/", ""}));

TEST(UrlParts, exposes_scheme_host_port_path_and_origin) {
  auto url = Url::parse("HTTP://Example.com:8080/a/b?x=1#frag");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8080));
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), std::optional<std::string_view>("x=1"));
  EXPECT_EQ(url->fragment(), std::optional<std::string_view>("frag"));
  EXPECT_EQ(url->origin(), "http://example.com:8080");

  auto plain = Url::parse("https://example.com");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->query(), std::nullopt);
  EXPECT_EQ(plain->origin(), "https://example.com");
}

TEST(UrlParse, quotes_at_most_a_short_excerpt_of_a_huge_input) {
  auto port = Url::parse("http://example.com:" + std::string(10'000'000, '9') + "/");
  ASSERT_FALSE(port);
  EXPECT_LT(port.error().size(), 200u) << port.error().substr(0, 200);
  EXPECT_NE(port.error().find("\xE2\x80\xA6"), std::string::npos) << port.error();
}

}  // namespace
}  // namespace vidloom
