#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

struct DecodeCase {
  std::string_view text;
  std::string_view bytes_or_message;
  bool valid;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, accepts_only_canonical_padded_standard_base64) {
  const auto& param = GetParam();
  const auto bytes = base64_decode(param.text);
  ASSERT_EQ(bytes.has_value(), param.valid) << (bytes ? "" : bytes.error());
  if (bytes) {
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), param.bytes_or_message);
  } else {
    EXPECT_EQ(bytes.error(), param.bytes_or_message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64Decode,
                         ::testing::Values(DecodeCase{"", "", true}, DecodeCase{"Zg==", "f", true},
                                           DecodeCase{"Zm8=", "fo", true}, DecodeCase{"Zm9v", "foo", true},
                                           DecodeCase{"Zm9vYmE=", "fooba", true},
                                           DecodeCase{"+/+/", "\xfb\xff\xbf", true},
                                           DecodeCase{"Zg", "invalid length 2, expected a multiple of 4", false},
                                           DecodeCase{"Zm9v\n", "invalid length 5, expected a multiple of 4", false},
                                           DecodeCase{"Zm9v Zg==", "invalid length 9, expected a multiple of 4", false},
                                           DecodeCase{"Zm-_", "invalid character '-' at offset 2", false},
                                           DecodeCase{"Zm9\x01", "invalid character byte 0x01 at offset 3", false},
                                           DecodeCase{"Zm\xc3\xa9", "invalid character byte 0xc3 at offset 2", false},
                                           DecodeCase{"Zg=a", "invalid padding at offset 2", false},
                                           DecodeCase{"Z===", "invalid padding at offset 1", false},
                                           DecodeCase{"====", "invalid padding at offset 0", false},
                                           DecodeCase{"Zg==Zg==", "invalid padding at offset 2", false},
                                           // Bits left over by the last sextet must be zero.
                                           DecodeCase{"Zh==", "invalid trailing bits at offset 1", false},
                                           DecodeCase{"Zm9=", "invalid trailing bits at offset 2", false}));

}  // namespace
}  // namespace vidloom
