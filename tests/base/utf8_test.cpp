#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vidloom {
namespace {

struct Utf8Case {
  std::string_view name;
  std::string text;
  // The length of the longest well-formed prefix.
  std::size_t valid_prefix;
};

void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << c.name;
}

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, accepts_only_well_formed_sequences) {
  const auto& param = GetParam();
  EXPECT_EQ(valid_utf8_prefix(as_utf8_bytes(param.text)), param.valid_prefix);
  EXPECT_EQ(is_valid_utf8(param.text), param.valid_prefix == param.text.size());
}

// Each ill-formed case stands after a run of ASCII long enough for the
// eight-byte skip to pass over it first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validation,
    ::testing::Values(Utf8Case{"empty", "", 0}, Utf8Case{"ascii", "plain ascii text", 16},
                      Utf8Case{"two_three_and_four_bytes", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", 9},
                      Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", 4},
                      Utf8Case{"overlong_two_bytes", "abcdefgh\xC0\xAF", 8},
                      Utf8Case{"overlong_three_bytes", "abcdefgh\xE0\x82\x80", 8},
                      Utf8Case{"overlong_four_bytes", "abcdefgh\xF0\x8F\xBF\xBF", 8},
                      Utf8Case{"surrogate", "abcdefgh\xED\xA0\x80", 8},
                      Utf8Case{"above_highest_code_point", "abcdefgh\xF4\x90\x80\x80", 8},
                      Utf8Case{"five_byte_lead", "abcdefgh\xF8\x88\x80\x80\x80", 8},
                      Utf8Case{"lone_continuation", "abcdefgh\x80", 8}, Utf8Case{"cut_short", "abcdefgh\xE2\x82", 8},
                      Utf8Case{"bad_second_continuation", "\xE2\x82(", 0}));

TEST(Utf8Sequence, gives_the_maximal_subpart_of_an_ill_formed_sequence) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::size_t maximal;
  };
  const Case cases[] = {
      {"a", 1, 0},
      {"\xE2\x82\xAC", 3, 0},
      // A lead byte that no sequence starts with stands alone.
      {"\xC0\xAF", 0, 1},
      {"\xFF", 0, 1},
      // A good lead and continuation, then a byte that cannot follow.
      {"\xE2\x82(", 0, 2},
      {"\xF0\x9F\x98", 0, 3},
      // A second byte outside the lead's range ends the subpart at the lead.
      {"\xE0\x82\x80", 0, 1},
  };
  for (const auto& c : cases) {
    std::size_t maximal = 0;
    EXPECT_EQ(utf8_sequence(as_utf8_bytes(c.bytes), 0, maximal), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(maximal, c.maximal) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace vidloom
