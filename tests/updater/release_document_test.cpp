/*
 * Checks how the JSON of a release becomes a version and a package for one platform. The text goes
 * through three steps that can each fail: parsing, which also notes duplicate keys, then reading
 * the fields, then selecting the platform. The first table drives all three and stops at the
 * message a row expects, while the second looks at parsing alone. Each result is asserted before
 * the next step, because that step dereferences it.
 */
#include "updater/release/release_document.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

constexpr std::string_view kPlatform = "linux-x86_64";

// An empty `error` marks a row that must succeed. The fields are filled by position, so such a row
// passes `{}` and `false` to reach the version and url, and a failing row leaves those two out.
struct DocumentCase {
  std::string_view name;
  std::string_view json;
  // Either the failure message (a prefix of it when `prefix` is set) or the
  // offered version and the package url picked for kPlatform.
  std::string_view error = {};
  bool prefix = false;
  std::string_view version = {};
  std::string_view url = {};
};

void PrintTo(const DocumentCase& c, std::ostream* out) {
  *out << c.name;
}

class ReleaseDocumentRead : public ::testing::TestWithParam<DocumentCase> {};

// Even the rows that must fail are valid JSON, so parsing is asserted first. That includes the
// duplicate keys: the parser accepts them and the reader of the document refuses them.
TEST_P(ReleaseDocumentRead, reads_both_shapes_and_names_what_is_wrong) {
  const auto& param = GetParam();
  auto json = read_json(param.json);
  ASSERT_TRUE(json) << json.error();
  auto document = read_release_document(*json);
  if (!param.error.empty()) {
    ASSERT_FALSE(document) << document->version.to_string();
    // A prefix is enough where the message goes on to say why a url or a date was refused.
    if (param.prefix) {
      EXPECT_TRUE(document.error().starts_with(param.error)) << document.error();
    } else {
      EXPECT_EQ(document.error(), param.error);
    }
    return;
  }
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(document->version.to_string(), param.version);
  // A document of the single shape names no platform, yet this key must still give its one
  // package. With a platform table the key decides which entry is taken.
  auto entry = select_platform(*document, kPlatform);
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(entry->url.href(), param.url);
}

// The first five rows succeed. "vv2.0.0" loses both letters. In the platform row the top-level url
// and signature are invalid and still do no harm, so they are not checked once a table is there,
// while a null table counts as none. `name` and `version` fill the same field, so giving both is
// reported as a duplicate. With url and signature both missing, the url is named. The function at
// the end turns the row names into test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseDocumentRead,
    ::testing::Values(
        DocumentCase{"single_shape",
                     R"({"version":"1.3.0","url":"https://example.com/p.zip","signature":"c2ln"})",
                     {},
                     false,
                     "1.3.0",
                     "https://example.com/p.zip"},
        DocumentCase{"leading_v_characters_removed",
                     R"({"version":"vv2.0.0","url":"https://example.com/p.zip","signature":"c2ln"})",
                     {},
                     false,
                     "2.0.0",
                     "https://example.com/p.zip"},
        DocumentCase{"name_stands_for_version",
                     R"({"name":"2.0.0","url":"https://example.com/p.zip","signature":"c2ln"})",
                     {},
                     false,
                     "2.0.0",
                     "https://example.com/p.zip"},
        DocumentCase{"per_platform_shape_ignores_top_level_package",
                     R"({"version":"v1.3.0","notes":"n","pub_date":"2023-04-01T12:00:00Z",
                         "url":"not a url","signature":5,
                         "platforms":{"darwin-aarch64":{"url":"https://example.com/mac","signature":"m"},
                                      "linux-x86_64":{"url":"https://example.com/linux","signature":"l"}}})",
                     {},
                     false,
                     "1.3.0",
                     "https://example.com/linux"},
        DocumentCase{"unknown_keys_and_nulls_ignored",
                     R"({"version":"1.3.0","url":"https://example.com/p","signature":"s","extra":{"a":[1,2]},
                         "notes":null,"pub_date":null,"platforms":null})",
                     {},
                     false,
                     "1.3.0",
                     "https://example.com/p"},
        DocumentCase{"keys_are_case_sensitive", R"({"Version":"1.3.0","url":"https://e.com/","signature":"s"})",
                     "missing field `version`"},
        DocumentCase{"version_2_0_refused", R"({"version":"2.0","url":"https://e.com/","signature":"s"})",
                     "unexpected end of input while parsing patch version number in `2.0`"},
        DocumentCase{"version_not_a_string", R"({"version":130,"url":"https://e.com/","signature":"s"})",
                     "invalid type: number, expected a string for `version`"},
        DocumentCase{"version_and_name_together",
                     R"({"version":"1.3.0","name":"1.3.0","url":"https://e.com/","signature":"s"})",
                     "duplicate field `version`"},
        DocumentCase{"duplicate_key", R"({"version":"1.3.0","version":"1.4.0","url":"https://e.com/","signature":"s"})",
                     "duplicate field `version`"},
        DocumentCase{"duplicate_platform_key",
                     R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"https://e.com/","signature":"s"},
                                                        "linux-x86_64":{"url":"https://e.com/","signature":"s"}}})",
                     "duplicate field `linux-x86_64`"},
        DocumentCase{"url_missing", R"({"version":"1.3.0","signature":"s"})",
                     "the `url` field was not set on the updater response"},
        DocumentCase{"signature_missing", R"({"version":"1.3.0","url":"https://e.com/"})",
                     "the `signature` field was not set on the updater response"},
        DocumentCase{"url_checked_before_signature", R"({"version":"1.3.0"})",
                     "the `url` field was not set on the updater response"},
        DocumentCase{"url_not_absolute", R"({"version":"1.3.0","url":"/p.zip","signature":"s"})",
                     "invalid value for `url`: ", true},
        DocumentCase{"pub_date_plain_date",
                     R"({"version":"1.3.0","pub_date":"2023-04-01","url":"https://e.com/","signature":"s"})",
                     "invalid value for `pub_date`: ", true},
        DocumentCase{"pub_date_not_a_string",
                     R"({"version":"1.3.0","pub_date":1,"url":"https://e.com/","signature":"s"})",
                     "invalid value for `pub_date`: ", true},
        DocumentCase{"with_elevated_task_not_a_boolean",
                     R"({"version":"1.3.0","url":"https://e.com/","signature":"s","with_elevated_task":"yes"})",
                     "invalid type: string, expected a boolean for `with_elevated_task`"},
        DocumentCase{"platform_entry_without_signature",
                     R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"https://e.com/"}}})",
                     "platform `linux-x86_64`: missing field `signature`"},
        DocumentCase{"platforms_not_an_object", R"({"version":"1.3.0","platforms":[]})",
                     "invalid type: array, expected an object for `platforms`"},
        DocumentCase{"not_an_object", R"(["1.3.0"])", "invalid type: array, expected a release object"}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw string leaves the escapes to the JSON parser, so the notes must come back with real
// quotes and a real line feed. The date has to keep its offset of two hours instead of being
// turned into UTC. The flag stands at the top level and must reach the entry that is selected.
TEST(ReleaseDocumentFields, keeps_notes_date_and_elevated_task_flag) {
  auto json = read_json(R"({"version":"1.3.0","notes":"line \"one\"\nline two",
      "pub_date":"2023-04-01T12:00:00+02:00","url":"https://e.com/p","signature":"s","with_elevated_task":true})");
  ASSERT_TRUE(json);
  auto document = read_release_document(*json);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(document->notes, "line \"one\"\nline two");
  ASSERT_TRUE(document->pub_date);
  EXPECT_EQ(to_rfc3339(*document->pub_date), "2023-04-01T12:00:00+02:00");
  auto entry = select_platform(*document, kPlatform);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->with_elevated_task);
  EXPECT_EQ(entry->signature, "s");
}

// The document is valid by itself, so reading it succeeds and the lack of the platform shows up
// when it is selected.
TEST(ReleaseDocumentPlatforms, a_table_without_the_platform_key_is_target_not_found) {
  auto json =
      read_json(R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://e.com/","signature":"s"}}})");
  ASSERT_TRUE(json);
  auto document = read_release_document(*json);
  ASSERT_TRUE(document) << document.error();
  auto entry = select_platform(*document, "windows-x86_64");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().message(), "the platform `windows-x86_64` was not found on the response `platforms` object");
}

// The text is a view with its own length, so that a row can hold zero bytes.
struct JsonCase {
  std::string_view text;
  bool valid;
};

void PrintTo(const JsonCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class JsonRead : public ::testing::TestWithParam<JsonCase> {};

// White space around the value is accepted, but no value at all, or anything after the first one,
// is an error. If the outcome is wrong, the message shows the parsed value or the error, whichever
// there is.
TEST_P(JsonRead, takes_exactly_one_value) {
  auto json = read_json(GetParam().text);
  EXPECT_EQ(json.has_value(), GetParam().valid) << (json ? json->value.dump() : json.error());
  if (!json) {
    // Messages of the JSON library start with this bracketed tag, which must not be part of the
    // error that is passed on.
    EXPECT_FALSE(json.error().starts_with("[json.exception")) << json.error();
  }
}

// The last three rows give their length because a view made from a plain literal would end at the
// first zero byte and turn them into valid JSON: "[1]", one zero and " trailing" are 3 + 1 + 9 =
// 13 bytes. The row with the byte 0xff is refused because a string has to be valid UTF-8.
INSTANTIATE_TEST_SUITE_P(Cases, JsonRead,
                         ::testing::Values(JsonCase{R"( {"a":1} )", true}, JsonCase{"\n[1,2]\t", true},
                                           JsonCase{"", false}, JsonCase{"   ", false},
                                           JsonCase{"<html><body>hi</body></html>", false},
                                           JsonCase{R"({"a":1} x)", false}, JsonCase{R"({"a":1}{"b":2})", false},
                                           JsonCase{R"({"a":1,})", false}, JsonCase{"{\"a\":\"\xff\"}", false},
                                           JsonCase{R"({"a":1} // note)", false},
                                           JsonCase{std::string_view("[1]\0 trailing", 13), false},
                                           JsonCase{std::string_view("[1]\0", 4), false},
                                           JsonCase{std::string_view("{\"a\":1}\0\0", 9), false}));

// First means first in reading order. The second "x" inside "a" comes before the repeated "k" and
// before "a" itself is repeated, so "x" is the one reported, although it lies deeper than "a".
TEST(JsonReadDuplicates, finds_the_first_duplicate_at_any_depth) {
  auto json = read_json(R"({"a":{"x":1,"y":2,"x":3},"b":[{"k":1,"k":2}],"a":0})");
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(json->duplicate_key, "x");
  // The same key in two separate objects is no duplicate, so keys have to be compared within one
  // object at a time.
  auto clean = read_json(R"({"a":{"x":1},"b":{"x":1}})");
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->duplicate_key, std::nullopt);
  EXPECT_EQ(clean->value["b"]["x"], 1);
}

}  // namespace
}  // namespace vidloom
