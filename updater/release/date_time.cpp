/*
 * Converts between RFC 3339 text and DateTime. Parsing walks a Cursor once from left to right,
 * checking each field's range as soon as it is read and returning the first error as text. The
 * date and time stay as written, with the offset stored beside them rather than applied.
 * Formatting writes the fields back without checking them.
 */
#include "updater/release/date_time.hpp"

#include <cstdio>

namespace vidloom {
namespace {

// 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already be known to lie in 1 to 12.
int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : m_text(text) {}

  [[nodiscard]] bool at_end() const { return m_at == m_text.size(); }
  // The '\0' at the end matches no character the parser looks for, so callers can compare without
  // testing for the end first.
  [[nodiscard]] char peek() const { return at_end() ? '\0' : m_text[m_at]; }
  // Does not check for the end; callers skip only after peek() has matched a real character.
  void skip() { ++m_at; }

  // Takes exactly `count` digits: a fifth digit in the year is left in place and fails the `-`
  // check that follows.
  [[nodiscard]] std::expected<int, std::string> digits(std::size_t count, std::string_view what) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = peek();
      if (c < '0' || c > '9')
        return std::unexpected("expected " + std::to_string(count) + " digits for the " + std::string(what));
      value = value * 10 + (c - '0');
      skip();
    }
    return value;
  }

  [[nodiscard]] std::expected<void, std::string> expect(char wanted, std::string_view what) {
    if (peek() != wanted) return std::unexpected("expected `" + std::string(1, wanted) + "` " + std::string(what));
    skip();
    return {};
  }

 private:
  std::string_view m_text;
  std::size_t m_at = 0;
};

// Returns from the enclosing function on error, so it fits only functions whose error type accepts
// the expression's. The expression is evaluated once.
#define VIDLOOM_TRY_ASSIGN(target, expression)             \
  do {                                                     \
    auto result_ = (expression);                           \
    if (!result_) return std::unexpected(result_.error()); \
    target = *result_;                                     \
  } while (false)

#define VIDLOOM_TRY(expression)                            \
  do {                                                     \
    auto result_ = (expression);                           \
    if (!result_) return std::unexpected(result_.error()); \
  } while (false)

std::expected<void, std::string> check_range(int value, int low, int high, std::string_view what) {
  if (value < low || value > high) return std::unexpected(std::string(what) + " out of range");
  return {};
}

}  // namespace

std::expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
  Cursor cursor(text);
  DateTime date;
  VIDLOOM_TRY_ASSIGN(date.year, cursor.digits(4, "year"));
  VIDLOOM_TRY(cursor.expect('-', "after the year"));
  VIDLOOM_TRY_ASSIGN(date.month, cursor.digits(2, "month"));
  VIDLOOM_TRY(check_range(date.month, 1, 12, "month"));
  VIDLOOM_TRY(cursor.expect('-', "after the month"));
  VIDLOOM_TRY_ASSIGN(date.day, cursor.digits(2, "day"));
  // Needs the year and the checked month: day 29 of month 2 passes for 2024 and fails for 2023.
  VIDLOOM_TRY(check_range(date.day, 1, days_in_month(date.year, date.month), "day"));
  if (cursor.peek() != 'T' && cursor.peek() != 't') {
    return std::unexpected(std::string("expected `T` between the date and the time"));
  }
  cursor.skip();
  VIDLOOM_TRY_ASSIGN(date.hour, cursor.digits(2, "hour"));
  VIDLOOM_TRY(check_range(date.hour, 0, 23, "hour"));
  VIDLOOM_TRY(cursor.expect(':', "after the hour"));
  VIDLOOM_TRY_ASSIGN(date.minute, cursor.digits(2, "minute"));
  VIDLOOM_TRY(check_range(date.minute, 0, 59, "minute"));
  VIDLOOM_TRY(cursor.expect(':', "after the minute"));
  VIDLOOM_TRY_ASSIGN(date.second, cursor.digits(2, "second"));
  // 60 admits a leap second, at whatever hour and minute it is written.
  VIDLOOM_TRY(check_range(date.second, 0, 60, "second"));

  if (cursor.peek() == '.') {
    cursor.skip();
    if (cursor.peek() < '0' || cursor.peek() > '9') {
      return std::unexpected(std::string("expected digits after the decimal point"));
    }
    // The scale is the worth of the next digit in nanoseconds: ".25" adds 200,000,000 and then
    // 50,000,000. After the ninth digit it reaches 0, so further digits are consumed but cut off,
    // not rounded.
    std::uint32_t scale = 100'000'000;
    while (cursor.peek() >= '0' && cursor.peek() <= '9') {
      date.nanosecond += static_cast<std::uint32_t>(cursor.peek() - '0') * scale;
      scale /= 10;
      cursor.skip();
    }
  }

  const char zone = cursor.peek();
  if (zone == 'Z' || zone == 'z') {
    cursor.skip();
  } else if (zone == '+' || zone == '-') {
    cursor.skip();
    int hours = 0;
    int minutes = 0;
    VIDLOOM_TRY_ASSIGN(hours, cursor.digits(2, "offset hour"));
    VIDLOOM_TRY(check_range(hours, 0, 23, "offset hour"));
    VIDLOOM_TRY(cursor.expect(':', "in the offset"));
    VIDLOOM_TRY_ASSIGN(minutes, cursor.digits(2, "offset minute"));
    VIDLOOM_TRY(check_range(minutes, 0, 59, "offset minute"));
    // The sign covers hours and minutes alike: "-05:30" becomes -330.
    date.offset_minutes = (zone == '-' ? -1 : 1) * (hours * 60 + minutes);
  } else {
    return std::unexpected(std::string("expected a time zone offset (`Z`, `+hh:mm` or `-hh:mm`)"));
  }
  if (!cursor.at_end()) return std::unexpected(std::string("unexpected text after the offset"));
  return date;
}

std::string to_rfc3339(const DateTime& date) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
                             date.hour, date.minute, date.second);
  std::string text(buffer, static_cast<std::size_t>(length));
  if (date.nanosecond != 0) {
    // Nine padded digits keep the leading zeros: 5,000,000 gives ".005000000", trimmed to ".005".
    // The value is not zero, so trimming stops at a digit before it reaches the point.
    length = std::snprintf(buffer, sizeof buffer, ".%09u", date.nanosecond);
    std::string fraction(buffer, static_cast<std::size_t>(length));
    while (fraction.back() == '0') fraction.pop_back();
    text += fraction;
  }
  // An offset parsed from "+00:00" or "-00:00" therefore comes back as "Z".
  if (date.offset_minutes == 0) return text + "Z";
  // The sign is written separately because -30 / 60 is 0 and would lose it; -30 must give
  // "-00:30".
  const int magnitude = date.offset_minutes < 0 ? -date.offset_minutes : date.offset_minutes;
  length = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", date.offset_minutes < 0 ? '-' : '+', magnitude / 60,
                         magnitude % 60);
  return text + std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace vidloom

#undef VIDLOOM_TRY
#undef VIDLOOM_TRY_ASSIGN
