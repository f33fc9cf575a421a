#include "host/browsing_data_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace vidloom {
namespace {

EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

struct FolderCase {
  const char* name;
  std::map<std::string, std::string> variables;
  std::optional<std::filesystem::path> expected;
};

TEST(ResolveBrowsingDataFolder, FollowsTheXdgDataHomeRules) {
  const FolderCase cases[] = {
      {"data home set", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.vidloom.app"},
      {"default under home", {{"HOME", "/home/u"}}, "/home/u/.local/share/com.vidloom.app"},
      {"empty data home", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.vidloom.app"},
      {"relative data home is ignored",
       {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/com.vidloom.app"},
      {"nothing usable", {{"HOME", "relative"}}, std::nullopt},
      {"no variables", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_browsing_data_folder("com.vidloom.app", environment(c.variables)), c.expected) << c.name;
  }
}

TEST(EnsureFolder, CreatesMissingParentsAndKeepsExistingContent) {
  const auto root = std::filesystem::temp_directory_path() / ("vidloom-folder-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  const auto folder = root / "a" / "b" / "com.vidloom.app";
  ASSERT_TRUE(ensure_folder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  std::ofstream(folder / "cookies.sqlite") << "kept";
  ASSERT_TRUE(ensure_folder(folder));
  std::ifstream kept(folder / "cookies.sqlite");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");

  // A file where the folder should be is an error, not a silent success.
  std::ofstream(root / "file") << "x";
  auto blocked = ensure_folder(root / "file" / "com.vidloom.app");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("cannot create the browsing data folder"), std::string::npos);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vidloom
