/*
 * Checks how the product version is read out of an MSI package and how it is matched with the
 * version of a release. The packages are real ones, built on the spot by a Python script in the
 * fixture's folder, and the damaged ones are cut from a good one. Reading gives either the version
 * or an error text, and both are compared exactly.
 */
#include "updater/install/windows_installer_package.hpp"

#include <gtest/gtest.h>

#include "tests/updater/child_process.hpp"
#include "tests/updater/zip_fixture.hpp"

namespace vidloom {
namespace {

using testing::ZipFixture;

// A Windows Installer package of one file, made by wixl (msitools).
std::vector<std::uint8_t> wixl_package(const ZipFixture& fixture, const std::string& version,
                                       const std::string& manufacturer = "Vidloom") {
  // The file is named after the version, so a second package of the same version in one fixture
  // replaces the first.
  const auto out = fixture.folder() / ("vidloom-" + version + ".msi");
  if (!testing::run_program({"python3", VIDLOOM_MAKE_MSI_SCRIPT, out.string(), version, manufacturer})) {
    // The ASSERT macros return without a value and do not compile in this function. ADD_FAILURE
    // records the failure, and the caller goes on with an empty package.
    ADD_FAILURE() << "make_msi.py failed for " << version;
    return {};
  }
  const auto text = testing::read_file(out);
  return {text.begin(), text.end()};
}

TEST(WindowsInstallerProductVersion, reads_the_property_table_of_packages_wixl_makes) {
  ZipFixture fixture;
  for (const std::string version : {"1.3.0", "2.10.7"}) {
    EXPECT_EQ(windows_installer_product_version(wixl_package(fixture, version)), version);
  }
  // Many strings before the version's, so that the pool is read past its first entries.
  EXPECT_EQ(windows_installer_product_version(wixl_package(fixture, "1.3.1", std::string(300, 'M'))), "1.3.1");
}

TEST(WindowsInstallerProductVersion, refuses_what_it_cannot_read_with_a_clear_text) {
  ZipFixture fixture;
  const auto good = wixl_package(fixture, "1.3.0");
  // Guards the iterator arithmetic below, which takes 512 bytes from the front and drops 2048 from
  // the end.
  ASSERT_GT(good.size(), 4096u);
  // The first case has the opening bytes of a ZIP file. The second keeps only the 512 bytes of the
  // compound file header, enough to be recognized as a package but with nothing behind it.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases{
      {{'P', 'K', 3, 4}, "the file is not a Windows Installer package"},
      {std::vector<std::uint8_t>(good.begin(), good.begin() + 512), "the Windows Installer package is damaged"},
      {std::vector<std::uint8_t>(good.begin(), good.end() - 2048), "the Windows Installer package is damaged"},
  };
  for (const auto& [package, error] : cases) {
    EXPECT_EQ(windows_installer_product_version(package), std::unexpected(error));
  }
  // Every shorter length fails, and none reads outside the bytes.
  for (std::size_t length = 0; length < good.size(); length += 97) {
    // Tries the lengths 0, 97, 194 and so on. 97 shares no factor with 512, so the cuts fall at
    // changing places within a sector. The span views the good bytes without copying them.
    EXPECT_FALSE(windows_installer_product_version(std::span(good).first(length))) << length;
  }
}

TEST(ProductVersionMatches, the_release_numbers_of_the_offered_version) {
  struct Case {
    std::string_view product;
    std::string_view program;
    bool matches;
  };
  for (const auto& [product, program, matches] : std::initializer_list<Case>{
           {"1.3.0", "1.3.0", true},
           {"1.3.0", "1.3.0+build.5", true},
           {"1.3.0", "1.3.0-rc.1", true},
           {"1.2.2", "9.9.9", false},
           {"1.3.0.0", "1.3.0", false},
           {"", "1.3.0", false},
       }) {
    EXPECT_EQ(product_version_matches(product, program), matches) << product << " for " << program;
  }
}

}  // namespace
}  // namespace vidloom
