#include "updater/install/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vidloom {
namespace {

struct QuoteCase {
  std::string_view element;
  std::string_view expected;
};

void PrintTo(const QuoteCase& c, std::ostream* out) {
  *out << '[' << c.element << ']';
}

class WindowsArgumentQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsArgumentQuoting, quotes_only_what_the_parser_would_split_or_unescape) {
  EXPECT_EQ(quote_windows_argument(GetParam().element), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsArgumentQuoting,
    ::testing::Values(
        QuoteCase{"plain", "plain"}, QuoteCase{"/qb+", "/qb+"}, QuoteCase{"", R"("")"},
        QuoteCase{"two words", R"("two words")"}, QuoteCase{"tab\there", "\"tab\there\""}, QuoteCase{" ", R"(" ")"},
        // A line feed is no separator to the parser, so it does not quote.
        QuoteCase{"line\nfeed", "line\nfeed"},
        // Quotes get a backslash; backslashes in front of a quote double.
        QuoteCase{R"(")", R"(\")"}, QuoteCase{R"(say "hi")", R"("say \"hi\"")"}, QuoteCase{R"(a\"b)", R"(a\\\"b)"},
        QuoteCase{R"(a\\"b)", R"(a\\\\\"b)"}, QuoteCase{R"(a \"b)", R"("a \\\"b")"},
        // Backslashes elsewhere stand as they are.
        QuoteCase{R"(C:\Temp\setup.msi)", R"(C:\Temp\setup.msi)"}, QuoteCase{R"(\\server\share)", R"(\\server\share)"},
        QuoteCase{R"(\)", R"(\)"},
        // Trailing backslashes double only before a closing quote.
        QuoteCase{R"(C:\dir\)", R"(C:\dir\)"}, QuoteCase{R"(C:\dir\\)", R"(C:\dir\\)"},
        QuoteCase{R"(C:\a dir\)", R"("C:\a dir\\")"}, QuoteCase{R"(C:\a dir\\)", R"("C:\a dir\\\\")"},
        QuoteCase{R"(a b")", R"("a b\"")"},
        // The package argument of the PowerShell command, with and without a space in the path.
        QuoteCase{R"("""C:\Temp\setup.msi""")", R"(\"\"\"C:\Temp\setup.msi\"\"\")"},
        QuoteCase{R"("""C:\Temp dir\setup.msi""")", R"("\"\"\"C:\Temp dir\setup.msi\"\"\"")"},
        QuoteCase{R"("C:\Program Files\Vidloom\vidloom.exe")", R"("\"C:\Program Files\Vidloom\vidloom.exe\"")"},
        QuoteCase{", /qb+, /promptrestart;", R"(", /qb+, /promptrestart;")"},
        // UTF-8 passes through byte for byte.
        QuoteCase{"Vidéo", "Vidéo"},
        QuoteCase{"C:\\Users\\Jörg Müller\\vidloom.exe", "\"C:\\Users\\Jörg Müller\\vidloom.exe\""},
        QuoteCase{"日本語", "日本語"}));

TEST(WindowsCommandLine, quotes_the_program_like_any_element_and_separates_with_one_space) {
  const std::vector<std::string> arguments{"", "/i", R"(C:\a dir\)", R"(x"y)"};
  EXPECT_EQ(join_windows_command_line(R"(C:\Program Files\Vidloom\vidloom.exe)", arguments),
            R"("C:\Program Files\Vidloom\vidloom.exe" "" /i "C:\a dir\\" x\"y)");
}

TEST(WindowsCommandLine, a_program_without_arguments_is_the_whole_line) {
  EXPECT_EQ(join_windows_command_line("schtasks", {}), "schtasks");
  EXPECT_EQ(join_windows_command_line("", {}), R"("")");
}

// The arguments after the program as the C runtime of a started Windows
// program splits them ("Parsing C command-line arguments"): spaces and tabs
// separate outside quotes; 2n backslashes and a quote give n backslashes and
// open or close quoting; 2n+1 backslashes and a quote give n backslashes and
// a literal quote; other backslashes are literal.
std::vector<std::string> parse_arguments(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return arguments;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) argument += line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
}

TEST(WindowsCommandLine, splits_back_into_the_same_arguments) {
  const std::vector<std::string> arguments{"",
                                           " ",
                                           "plain",
                                           "two words",
                                           "\t",
                                           R"(")",
                                           R"(\")",
                                           R"(\\")",
                                           R"(\)",
                                           R"(\\)",
                                           R"(a\)",
                                           R"(a b\)",
                                           R"(a b\\)",
                                           R"(\"a b\")",
                                           R"("""C:\Temp dir\setup.msi""")",
                                           R"("C:\Program Files\v.exe")",
                                           ", /qb+, /promptrestart;",
                                           "$env:SYSTEMROOT\\System32\\msiexec.exe",
                                           "Jörg Müller",
                                           R"(end\ " \)"};
  const auto line = join_windows_command_line("powershell.exe", arguments);
  ASSERT_TRUE(line.starts_with("powershell.exe "));
  EXPECT_EQ(parse_arguments(std::string_view(line).substr(15)), arguments) << line;
}

}  // namespace
}  // namespace vidloom
