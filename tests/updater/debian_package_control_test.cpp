/*
 * Checks how the version is read from a Debian package's bytes and how it is compared with a
 * program version. Packages come from dpkg-deb, run in a ZipFixture's folder, and from
 * testing::debian_package; the damaged ones are cut, altered or put together from single ar
 * members. The comparison needs no package and is tested on plain texts.
 */
#include "updater/install/debian_package_control.hpp"

#include <gtest/gtest.h>

#include "tests/updater/child_process.hpp"
#include "tests/updater/package_fixture.hpp"
#include "tests/updater/zip_fixture.hpp"

namespace vidloom {
namespace {

using testing::ZipFixture;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// A package made by dpkg-deb, whose control archive is compressed with
// `compression` (dpkg-deb uses one method for both members).
std::vector<std::uint8_t> dpkg_deb_package(const ZipFixture& fixture, const std::string& version,
                                           const std::string& compression) {
  // The compression is part of both the folder and the file name, so one fixture can hold a
  // package for each method.
  const auto root = fixture.folder() / ("root-" + compression);
  testing::write_file(root / "DEBIAN/control", "Package: vidloom\nVersion: " + version +
                                                   "\nArchitecture: amd64\nMaintainer: M <m@vidloom.invalid>\n"
                                                   "Description: test\n extended text\n");
  testing::write_file(root / "usr/share/doc/vidloom/README", "read me\n");
  const auto out = fixture.folder() / ("vidloom-" + compression + ".deb");
  if (!testing::run_program(
          {"dpkg-deb", "--build", "--root-owner-group", "-Z" + compression, root.string(), out.string()})) {
    // ADD_FAILURE does not end the test: the caller goes on with the empty result, and its own
    // check then sees no package.
    ADD_FAILURE() << "dpkg-deb failed for " << compression;
    return {};
  }
  return bytes_of(testing::read_file(out));
}

TEST(DebianPackageVersion, reads_the_version_of_packages_dpkg_deb_makes) {
  ZipFixture fixture;
  for (const std::string compression : {"gzip", "zstd", "none"}) {
    const auto package = dpkg_deb_package(fixture, "1.3.0~rc.1-1", compression);
    EXPECT_EQ(debian_package_version(package), "1.3.0~rc.1-1") << compression;
  }
  EXPECT_EQ(debian_package_version(bytes_of(testing::debian_package("2.0.0-7"))), "2.0.0-7");
}

TEST(DebianPackageVersion, refuses_what_it_cannot_read_with_a_clear_text) {
  ZipFixture fixture;
  const auto xz = dpkg_deb_package(fixture, "1.3.0-1", "xz");
  const auto good = testing::debian_package("1.3.0-1");
  std::string without_version = good;
  // The replacement is also eight characters long, so the sizes recorded in the archives still
  // hold and only the field name is wrong. The text must be found in the package bytes, as replace
  // throws for npos.
  without_version.replace(without_version.find("Version:"), 8, "Vers1on:");
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases{
      {bytes_of("PK\3\4 not a deb"), "the Debian package is not an ar archive"},
      {bytes_of(good.substr(0, good.size() - 300)), "the Debian package is cut short"},
      {bytes_of("!<arch>\n" + testing::ar_member("debian-binary", "2.0\n")),
       "the Debian package has no control archive"},
      {bytes_of("!<arch>\n" + testing::ar_member("control.tar", "")), "the file is not a Debian binary package"},
      {bytes_of(without_version), "the Debian package's control file has no Version field"},
      {xz, "the Debian package's control.tar.xz is not read"},
  };
  for (const auto& [package, error] : cases) {
    // The comparison holds only when there is no value and the error text is exactly equal.
    EXPECT_EQ(debian_package_version(package), std::unexpected(error));
  }
}

TEST(DebianVersionMatches, the_package_version_of_the_offered_program_version_only) {
  struct Case {
    std::string_view package;
    std::string_view program;
    bool matches;
  };
  // The package version must carry a revision, the part after the last hyphen, and a tilde where
  // the program version has the hyphen before its pre-release: 1.3.0~rc-1.2-1 without -1 is
  // 1.3.0~rc-1.2, which stands for 1.3.0-rc-1.2. A hyphen after the plus sign stays a hyphen. An
  // epoch is refused, and so is 1.3.00 for 1.3.0, though the numbers are equal.
  for (const auto& [package, program, matches] : std::initializer_list<Case>{
           {"1.3.0-1", "1.3.0", true},
           {"1.3.0-12", "1.3.0", true},
           {"1.3.0~rc.1-1", "1.3.0-rc.1", true},
           {"1.3.0~rc-1.2-1", "1.3.0-rc-1.2", true},
           {"1.3.0+build.5-1", "1.3.0+build.5", true},
           {"1.3.0+b-5-1", "1.3.0+b-5", true},
           {"1.2.2-1", "9.9.9", false},
           {"1.3.0", "1.3.0", false},
           {"1.3.0-", "1.3.0", false},
           {"1:1.3.0-1", "1.3.0", false},
           {"1.3.0-rc.1-1", "1.3.0-rc.1", false},
           {"1.3.0~rc.1-1", "1.3.0", false},
           {"1.3.00-1", "1.3.0", false},
       }) {
    EXPECT_EQ(debian_version_matches(package, program), matches) << package << " for " << program;
  }
}

}  // namespace
}  // namespace vidloom
