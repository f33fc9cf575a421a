/*
 * Checks how a local address is turned into a status, a header block and a body. Each table row
 * goes through answer_local_resource, and the answer is compared with the expected file's own
 * content, while a string stream catches the diagnostics. Those rows use the overload without a
 * store; the last test passes stores of its own, one empty and one whose index cannot be decoded,
 * and expects no answer at all.
 */
#include "host/win32/local_resource.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/content/test_store.hpp"

namespace vidloom::win32 {
namespace {

using testing::read_content_file;

struct ResourceCase {
  std::string_view address;  // as the engine reports it
  std::string_view served_file;
  std::string_view type;
  std::string_view diagnostics;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the struct's
// namespace; it names a failing case by its address.
void PrintTo(const ResourceCase& c, std::ostream* out) {
  *out << "\"" << c.address << "\"";
}

class AnswerLocalResource : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(AnswerLocalResource, ServesTheFileUnderTheHttpsOriginInTheEnginesParts) {
  const auto& c = GetParam();
  std::ostringstream diagnostics;
  const auto answer = answer_local_resource(c.address, diagnostics);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->reason, "OK");
  // The text is compared exactly, so the order matters and no \r\n may follow the last header.
  EXPECT_EQ(answer->headers,
            "Content-Type: " + std::string(c.type) + "\r\nAccess-Control-Allow-Origin: https://vidloom.localhost");
  EXPECT_EQ(answer->body, read_content_file(c.served_file));
  EXPECT_EQ(diagnostics.str(), c.diagnostics);
}

// The name splashscreen is not found as it stands and falls back to the .html file, with a note;
// the query and fragment of main.js are dropped; %2D stands for the hyphen in the file's name.
INSTANTIATE_TEST_SUITE_P(
    EngineRequests, AnswerLocalResource,
    ::testing::Values(ResourceCase{"https://vidloom.localhost/", "index.html", "text/html", ""},
                      ResourceCase{"https://vidloom.localhost/splashscreen.html", "splashscreen.html", "text/html", ""},
                      ResourceCase{"https://vidloom.localhost/splashscreen", "splashscreen.html", "text/html",
                                   "Asset `splashscreen` not found; fallback to splashscreen.html\n"},
                      ResourceCase{"https://vidloom.localhost/main.js?v=2#top", "main.js", "text/javascript", ""},
                      ResourceCase{"https://vidloom.localhost/assets/logo%2Dtext.svg", "assets/logo-text.svg",
                                   "image/svg+xml", ""},
                      ResourceCase{"https://vidloom.localhost/assets/banner.bmp", "assets/banner.bmp", "image/bmp", ""},
                      // Not the https form of a local address: answered as the root.
                      ResourceCase{"https://www.youtube.com/main.js", "index.html", "text/html", ""}));

TEST(AnswerLocalResourceFromStore, LeavesTheRequestToTheEngineWhenNotEvenTheIndexReads) {
  std::ostringstream diagnostics;
  EXPECT_FALSE(answer_local_resource(AssetStore(), "https://vidloom.localhost/main.js", diagnostics).has_value());

  testing::TestStore damaged;
  damaged.add_compressed("/index.html", testing::bytes_of("not brotli"));
  EXPECT_FALSE(answer_local_resource(damaged.store(), "https://vidloom.localhost/", diagnostics).has_value());
}

}  // namespace
}  // namespace vidloom::win32
