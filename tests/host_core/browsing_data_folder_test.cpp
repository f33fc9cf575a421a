/*
 * Checks where the browsing data folder is placed and how it is made on disk. The placement cases
 * pass the variables in as a lookup function, so the process's own environment plays no part. The
 * creation cases work on real folders below the temporary directory, in a root named after the
 * process id that they clear before use and remove at the end.
 */
#include "host/browsing_data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

namespace vidloom {
namespace {

// The map is moved into the returned lookup, so the lookup stays valid after the caller's values
// are gone. An absent name gives no value, while a name set to an empty string gives that empty
// string; the case with an empty data home needs the two kept apart.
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

// A data home counts only when it is a non-empty absolute path; otherwise the folder goes under
// HOME, which must be absolute too. With XDG_DATA_HOME=rel and HOME=/home/u the answer is
// /home/u/.local/share/com.vidloom.app, and with only HOME=relative there is none.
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

  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // folder is ensured a second time.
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

struct ModeCase {
  const char* name;
  // Folders that exist before, from the top down, with their modes.
  std::vector<std::pair<std::filesystem::path, unsigned>> existing;
  // The modes of "data", "data/home" and "data/home/com.vidloom.app" after.
  std::string expected;
  // Whether a line says that the folder was closed.
  bool closed_line = false;
  // The folder belongs to another user (needs root to arrange).
  bool someone_elses = false;
};

// A folder's mode as `ls` would show it in octal, e.g. "700".
std::string mode_of(const std::filesystem::path& folder) {
  // The mask keeps the set-id and sticky bits as well, so a folder with the sticky bit would read
  // 1755 and not match an expected 755.
  const auto mode = std::filesystem::status(folder).permissions() & std::filesystem::perms::mask;
  std::ostringstream text;
  text << std::oct << static_cast<unsigned>(mode);
  return text.str();
}

TEST(EnsureFolder, MakesTheFoldersItCreatesPrivateAndClosesTheUsersOwnOpenFolderOnce) {
  const ModeCase cases[] = {
      {"nothing exists", {}, "700 700 700"},
      {"the data home exists", {{"data", 0755}, {"data/home", 0750}}, "755 750 700"},
      {"an older build's open folder is closed, its parents are not",
       {{"data", 0755}, {"data/home", 0755}, {"data/home/com.vidloom.app", 0755}},
       "755 755 700",
       true},
      {"open to the group only",
       {{"data", 0755}, {"data/home", 0755}, {"data/home/com.vidloom.app", 0750}},
       "755 755 700",
       true},
      {"a private folder stays, without a line",
       {{"data", 0755}, {"data/home", 0755}, {"data/home/com.vidloom.app", 0700}},
       "755 755 700"},
      {"another user's folder is not the program's to change",
       {{"data", 0755}, {"data/home", 0755}, {"data/home/com.vidloom.app", 0755}},
       "755 755 755",
       false,
       true},
  };
  // The usual umask, under which a folder made without care is 0755; the
  // process's own again when the test ends, however it ends.
  struct UmaskForTheTest {
    // umask returns the mask it replaces, so this one initialiser both sets 022 and saves the old
    // value for the destructor.
    mode_t before = ::umask(022);
    ~UmaskForTheTest() { ::umask(before); }
  } umask_for_the_test;
  for (const auto& c : cases) {
    const auto root = std::filesystem::temp_directory_path() / ("vidloom-modes-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directory(root);
    if (c.someone_elses && ::geteuid() != 0) {
      std::cout << "skipped (needs root to give a folder away): " << c.name << '\n';
      continue;
    }
    // create_directory makes one level at a time, so the list has to run from parent to child. The
    // mode is set in a second step because permissions is not subject to the umask: 0750 ends up
    // as exactly 0750.
    for (const auto& [folder, mode] : c.existing) {
      std::filesystem::create_directory(root / folder);
      std::filesystem::permissions(root / folder, static_cast<std::filesystem::perms>(mode));
    }
    const auto folder = root / "data" / "home" / "com.vidloom.app";
    // What is inside an existing folder stays as it is.
    const bool existed = std::filesystem::exists(folder);
    if (existed) {
      std::ofstream(folder / "cookies.sqlite") << "kept";
      std::filesystem::permissions(folder / "cookies.sqlite", static_cast<std::filesystem::perms>(0644));
    }
    // The test runs as root here, and root could change the mode of a folder it does not own. The
    // expected 755 therefore holds only if ensure_folder looks at who owns the folder.
    if (c.someone_elses) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    std::ostringstream lines;
    ASSERT_TRUE(ensure_folder(folder, lines)) << c.name;
    if (existed) {
      EXPECT_EQ(mode_of(folder / "cookies.sqlite"), "644") << c.name;
    }
    if (c.closed_line) {
      EXPECT_EQ(lines.str(), "the browsing data folder `" + folder.string() +
                                 "` was open to other users: it is now the user's alone (0700)\n")
          << c.name;
    } else {
      EXPECT_EQ(lines.str(), "") << c.name;
    }
    EXPECT_EQ(mode_of(root / "data") + " " + mode_of(root / "data" / "home") + " " +
                  mode_of(root / "data" / "home" / "com.vidloom.app"),
              c.expected)
        << c.name;
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace vidloom
