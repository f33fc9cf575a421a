/*
 * Checks how Version::parse accepts and refuses text and how compare_versions orders the results.
 * The parse cases go through a round trip: what is accepted must print as expected, and what is
 * refused must carry an error text. The order cases are pairs, compared in both directions.
 * Separate tests cover equality and the size of the error for very long input.
 */
#include "updater/release/version.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

// With canonical left empty, a valid text must print back exactly as it was written.
struct ParseCase {
  std::string_view text;
  bool valid;
  std::string_view canonical = {};
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, accepts_exactly_the_semver_grammar) {
  const auto& param = GetParam();
  auto version = Version::parse(param.text);
  // The message picks the printed version or the error by the result, since only one of them
  // exists. ASSERT keeps the branches below from running on an unexpected result.
  ASSERT_EQ(version.has_value(), param.valid) << (version ? version->to_string() : version.error());
  if (version) {
    EXPECT_EQ(version->to_string(), param.canonical.empty() ? param.text : param.canonical);
  } else {
    EXPECT_FALSE(version.error().empty());
  }
}

// 18446744073709551615 is the largest 64-bit unsigned number and is accepted; one more is refused
// and does not wrap to 0. In a pre-release the ban on leading zeros applies to identifiers of
// digits only: "01" fails, but "0a" passes because of its letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionParse,
    ::testing::Values(ParseCase{"1.2.2", true}, ParseCase{"0.0.0", true}, ParseCase{"1.2.3-beta.1", true},
                      ParseCase{"1.2.2-rc.1", true}, ParseCase{"1.2.2+build.5", true},
                      ParseCase{"1.0.0-alpha-1.x-y+001.sha-5114f85", true}, ParseCase{"18446744073709551615.0.0", true},
                      // Build identifiers may carry leading zeros; pre-release ones may not.
                      ParseCase{"1.2.3+007", true}, ParseCase{"1.2.3-0a", true}, ParseCase{"2.0", false},
                      ParseCase{"2", false}, ParseCase{"", false}, ParseCase{"v2.0.0", false},
                      ParseCase{"01.2.3", false}, ParseCase{"1.02.3", false}, ParseCase{"1.2.03", false},
                      ParseCase{"1.2.3-01", false}, ParseCase{"1.2.3-", false}, ParseCase{"1.2.3+", false},
                      ParseCase{"1.2.3-a..b", false}, ParseCase{"1.2.3-a_b", false}, ParseCase{"1.2.3 ", false},
                      ParseCase{" 1.2.3", false}, ParseCase{"1.2.3.4", false}, ParseCase{"1..3", false},
                      ParseCase{"18446744073709551616.0.0", false}, ParseCase{"-1.2.3", false},
                      ParseCase{"1.2.3-é", false}));

struct OrderCase {
  std::string_view lower;
  std::string_view higher;
};

// Makes a failed case readable as a relation, such as "1.9.9 < 1.10.0".
void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << c.lower << " < " << c.higher;
}

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

// Comparing both ways round catches an ordering that answers "less" whichever side comes first.
TEST_P(VersionOrder, orders_by_precedence_then_build_metadata) {
  const auto lower = Version::parse(GetParam().lower);
  const auto higher = Version::parse(GetParam().higher);
  // Both texts must parse before they are dereferenced.
  ASSERT_TRUE(lower && higher);
  EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less);
  EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater);
}

// Semantic Versioning ignores build metadata for precedence, but here it breaks ties: none comes
// before some, numbers compare by value (9 before 10), and numbers come before words. "1" comes
// before "01", which has the same value but one more zero. In "1.0.0--" the pre-release is a
// single hyphen, a word, so it ranks above the number 1. The pre-release decides before the build
// does, so "1.0.0-rc.1+z" stays below "1.0.0".
INSTANTIATE_TEST_SUITE_P(Cases, VersionOrder,
                         ::testing::Values(OrderCase{"1.2.2", "1.2.3-beta.1"}, OrderCase{"1.2.2-rc.1", "1.2.2"},
                                           OrderCase{"1.2.2", "1.2.2+build.5"}, OrderCase{"1.2.2", "2.0.0"},
                                           OrderCase{"1.9.9", "1.10.0"}, OrderCase{"1.0.9", "1.0.10"},
                                           // The chain from the Semantic Versioning text.
                                           OrderCase{"1.0.0-alpha", "1.0.0-alpha.1"},
                                           OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                           OrderCase{"1.0.0-alpha.beta", "1.0.0-beta"},
                                           OrderCase{"1.0.0-beta", "1.0.0-beta.2"},
                                           OrderCase{"1.0.0-beta.2", "1.0.0-beta.11"},
                                           OrderCase{"1.0.0-beta.11", "1.0.0-rc.1"}, OrderCase{"1.0.0-rc.1", "1.0.0"},
                                           // Numeric identifiers longer than any integer still compare by value.
                                           OrderCase{"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
                                           OrderCase{"1.0.0-1", "1.0.0--"}, OrderCase{"1.0.0-A", "1.0.0-a"},
                                           OrderCase{"1.0.0+build.9", "1.0.0+build.10"},
                                           OrderCase{"1.0.0+9", "1.0.0+a"}, OrderCase{"1.0.0+a", "1.0.0+a.b"},
                                           OrderCase{"1.0.0+1", "1.0.0+01"}, OrderCase{"1.0.0-rc.1+z", "1.0.0"}));

TEST(VersionOrderEquality, equal_only_when_every_part_is_equal) {
  const auto a = Version::parse("1.2.2-rc.1+build.5");
  const auto b = Version::parse("1.2.2-rc.1+build.5");
  ASSERT_TRUE(a && b);
  // The ordering and operator== must agree, so both are checked on versions parsed separately.
  EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::equal);
  EXPECT_EQ(*a, *b);
}

TEST(VersionParse, quotes_at_most_a_short_excerpt_of_a_huge_input) {
  // Three ways to fail after millions of characters: no dots at all, a bad character at the very
  // end, and a huge number with a part missing.
  for (const std::string& text : {std::string(10'000'000, '7'), "1.2.3-" + std::string(5'000'000, 'a') + "!",
                                  std::string(5'000'000, '1') + ".2"}) {
    auto version = Version::parse(text);
    ASSERT_FALSE(version);
    // The message is cut as well, so a failure does not print megabytes.
    EXPECT_LT(version.error().size(), 300u) << version.error().substr(0, 300);
    // The bytes are U+2026, the ellipsis, in UTF-8. It stands right before the closing backtick,
    // so the quoted excerpt itself shows that it was shortened.
    EXPECT_NE(version.error().find("\xE2\x80\xA6`"), std::string::npos) << version.error().substr(0, 300);
  }
}

}  // namespace
}  // namespace vidloom
