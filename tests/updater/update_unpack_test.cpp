/*
 * Exercises the two steps of unpacking an update on a real file system: creating a randomly named
 * work folder, then extracting a ZIP package into it. Each extraction test builds an archive with
 * the fixture, runs extract_update on the work folder made in SetUp, and checks both the result
 * and what is on disk. Comparing folder listings inside and around the work folder shows whether a
 * refused archive left anything behind or a write escaped. The refusal tests cover entry names,
 * shared data, total size, duplicate paths and symbolic links.
 */
#include "updater/archive/update_unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "tests/updater/zip_fixture.hpp"

namespace vidloom {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::sample_tree;
using testing::write_file;
using testing::ZipFixture;

// Every path below `root`, relative, folders with a trailing "/"; symbolic
// links are listed, never followed.
std::set<std::string> listing(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    auto name = fs::relative(item.path(), root).generic_string();
    // is_directory follows links, so without the second test a link to a folder would be listed as
    // if it were a folder.
    if (item.is_directory() && !item.is_symlink()) name += '/';
    paths.insert(name);
  }
  return paths;
}

RandomCharacter sequence(std::string characters) {
  // The position lives on the heap so that copies of the returned callable continue one sequence
  // instead of each starting again. The modulo wraps round at the end, which means the string must
  // not be empty.
  auto next = std::make_shared<std::size_t>(0);
  return [characters, next] { return characters[(*next)++ % characters.size()]; };
}

TEST(CreateWorkFolder, makes_a_private_dot_tmp_folder_with_six_random_characters) {
  ZipFixture fixture;
  auto first = create_work_folder(fixture.folder());
  auto second = create_work_folder(fixture.folder());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_NE(*first, *second);
  for (const auto& folder : {*first, *second}) {
    EXPECT_EQ(folder.parent_path(), fixture.folder());
    const auto name = folder.filename().string();
    // Four characters of ".tmp" plus six random ones.
    ASSERT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp"));
    // The search starts at offset 4 because the dot of the prefix is not in the allowed alphabet.
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 4),
              std::string::npos)
        << name;
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0700);
  }
}

TEST(CreateWorkFolder, draws_again_while_the_name_exists) {
  ZipFixture fixture;
  fs::create_directory(fixture.folder() / ".tmpAAAAAA");
  write_file(fixture.folder() / ".tmpBBBBBB", "a file counts too");
  // Each name takes six characters, so the draws are AAAAAA, taken by a folder, BBBBBB, taken by a
  // file, and CCCCCC, which is free.
  auto folder = create_work_folder(fixture.folder(), sequence("AAAAAABBBBBBCCCCCC"));
  ASSERT_TRUE(folder.has_value()) << folder.error().message();
  EXPECT_EQ(*folder, fixture.folder() / ".tmpCCCCCC");
  EXPECT_TRUE(fs::is_empty(fixture.folder() / ".tmpAAAAAA"));
}

TEST(CreateWorkFolder, gives_up_when_every_name_drawn_exists) {
  ZipFixture fixture;
  fs::create_directory(fixture.folder() / ".tmpzzzzzz");
  // Every draw yields "zzzzzz", so the call returns only because the number of attempts is
  // bounded.
  auto folder = create_work_folder(fixture.folder(), sequence("z"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), (UpdateError{UpdateErrorKind::io, {"too many temporary files exist"}}));
  EXPECT_EQ(folder.error().message(), "`too many temporary files exist`");
}

TEST(CreateWorkFolder, reports_the_system_error_as_io) {
  ZipFixture fixture;
  // A missing parent is an error that another name cannot cure, so it must surface as itself and
  // not as too many temporary files.
  auto folder = create_work_folder(fixture.folder() / "missing");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind(), UpdateErrorKind::io);
  EXPECT_EQ(folder.error().message(), "`No such file or directory`");
}

// The work folder sits inside the test's folder, beside "outside", so that a
// write that escapes it shows up in the listing of the whole test folder.
class ExtractUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(fixture.folder() / "outside/keep.txt", "keep\n");
    // The fixed letters make the folder ".tmpworker", the name that around_work_folder filters
    // out; the two have to change together.
    auto folder = create_work_folder(fixture.folder(), sequence("worker"));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // work path.
    ASSERT_TRUE(folder.has_value());
    work = *folder;
  }

  // Everything in the test's folder apart from the source tree, the archive
  // and the work folder.
  std::set<std::string> around_work_folder() const {
    std::set<std::string> paths;
    for (const auto& path : listing(fixture.folder())) {
      // Folders are listed with a trailing slash, so these prefixes drop the two folders
      // themselves as well as their contents.
      if (!path.starts_with("source/") && !path.starts_with(".tmpworker/") && path != "archive.zip") {
        paths.insert(path);
      }
    }
    return paths;
  }

  ZipFixture fixture;
  fs::path work;
  const std::set<std::string> untouched{"outside/", "outside/keep.txt"};
};

TEST_F(ExtractUpdate, writes_every_entry_into_the_work_folder) {
  const auto tree = sample_tree();
  fixture.write_tree(tree);
  const auto package = fixture.make({"infozip"});
  auto extracted = extract_update(package, work);
  ASSERT_TRUE(extracted.has_value()) << extracted.error().message();
  // The listing must match exactly, so each folder in the sample tree needs its own entry ending
  // in "/", the form that listing produces.
  std::set<std::string> expected;
  for (const auto& item : tree) {
    expected.insert(item.name);
    if (!item.name.ends_with('/')) {
      EXPECT_EQ(read_file(work / item.name), item.contents) << item.name;
    }
  }
  EXPECT_EQ(listing(work), expected);
  EXPECT_EQ(around_work_folder(), untouched);
}

TEST_F(ExtractUpdate, creates_missing_parents_and_truncates_existing_files) {
  // Python's zipfile writes no folder entries for parents of a file.
  fixture.write_tree({{"a/b/c.txt", "new\n"}, {"setup.msi", "msi\n"}});
  // The old file is far longer than the new four bytes; without truncation the rest of the old
  // letters would remain after "msi\n".
  write_file(work / "setup.msi", std::string(10000, 'o'));
  const auto package = fixture.make({"raw", "deflate"});
  ASSERT_TRUE(extract_update(package, work).has_value());
  EXPECT_EQ(read_file(work / "setup.msi"), "msi\n");
  EXPECT_EQ(read_file(work / "a/b/c.txt"), "new\n");
}

TEST_F(ExtractUpdate, keeps_the_executable_bit_of_unix_entries) {
  fixture.write_tree({{"setup.exe", "#!/bin/sh\n"}, {"readme", "r\n"}});
  fs::permissions(fixture.folder() / "source/setup.exe", fs::perms(0755));
  const auto package = fixture.make({"infozip"});
  ASSERT_TRUE(extract_update(package, work).has_value());
  EXPECT_NE(fs::status(work / "setup.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The plain file shows that the bit comes from the entry and is not simply set on everything
  // extracted.
  EXPECT_EQ(fs::status(work / "readme").permissions() & fs::perms::owner_exec, fs::perms::none);
}

struct RefusedName {
  // Labels become test names, which may hold only letters, digits and underscores, so the entry
  // name itself cannot serve.
  std::string_view label;
  std::string name;
};

void PrintTo(const RefusedName& c, std::ostream* out) {
  *out << c.name;
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one from ExtractUpdate.
class ExtractUpdateRefuses : public ExtractUpdate, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(ExtractUpdateRefuses, a_name_that_leaves_the_work_folder) {
  const auto package = fixture.make({"hostile", "name", GetParam().name});
  auto extracted = extract_update(package, work);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error().kind(), UpdateErrorKind::shell_api);
  // Only this fragment is compared, which leaves the reason that follows it free to differ between
  // cases.
  EXPECT_NE(extracted.error().message().find("`" + GetParam().name + "` is refused"), std::string::npos)
      << extracted.error().message();
  // Names are checked before the first entry is written; nothing lands
  // beside the work folder.
  EXPECT_TRUE(listing(work).empty());
  EXPECT_EQ(around_work_folder(), untouched);
  // An absolute name would land here, outside the fixture's folder, where the listings cannot see
  // it. The machine running the test must have no such file of its own.
  EXPECT_FALSE(fs::exists("/evil"));
}

// Backslashes and drive letters are refused on every platform, although POSIX treats them as
// ordinary characters. In "a/../../evil" the first ".." only cancels "a" and the second leaves the
// work folder.
INSTANTIATE_TEST_SUITE_P(Names, ExtractUpdateRefuses,
                         ::testing::Values(RefusedName{"parent", "../evil"},
                                           RefusedName{"parent_backslash", "..\\evil.dll"},
                                           RefusedName{"parent_deeper", "a/../../evil"},
                                           RefusedName{"parent_mixed", "a\\..\\../outside/keep.txt"},
                                           RefusedName{"absolute", "/evil"}, RefusedName{"root_backslash", "\\evil"},
                                           RefusedName{"unc", "\\\\server\\share\\evil"},
                                           RefusedName{"drive", "C:\\evil"}, RefusedName{"drive_relative", "c:evil"},
                                           RefusedName{"parent_folder_entry", "../evil/"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Bombs and names that would replace an entry with another are refused
// before anything is written.
struct RefusedArchive {
  std::string_view label;
  std::vector<std::string> arguments;
  // Limits the sum of the unpacked sizes over the whole archive, not the size of one entry.
  std::uint64_t max_size;
  std::string error;
};

void PrintTo(const RefusedArchive& c, std::ostream* out) {
  *out << c.label;
}

class ExtractUpdateRefusesArchive : public ExtractUpdate, public ::testing::WithParamInterface<RefusedArchive> {};

TEST_P(ExtractUpdateRefusesArchive, and_writes_nothing) {
  // The tree holds 2097152 + 2 = 2097154 bytes. With the bound at 2097153, a.bin fits alone and
  // only the running total goes over, by one byte.
  fixture.write_tree({{"a.bin", std::string(2 << 20, 'a')}, {"b.bin", "b\n"}});
  const auto package = fixture.make(GetParam().arguments);
  auto extracted = extract_update(package, work, GetParam().max_size);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error(), (UpdateError{UpdateErrorKind::shell_api, {GetParam().error}}))
      << extracted.error().message();
  EXPECT_TRUE(listing(work).empty());
  EXPECT_EQ(around_work_folder(), untouched);
}

// The duplicate cases show that paths are compared after dropping a leading "./", treating a
// backslash as a slash and ignoring case. Otherwise a later entry could overwrite an earlier one
// on a case-insensitive file system.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractUpdateRefusesArchive,
    ::testing::Values(
        // Twenty entries that share one deflate stream of 1 MiB of zeros.
        RefusedArchive{"overlap_bomb",
                       {"hostile", "overlap"},
                       kUnpackedMaxSize,
                       "the entries `bomb/0.bin` and `bomb/1.bin` share their data"},
        // 2 MiB of one letter deflates to a few kilobytes; the bound is lowered to 1 MiB.
        RefusedArchive{"ratio_bomb", {"infozip", "-9"}, 1 << 20, "the package unpacks to more than 1048576 bytes"},
        RefusedArchive{
            "total_past_the_bound", {"raw", "stored"}, (2 << 20) + 1, "the package unpacks to more than 2097153 bytes"},
        RefusedArchive{"same_name_twice",
                       {"hostile", "duplicate", "vidloom.deb"},
                       kUnpackedMaxSize,
                       "the entry `vidloom.deb` is refused: another entry has the same path"},
        RefusedArchive{"same_path_spelt_otherwise",
                       {"hostile", "duplicate", "./VIDLOOM.deb"},
                       kUnpackedMaxSize,
                       "the entry `./VIDLOOM.deb` is refused: another entry has the same path"},
        RefusedArchive{"same_path_with_a_backslash",
                       {"hostile", "duplicate", ".\\vidloom.deb"},
                       kUnpackedMaxSize,
                       "the entry `.\\vidloom.deb` is refused: another entry has the same path"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ExtractUpdate, an_archive_that_fills_the_bound_exactly_is_extracted) {
  // The sizes are 1000 + 0 + 24 = 1024, so the folder entry adds nothing and a total equal to the
  // bound is still accepted.
  fixture.write_tree({{"a.bin", std::string(1000, 'a')}, {"b/", ""}, {"b/c.bin", std::string(24, 'c')}});
  const auto package = fixture.make({"infozip"});
  ASSERT_TRUE(extract_update(package, work, 1024).has_value());
  EXPECT_EQ(read_file(work / "b/c.bin"), std::string(24, 'c'));
}

TEST_F(ExtractUpdate, refuses_symbolic_link_entries) {
  fixture.write_tree({{"a.txt", "a\n"}});
  fs::create_symlink("../outside/keep.txt", fixture.folder() / "source/link");
  // With -y, zip stores the link itself; without it the archive would hold a copy of the target's
  // contents and there would be nothing to refuse.
  const auto package = fixture.make({"infozip", "-y"});
  auto extracted = extract_update(package, work);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error(), (UpdateError{UpdateErrorKind::shell_api,
                                            {"the entry `link` is refused: symbolic links are not extracted"}}));
  EXPECT_FALSE(fs::is_symlink(work / "link"));
  EXPECT_EQ(read_file(fixture.folder() / "outside/keep.txt"), "keep\n");
}

TEST_F(ExtractUpdate, never_writes_through_a_symbolic_link_already_in_the_work_folder) {
  const auto target = fixture.folder() / "outside/keep.txt";
  fixture.write_tree({{"setup.msi", "replaced\n"}, {"bin/", ""}, {"bin/tool", "tool\n"}});
  const auto package = fixture.make({"infozip"});
  // Covers both ways through a link: "setup.msi" is itself a link to a file, while "bin" is a link
  // to a folder through which "bin/tool" would land in "outside".
  for (const auto& [link, points_to] : {std::pair{"setup.msi", target}, std::pair{"bin", target.parent_path()}}) {
    // remove_all deletes a link without following it, so the first round's target survives into
    // the second.
    fs::remove_all(work);
    fs::create_directory(work);
    fs::create_symlink(points_to, work / link);
    auto extracted = extract_update(package, work);
    ASSERT_FALSE(extracted.has_value()) << link;
    EXPECT_EQ(extracted.error().kind(), UpdateErrorKind::shell_api);
    EXPECT_NE(extracted.error().message().find("is a symbolic link"), std::string::npos) << extracted.error().message();
  }
  EXPECT_EQ(read_file(target), "keep\n");
  EXPECT_EQ(listing(fixture.folder() / "outside"), std::set<std::string>{"keep.txt"});
}

TEST_F(ExtractUpdate, turns_reader_failures_into_shell_api_errors) {
  // Four bytes are fewer than the 22 that a ZIP end record needs at the least.
  const std::vector<std::uint8_t> not_zip{'M', 'Z', 0x90, 0};
  EXPECT_EQ(extract_update(not_zip, work).error(),
            (UpdateError{UpdateErrorKind::shell_api, {"not a ZIP archive: too short"}}));

  const auto bad_crc = fixture.make({"hostile", "bad-crc"});
  auto extracted = extract_update(bad_crc, work);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error().message(), "Vidloom Shell API error: the entry `bad.txt` fails its CRC-32 check");
  // The checksum failure shows up only while entries are being unpacked, unlike the refusals of
  // names and sizes. Entries written earlier stay, so after an error the work folder may hold part
  // of the package.
  EXPECT_EQ(read_file(work / "ok.txt"), "written before the bad entry\n");
}

TEST_F(ExtractUpdate, reports_a_file_system_failure_as_shell_api) {
  fixture.write_tree({{"setup.msi", "m\n"}});
  const auto package = fixture.make({"infozip"});
  // A folder already holds the entry's name, so opening it as a file fails. The error is of kind
  // shell_api, where create_work_folder reports system errors as io, and it names the entry and
  // not its full path.
  fs::create_directory(work / "setup.msi");
  auto extracted = extract_update(package, work);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error(),
            (UpdateError{UpdateErrorKind::shell_api, {"cannot create the file `setup.msi`: Is a directory"}}));
}

}  // namespace
}  // namespace vidloom
