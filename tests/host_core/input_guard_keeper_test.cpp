/*
 * Checks what a drag may carry out of the view: file addresses are taken out of a URI list, while
 * plain text is allowed or refused as a whole.
 */
#include "host/input_guard_keeper.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

TEST(DragOut, AUriListLosesItsFileAddressesAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string list;
    std::string kept;
  };
  const Case cases[] = {
      {"one file", "file:///etc/passwd\r\n", ""},
      {"any case, with a host, after blanks", "FILE://host/etc/passwd\r\n  File:/x\r\n", ""},
      {"web addresses stay", "https://example.org/a\r\nfile:///etc/passwd\r\nhttp://example.org/b",
       "https://example.org/a\r\nhttp://example.org/b\r\n"},
      {"bare line feeds", "file:///a\nhttps://example.org/\n", "https://example.org/\r\n"},
      {"a web address that names a file in its path stays", "https://example.org/file:///x",
       "https://example.org/file:///x\r\n"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drag_out_uri_list(c.list), c.kept) << c.name;
  }
}

TEST(DragOut, TextThatIsAFileAddressStaysInTheView) {
  struct Case {
    const char* text;
    bool allowed;
  };
  const Case cases[] = {
      {"some words", true},
      {"https://example.org/", true},
      {"see file:///etc/passwd", true},
      {"file:///etc/passwd", false},
      {"words\nfile:///etc/passwd", false},
      {" \tfile:/etc/passwd", false},
      {"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drag_out_text_allowed(c.text), c.allowed) << c.text;
  }
}

}  // namespace
}  // namespace vidloom
