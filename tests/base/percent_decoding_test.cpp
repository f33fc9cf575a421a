#include "base/percent_decoding.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

TEST(PercentDecode, decodes_only_a_percent_with_two_hex_digits) {
  struct Case {
    std::string_view text;
    std::string_view decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"%41%62", "Ab"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"%00", std::string_view("\0", 1)},
      // Anything else stays as it is, a percent at the end included.
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"a%", "a%"},
      {"%%41", "%A"},
      {"%2541", "%41"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

TEST(HexValue, reads_both_cases_and_refuses_other_characters) {
  EXPECT_EQ(hex_value('0'), 0);
  EXPECT_EQ(hex_value('9'), 9);
  EXPECT_EQ(hex_value('a'), 10);
  EXPECT_EQ(hex_value('F'), 15);
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(hex_value(c), -1) << int{c};
}

}  // namespace
}  // namespace vidloom
