/*
 * Checks the conversion of system locale names to language tags.
 */
#include "host/interface_languages.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

TEST(InterfaceLanguages, TurnsLocaleNamesIntoTagsInOrder) {
  // "de_AT.UTF-8" and "de_AT" both give "de-AT", kept once at its first place; "C" names no
  // language.
  EXPECT_EQ(interface_languages({"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}),
            (std::vector<std::string>{"de-AT", "de"}));
  EXPECT_EQ(interface_languages({"sr_RS@latin", "sr_RS", "sr", "en_GB", "C.UTF-8"}),
            (std::vector<std::string>{"sr-RS", "sr", "en-GB"}));
  EXPECT_EQ(interface_languages({"C", "POSIX"}), std::vector<std::string>{});
  EXPECT_EQ(interface_languages({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace vidloom
