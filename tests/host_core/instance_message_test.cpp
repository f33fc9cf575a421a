/*
 * Checks the message that carries a start's arguments to another instance, in which a zero byte
 * ends each argument.
 */
#include "host/instance_message.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

// No arguments and one empty argument must stay distinct.
TEST(InstanceMessage, ArgumentsComeBackAsTheyWereGiven) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {""}, {"https://youtu.be/abc"}, {"", "é", "a b", "--flag"}, {std::string(1000, 'x')}}) {
    EXPECT_EQ(unpack_arguments(pack_arguments(arguments)), arguments);
  }
  // The explicit length keeps the inner zero byte; packing cuts the argument there.
  EXPECT_EQ(pack_arguments({std::string("a\0b", 3)}), std::string("a\0", 2));
}

TEST(InstanceMessage, AMessageOfAnotherShapeIsRefused) {
  EXPECT_EQ(unpack_arguments("no end"), std::nullopt);
  EXPECT_EQ(unpack_arguments(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(unpack_arguments(std::string(kInstanceMessageMaxBytes + 1, '\0')), std::nullopt);
  // The limit itself is allowed, and each zero byte is one empty argument.
  EXPECT_EQ(unpack_arguments(std::string(kInstanceMessageMaxBytes, '\0'))->size(), kInstanceMessageMaxBytes);
}

}  // namespace
}  // namespace vidloom
