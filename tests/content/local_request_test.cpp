/*
 * Follows a request address through serve_local_request to its status, headers, body and
 * diagnostic line. An address outside the base counts as the root; otherwise the path is cut at
 * its query or fragment, decoded and turned into a key. The key is tried as it is, then with
 * .html, then as a folder with index.html, and last comes the root's index page, without which
 * there is no response. The parameterized suite compares answers with files in the content folder,
 * while later tests build a TestStore to control which entries exist or are damaged. The final
 * test covers loggable_text, which makes text fit for a log line.
 */
#include "content/local_request.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "content/local_origin.hpp"
#include "tests/content/test_store.hpp"

namespace vidloom {
namespace {

using testing::bytes_of;
using testing::read_content_file;
using testing::TestStore;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Headers compare as an ordered list, so swapping the two in the response would fail the tests
// even with equal values.
Headers expected_headers(std::string_view type, std::string_view origin) {
  return {{"Content-Type", std::string(type)}, {"Access-Control-Allow-Origin", std::string(origin)}};
}

// The line names the .html key even when a later fallback answers: a request for assets logs
// assets.html although the root's index page is served. Callers pass the name already escaped and
// cut, as it should appear in the log.
std::string fallback_line(std::string_view name) {
  return "Asset `" + std::string(name) + "` not found; fallback to " + std::string(name) + ".html\n";
}

struct RequestCase {
  std::string address;
  std::string_view served_file;  // relative to the content folder
  std::string_view type;
  std::string diagnostics;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RequestCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* out) {
  *out << "\"" << c.address << "\"";
}

class ServeFromCompiledStore : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ServeFromCompiledStore, AnswersWithTheFileTypeAndHeaders) {
  const auto& c = GetParam();
  std::ostringstream diagnostics;
  // The origin comes from local_origin() because its value differs between platforms; a fixed
  // string would tie the suite to one of them.
  const auto response = serve_local_request(c.address, local_origin(), diagnostics);
  ASSERT_TRUE(response.has_value());
  // A fallback answers 200 as well, so the page cannot tell from the status that its file was
  // missing.
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->headers, expected_headers(c.type, local_origin()));
  EXPECT_EQ(response->body, read_content_file(c.served_file));
  EXPECT_EQ(diagnostics.str(), c.diagnostics);
}

// Has no trailing slash, so a case can append a path, a port or, as in kBase + "x/main.js", more
// letters of the host.
const std::string kBase = "vidloom://localhost";

INSTANTIATE_TEST_SUITE_P(
    LocalRequests, ServeFromCompiledStore,
    ::testing::Values(
        RequestCase{kBase, "index.html", "text/html", ""}, RequestCase{kBase + "/", "index.html", "text/html", ""},
        RequestCase{kBase + "/index.html", "index.html", "text/html", ""},
        RequestCase{kBase + "/splashscreen.html", "splashscreen.html", "text/html", ""},
        RequestCase{kBase + "/splashscreen", "splashscreen.html", "text/html", fallback_line("splashscreen")},
        RequestCase{kBase + "/assets/", "index.html", "text/html", fallback_line("assets")},
        RequestCase{kBase + "/assets", "index.html", "text/html", fallback_line("assets")},
        RequestCase{kBase + "/style.css", "style.css", "text/css", ""},
        RequestCase{kBase + "/script.js", "script.js", "text/javascript", ""},
        RequestCase{kBase + "/main.js?v=2#top", "main.js", "text/javascript", ""},
        RequestCase{kBase + "/main.js#top?v=2", "main.js", "text/javascript", ""},
        RequestCase{kBase + "/main.js/", "main.js", "text/javascript", ""},
        RequestCase{kBase + "/assets/adguard.js", "assets/adguard.js", "text/javascript", ""},
        RequestCase{kBase + "/assets/logo-text.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        RequestCase{kBase + "/assets/logo%2Dtext.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        RequestCase{kBase + "/assets/logo%2dtext.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        RequestCase{kBase + "/assets%2Flogo-text.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        RequestCase{kBase + "/assets\\logo-text.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        RequestCase{kBase + "/./assets//logo-text.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        // A "." component names nothing and is dropped, wherever it stands.
        RequestCase{kBase + "/./main.js", "main.js", "text/javascript", ""},
        RequestCase{kBase + "/assets/./logo-text.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        RequestCase{kBase + "/assets/%2E/logo-text.svg", "assets/logo-text.svg", "image/svg+xml", ""},
        RequestCase{kBase + "/assets/banner.bmp", "assets/banner.bmp", "image/bmp", ""},
        RequestCase{kBase + "/assets/dialogImage.bmp", "assets/dialogImage.bmp", "image/bmp", ""},
        // Keys are case-sensitive, and the type follows the requested name.
        RequestCase{kBase + "/Main.js", "index.html", "text/html", fallback_line("Main.js")},
        // A decoded name reaches standard error escaped and cut, never raw.
        RequestCase{kBase + "/a%0Ab%1B%5B2J", "index.html", "text/html", fallback_line("a\\x0ab\\x1b[2J")},
        RequestCase{kBase + "/c1%C2%9Bx", "index.html", "text/html", fallback_line("c1\\xc2\\x9bx")},
        RequestCase{kBase + "/" + std::string(300, 'n'), "index.html", "text/html",
                    fallback_line(std::string(200, 'n') + "...")},
        RequestCase{kBase + "/missing.svg", "index.html", "image/svg+xml", fallback_line("missing.svg")},
        RequestCase{kBase + "/missing.css", "index.html", "text/html", fallback_line("missing.css")},
        // ".." is no step up: it is part of the key, which names nothing.
        RequestCase{kBase + "/../index.html", "index.html", "text/html", fallback_line("../index.html")},
        // A "%" without two hexadecimal digits stays; a byte that is no UTF-8 becomes U+FFFD.
        RequestCase{kBase + "/%zz", "index.html", "text/html", fallback_line("%zz")},
        RequestCase{kBase + "/%4", "index.html", "text/html", fallback_line("%4")},
        RequestCase{kBase + "/%E9t%C3%A9", "index.html", "text/html", fallback_line("\xef\xbf\xbdt\xc3\xa9")},
        // Addresses outside the base are requests for the root.
        RequestCase{"https://www.youtube.com/main.js", "index.html", "text/html", ""},
        RequestCase{kBase + "x/main.js", "index.html", "text/html", ""},
        RequestCase{kBase + ":8080/main.js", "index.html", "text/html", ""},
        RequestCase{"", "index.html", "text/html", ""}));

TEST(ServeLocalRequest, AnswersWithTheRequestingWindowsOrigin) {
  std::ostringstream diagnostics;
  // The origin is echoed as given, for found and fallback answers alike; an empty one still yields
  // the header, with an empty value.
  for (const std::string_view origin : {"vidloom://localhost", "https://vidloom.localhost", ""}) {
    for (const std::string_view path : {"/main.js", "/missing"}) {
      const auto response = serve_local_request(kBase + std::string(path), origin, diagnostics);
      ASSERT_TRUE(response.has_value());
      ASSERT_EQ(response->headers.size(), 2u);
      EXPECT_EQ(response->headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", origin}));
    }
  }
}

TEST(ServeLocalRequest, TriesTheFallbacksInOrder) {
  TestStore fixture;
  // Both guide.html and guide/index.html exist, so the /guide case shows that the page is tried
  // before the folder. No docs.html exists, so /docs/ moves on to docs/index.html, and /other.json
  // falls through to the root's index page.
  fixture.add("/index.html", "<!DOCTYPE html><p>index</p>")
      .add("/guide.html", "<!DOCTYPE html><p>guide page</p>")
      .add("/guide/index.html", "<!DOCTYPE html><p>guide folder</p>")
      .add("/docs/index.html", "<!DOCTYPE html><p>docs folder</p>")
      .add("/notes", "plain notes");
  // The entries point at keys and bytes held by the fixture, so it must outlive the store.
  const auto store = fixture.store();

  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
    std::string diagnostics;
  };
  const Case cases[] = {
      {"/notes", "plain notes", "text/html", ""},
      {"/guide", "<!DOCTYPE html><p>guide page</p>", "text/html", fallback_line("guide")},
      {"/docs/", "<!DOCTYPE html><p>docs folder</p>", "text/html", fallback_line("docs")},
      {"/other.json", "<!DOCTYPE html><p>index</p>", "text/html", fallback_line("other.json")},
  };
  for (const auto& c : cases) {
    std::ostringstream diagnostics;
    const auto response = serve_local_request(store, kBase + std::string(c.path), local_origin(), diagnostics);
    ASSERT_TRUE(response.has_value()) << c.path;
    EXPECT_EQ(response->body, bytes_of(c.body)) << c.path;
    EXPECT_EQ(response->headers, expected_headers(c.type, local_origin())) << c.path;
    EXPECT_EQ(diagnostics.str(), c.diagnostics) << c.path;
  }
}

TEST(ServeLocalRequest, ADamagedEntryIsServedLikeAMissingOne) {
  TestStore fixture;
  const auto script = testing::brotli_compress(bytes_of("console.log('never served');"));
  // The script's stream lacks its last two bytes and the .html entry is no Brotli stream, so the
  // first two steps both fail on entries that exist. The search goes on to the index page, with
  // nothing of the script in the body, and the second failure adds no diagnostic line of its own.
  fixture.add("/index.html", "<!DOCTYPE html>index")
      .add_compressed("/app.js", {script.begin(), script.end() - 2})
      .add_compressed("/app.js.html", bytes_of("not brotli"));
  std::ostringstream diagnostics;
  const auto response = serve_local_request(fixture.store(), kBase + "/app.js", local_origin(), diagnostics);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body, bytes_of("<!DOCTYPE html>index"));
  EXPECT_EQ(response->headers, expected_headers("text/html", local_origin()));
  EXPECT_EQ(diagnostics.str(), fallback_line("app.js"));
}

TEST(ServeLocalRequest, FailsWhenTheIndexPageCannotBeRead) {
  TestStore without_index;
  without_index.add("/main.js", "export {};");
  TestStore damaged_index;
  const auto index = testing::brotli_compress(bytes_of("<!DOCTYPE html>index"));
  damaged_index.add_compressed("/index.html", {index.begin(), index.end() - 1});

  // An absent and a damaged index page must fail alike, whether asked for directly through the
  // empty path and the slash or reached as the last fallback from /missing.svg. Pointers are used
  // because TestStore cannot be copied.
  for (const TestStore* fixture : {&without_index, &damaged_index}) {
    for (const std::string path : {"", "/", "/missing.svg"}) {
      std::ostringstream diagnostics;
      EXPECT_FALSE(serve_local_request(fixture->store(), kBase + path, local_origin(), diagnostics).has_value())
          << path;
    }
  }
  // Entries that are present are still served.
  std::ostringstream diagnostics;
  const auto response = serve_local_request(without_index.store(), kBase + "/main.js", local_origin(), diagnostics);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body, bytes_of("export {};"));
  EXPECT_EQ(diagnostics.str(), "");

  std::ostringstream missing;
  (void)serve_local_request(without_index.store(), kBase + "/missing.svg", local_origin(), missing);
  // The fallback line is written before the outcome is known, so it appears even though this
  // request ends without a response.
  EXPECT_EQ(missing.str(), fallback_line("missing.svg"));
  EXPECT_FALSE(serve_local_request(AssetStore(), kBase, local_origin(), missing).has_value());
}

TEST(ServeLocalRequest, HtmlIsServedAsUtf8TextAndOtherBytesUnchanged) {
  // Mixes a lone 0xFF and a three-byte sequence cut after two bytes with well-formed two-byte and
  // four-byte characters, which must survive the conversion.
  const std::string ill_formed = "<!DOCTYPE html>\xff caf\xc3\xa9 \xe2\x82 end \xf0\x9f\x98\x80";
  TestStore fixture;
  fixture.add("/index.html", "<!DOCTYPE html>").add("/page.html", ill_formed).add("/data.bin", ill_formed);
  const auto store = fixture.store();
  std::ostringstream diagnostics;

  const auto page = serve_local_request(store, kBase + "/page.html", local_origin(), diagnostics);
  ASSERT_TRUE(page.has_value());
  // The cut sequence E2 82 becomes one U+FFFD, not one for each byte, so the count of replacements
  // depends on how the bytes group.
  EXPECT_EQ(page->body, bytes_of("<!DOCTYPE html>\xef\xbf\xbd caf\xc3\xa9 \xef\xbf\xbd end \xf0\x9f\x98\x80"));

  // Found through the ".html" fallback, so it is HTML too, though the name is not.
  const auto page_by_name = serve_local_request(store, kBase + "/page", local_origin(), diagnostics);
  ASSERT_TRUE(page_by_name.has_value());
  EXPECT_EQ(page_by_name->body, page->body);

  const auto data = serve_local_request(store, kBase + "/data.bin", local_origin(), diagnostics);
  ASSERT_TRUE(data.has_value());
  // These bytes open with the same doctype as the page, yet stay as they are: an HTML-like opening
  // alone does not trigger the conversion, whereas an entry stored under an .html key gets it.
  EXPECT_EQ(data->body, bytes_of(ill_formed));
}

TEST(LoggableText, EscapesWhatCouldDriveATerminalAndCutsBetweenCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
  };
  const std::string accents(99, 'a');
  // Escaping works on whole characters: U+009B is well-formed UTF-8 but a control, so both its
  // bytes are escaped, while an accented letter passes. The backslash is escaped too, so a literal
  // \x1b in the text cannot be mistaken for an escaped byte. E0 82 80 is an overlong form and
  // therefore ill-formed, which gives three escapes.
  const Case cases[] = {
      {"plain text", "https://example.org/a?b=c", "https://example.org/a?b=c"},
      {"C0 controls, DEL and the backslash", "a\x1b[2J\r\n\x7f\\b", "a\\x1b[2J\\x0d\\x0a\\x7f\\x5cb"},
      {"a C1 control, U+009B", "x\xc2\x9by", "x\\xc2\\x9by"},
      {"letters beyond ASCII stay", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"ill-formed bytes, one at a time",
       "a\xff\xc3"
       "b\xe0\x82\x80",
       "a\\xff\\xc3b\\xe0\\x82\\x80"},
      {"cut after 200 bytes", std::string(300, 'n'), std::string(200, 'n') + "..."},
      // 198 bytes, then a two-byte letter that ends at 200 and one more.
      {"a letter is not split", std::string(198, 'n') + "\xc3\xa9\xc3\xa9", std::string(198, 'n') + "\xc3\xa9..."},
      {"the cut counts the escapes", std::string(100, '\x01'),
       [] {
         // Each control byte takes four characters once escaped, so 50 of the 100 fill the limit
         // of 200, and the dots come on top of it.
         std::string out;
         for (int i = 0; i < 50; ++i) out += "\\x01";
         return out + "...";
       }()},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loggable_text(c.text), c.logged) << c.name;
  }
}

}  // namespace
}  // namespace vidloom
