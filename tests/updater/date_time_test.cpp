/*
 * Runs a table of texts through parse_rfc3339. An accepted text must come back from to_rfc3339 in
 * its canonical form and with the right offset; a refused one must give no date.
 */
#include "updater/release/date_time.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

struct DateCase {
  std::string_view text;
  // Empty: refused.
  std::string_view canonical;
  // Signed minutes east of UTC: -05:30 is -(5 * 60 + 30) = -330.
  int offset_minutes = 0;
};

void PrintTo(const DateCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class Rfc3339Parse : public ::testing::TestWithParam<DateCase> {};

TEST_P(Rfc3339Parse, keeps_the_offset_and_refuses_other_forms) {
  const auto& param = GetParam();
  auto date = parse_rfc3339(param.text);
  if (param.canonical.empty()) {
    // The message is evaluated only when the check fails, and then date holds a value to
    // dereference.
    EXPECT_FALSE(date) << to_rfc3339(*date);
    return;
  }
  ASSERT_TRUE(date) << date.error();
  EXPECT_EQ(to_rfc3339(*date), param.canonical);
  EXPECT_EQ(date->offset_minutes, param.offset_minutes);
}

// The canonical form has capital T and Z, no trailing zeros in the fraction (.250 becomes .25) and
// at most nine fraction digits. Second 60 is accepted, while February 29 depends on the year: 2024
// has it, 2023 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc3339Parse,
    ::testing::Values(DateCase{"2023-04-01T12:00:00Z", "2023-04-01T12:00:00Z"},
                      DateCase{"2023-04-01t12:00:00z", "2023-04-01T12:00:00Z"},
                      DateCase{"2023-04-01T12:00:00.250+02:00", "2023-04-01T12:00:00.25+02:00", 120},
                      DateCase{"2023-04-01T12:00:00-05:30", "2023-04-01T12:00:00-05:30", -330},
                      DateCase{"2023-04-01T12:00:00.1234567891Z", "2023-04-01T12:00:00.123456789Z"},
                      DateCase{"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
                      DateCase{"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"}, DateCase{"2023-04-01", ""},
                      DateCase{"2023-04-01T12:00:00", ""}, DateCase{"2023-04-01 12:00:00Z", ""},
                      DateCase{"2023-02-29T00:00:00Z", ""}, DateCase{"2023-13-01T00:00:00Z", ""},
                      DateCase{"2023-04-01T24:00:00Z", ""}, DateCase{"2023-04-01T12:00:00+0200", ""},
                      DateCase{"2023-04-01T12:00:00.Z", ""}, DateCase{"2023-04-01T12:00:00Zjunk", ""},
                      DateCase{"23-04-01T12:00:00Z", ""}, DateCase{"", ""}));

}  // namespace
}  // namespace vidloom
