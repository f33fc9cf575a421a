// Percent-decoding as URLs use it: "%" and two hexadecimal digits become that
// byte; any other "%" stays as it is.
//
//   percent_decode("a%20b%zz");  // "a b%zz"
//   hex_value('F');              // 15
#pragma once

#include <string>
#include <string_view>

namespace vidloom {

// The value of one hexadecimal digit, either case; -1 for any other character.
[[nodiscard]] int hex_value(char c);

[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace vidloom
