// What only a POSIX file system gives the archive writer: symbolic links and
// permission bits.
#include <gtest/gtest.h>

#include <map>

#include "tests/updater/zip_fixture.hpp"
#include "updater/archive/zip_archive.hpp"

namespace vidloom {
namespace {

using testing::ZipFixture;

TEST(ZipArchive, tells_symbolic_links_and_unix_modes) {
  ZipFixture fixture;
  fixture.write_tree({{"tool", "#!/bin/sh\n"}, {"notes.txt", "n\n"}});
  std::filesystem::permissions(fixture.folder() / "source/tool", std::filesystem::perms(0755));
  std::filesystem::create_symlink("/etc/passwd", fixture.folder() / "source/link");
  // With -y Info-ZIP stores the link itself. Without it the link would be followed, and "link"
  // would hold the target's contents as an ordinary file.
  const auto bytes = fixture.make({"infozip", "-y"});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  std::map<std::string, ZipEntry> entries;
  // Copied into a map so that at() below throws, and so fails the test, when an entry is absent.
  for (const auto& entry : archive->entries()) entries[entry.name] = entry;
  EXPECT_EQ(entries.at("link").kind, ZipEntryKind::symbolic_link);
  EXPECT_EQ(entries.at("tool").kind, ZipEntryKind::file);
  EXPECT_EQ(entries.at("tool").unix_mode, 0755);
  // A missing mode counts as 0 and passes too. Only an execute bit fails: 0644 & 0111 is 0, 0755 &
  // 0111 is not.
  EXPECT_EQ(entries.at("notes.txt").unix_mode.value_or(0) & 0111, 0);
}

}  // namespace
}  // namespace vidloom
