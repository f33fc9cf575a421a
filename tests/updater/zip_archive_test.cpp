/*
 * Builds archives with ZipFixture and checks what ZipArchive makes of their bytes, both good and
 * damaged. The two parameterized suites go through read_all, which opens an archive and gathers
 * its entries into a map by name: one suite compares that map with the source tree, the other
 * looks for an expected piece of text in the error. The remaining tests cover entry counts,
 * truncation at each length and errors raised by the sink. Reading takes an opened archive, one of
 * its entries and a sink that receives the data in chunks.
 */
#include "updater/archive/zip_archive.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/updater/zip_fixture.hpp"

namespace vidloom {
namespace {

using testing::sample_tree;
using testing::ZipFixture;

// Every entry's contents, or the first error.
std::expected<std::map<std::string, std::string>, std::string> read_all(std::span<const std::uint8_t> bytes) {
  // Errors from opening and from reading leave by the same path, so callers need not know which of
  // the two steps noticed the damage.
  auto archive = ZipArchive::open(bytes);
  if (!archive) return std::unexpected(archive.error());
  std::map<std::string, std::string> contents;
  for (const auto& entry : archive->entries()) {
    std::string data;
    // The data may come in several chunks, so the sink appends. Returning an empty expected tells
    // the archive to go on.
    auto read = archive->read(entry, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
      data.append(chunk.begin(), chunk.end());
      return {};
    });
    if (!read) return std::unexpected(read.error());
    // Folder entries are read as well and give an empty string, which is how "sub/" gets its place
    // in the map. If a name came twice, the later entry would win.
    contents[entry.name] = std::move(data);
  }
  return contents;
}

// One way of making an archive. The first argument is the kind for ZipFixture::make, the others
// are options for that kind.
struct MakerCase {
  std::string_view label;
  std::vector<std::string> arguments;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in its messages
// in place of the struct's raw bytes.
void PrintTo(const MakerCase& c, std::ostream* out) {
  *out << c.label;
}

class ZipArchiveReads : public ::testing::TestWithParam<MakerCase> {};

TEST_P(ZipArchiveReads, every_entry_of_an_archive_made_by_a_real_writer) {
  ZipFixture fixture;
  const auto tree = sample_tree();
  fixture.write_tree(tree);
  const auto bytes = fixture.make(GetParam().arguments);

  auto contents = read_all(bytes);
  ASSERT_TRUE(contents.has_value()) << contents.error();
  // Both sides are maps, so the order in which a writer stored the entries does not matter, but a
  // missing or additional one does.
  std::map<std::string, std::string> expected;
  for (const auto& item : tree) expected[item.name] = item.contents;
  EXPECT_EQ(*contents, expected);

  // Opened a second time because read_all keeps its archive to itself. It is used without a check
  // since the same bytes have just been opened and read successfully.
  auto archive = ZipArchive::open(bytes);
  for (const auto& entry : archive->entries()) {
    EXPECT_EQ(entry.kind, entry.name.ends_with('/') ? ZipEntryKind::folder : ZipEntryKind::file) << entry.name;
  }
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Writers, ZipArchiveReads,
    ::testing::Values(
        MakerCase{"infozip_deflate", {"infozip"}}, MakerCase{"infozip_stored", {"infozip", "-0"}},
        MakerCase{"infozip_bzip2", {"infozip", "-Z", "bzip2"}}, MakerCase{"python_stored", {"python", "stored"}},
        MakerCase{"python_deflate", {"python", "deflate"}}, MakerCase{"python_bzip2", {"python", "bzip2"}},
        MakerCase{"python_forced_zip64", {"python", "deflate", "--zip64"}},
        MakerCase{"python_data_descriptors", {"python", "deflate", "--stream"}},
        MakerCase{"python_zip64_data_descriptors", {"python", "bzip2", "--stream", "--zip64"}},
        MakerCase{"zstd", {"raw", "zstd"}}, MakerCase{"zstd_early_method_id", {"raw", "zstd", "--method-id", "20"}},
        MakerCase{"zip64_records_and_fields", {"raw", "deflate", "--zip64"}},
        MakerCase{"zip64_zstd", {"raw", "zstd", "--zip64"}}),
    [](const auto& info) { return std::string(info.param.label); });

// 65535 entries still fit the classic end record; one more needs ZIP64's.
TEST(ZipArchive, reads_as_many_entries_as_the_end_records_count) {
  // 65535 is 0xFFFF, the value a classic record also holds when the real count is in the ZIP64
  // record, so the reader must cope with it in both roles.
  for (const std::size_t count : {65535u, 70000u}) {
    ZipFixture fixture;
    const auto bytes = fixture.make({"many", std::to_string(count)});
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive.has_value()) << archive.error();
    ASSERT_EQ(archive->entries().size(), count);
    // Checking the last entry shows that the directory was followed to its end. For 70000 the name
    // is "f/069999" and the contents are "69999\n".
    const auto& last = archive->entries().back();
    EXPECT_EQ(last.name, "f/0" + std::to_string(count - 1));
    std::string contents;
    auto read = archive->read(last, [&](std::span<const std::uint8_t> chunk) {
      contents.append(chunk.begin(), chunk.end());
      return std::expected<void, std::string>{};
    });
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(contents, std::to_string(count - 1) + "\n");
  }
}

// As MakerCase, with a piece of the message that reading must end in.
struct HostileCase {
  std::string_view label;
  std::vector<std::string> arguments;
  std::string_view error;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.label;
}

class ZipArchiveRefuses : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ZipArchiveRefuses, a_damaged_or_unsupported_archive_with_a_clear_error) {
  ZipFixture fixture;
  // Only kinds that read the source folder use this file, such as infozip with a password. For the
  // hostile kind make passes no source.
  fixture.write_tree({{"secret.txt", "a secret worth hiding\n"}});
  const auto bytes = fixture.make(GetParam().arguments);
  auto contents = read_all(bytes);
  ASSERT_FALSE(contents.has_value());
  // A substring is enough, so a case can leave out the parts of the message that do not matter to
  // it.
  EXPECT_NE(contents.error().find(GetParam().error), std::string::npos) << contents.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipArchiveRefuses,
    ::testing::Values(
        HostileCase{"bad_crc", {"hostile", "bad-crc"}, "the entry `bad.txt` fails its CRC-32 check"},
        HostileCase{"huge_declared_size", {"hostile", "huge-size"}, "ends before its declared size"},
        HostileCase{"huge_declared_size_bzip2", {"hostile", "huge-size", "bzip2"}, "ends before its declared size"},
        HostileCase{"huge_declared_size_zstd", {"hostile", "huge-size", "zstd"}, "ends before its declared size"},
        HostileCase{"data_beyond_declared_size", {"hostile", "beyond-size"}, "more than its declared size"},
        HostileCase{"data_beyond_declared_size_bzip2", {"hostile", "beyond-size", "bzip2"}, "more than its declared"},
        HostileCase{"data_beyond_declared_size_zstd", {"hostile", "beyond-size", "zstd"}, "more than its declared"},
        HostileCase{"stream_cut_short", {"hostile", "cut-stream"}, "ends before its declared size"},
        HostileCase{"stream_cut_short_bzip2", {"hostile", "cut-stream", "bzip2"}, "ends before its declared size"},
        HostileCase{"stream_cut_short_zstd", {"hostile", "cut-stream", "zstd"}, "ends before its declared size"},
        HostileCase{"stored_sizes_differ", {"hostile", "stored-sizes"}, "stored with two different sizes"},
        HostileCase{"more_entries_than_directory_holds", {"hostile", "more-entries"}, "more entries than"},
        HostileCase{"directory_beyond_buffer", {"hostile", "directory-beyond"}, "central directory lies outside"},
        HostileCase{"aes", {"hostile", "aes"}, "encrypted"},
        HostileCase{"zip_password", {"infozip", "-P", "secret"}, "encrypted"},
        HostileCase{"unknown_method", {"hostile", "unknown-method"}, "compression method 14"},
        HostileCase{"multi_disk", {"hostile", "multi-disk"}, "several disks"},
        HostileCase{"multi_disk_zip64", {"hostile", "multi-disk-zip64"}, "several disks"},
        HostileCase{"name_not_utf8", {"hostile", "bad-utf8"}, "not valid UTF-8"},
        HostileCase{"name_overlong_utf8", {"hostile", "overlong-utf8"}, "not valid UTF-8"},
        HostileCase{"masked_headers", {"hostile", "masked-headers"}, "encrypted"},
        HostileCase{"entry_on_another_disk", {"hostile", "entry-start-disk"}, "several disks"},
        HostileCase{"no_local_header", {"hostile", "bad-local-header"}, "has no local header"},
        HostileCase{"entries_sharing_data", {"hostile", "overlap"}, "share their data"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ZipArchive, a_truncated_archive_fails_at_every_length) {
  ZipFixture fixture;
  fixture.write_tree({{"a.txt", std::string(5000, 'a')}, {"b/", ""}, {"b/c.txt", "c\n"}});
  const auto bytes = fixture.make({"python", "deflate"});
  // The whole archive must read well first, or the failures below would prove nothing about the
  // cuts.
  ASSERT_TRUE(read_all(bytes).has_value());
  // Runs from the empty buffer to one byte short of the whole. A ZIP's end record stands last, so
  // even the shortest cut damages it.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    auto contents = read_all(std::span(bytes).first(length));
    EXPECT_FALSE(contents.has_value()) << "cut at " << length;
  }
}

TEST(ZipArchive, a_sink_error_stops_reading) {
  ZipFixture fixture;
  fixture.write_tree(sample_tree());
  const auto bytes = fixture.make({"infozip"});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive.has_value());
  // Counted outside the loop, so the final check covers two mistakes: 0 would mean that noise.bin
  // was not found, and 2 or more that reading went on after the sink's error. The file's 2,500,000
  // random bytes are meant to need several chunks.
  int calls = 0;
  for (const auto& entry : archive->entries()) {
    if (entry.name != "noise.bin") continue;
    auto read = archive->read(entry, [&](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
      ++calls;
      return std::unexpected("could not be written: disk full");
    });
    ASSERT_FALSE(read.has_value());
    // The sink gives only the second half of the sentence; the archive puts the entry's name
    // before it.
    EXPECT_EQ(read.error(), "the entry `noise.bin` could not be written: disk full");
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vidloom
