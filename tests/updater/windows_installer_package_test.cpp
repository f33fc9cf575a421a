#include "updater/windows_installer_package.hpp"

#include <gtest/gtest.h>

#include "tests/updater/child_process.hpp"
#include "tests/updater/zip_fixture.hpp"

namespace vidloom {
namespace {

using testing::ZipFixture;

// A Windows Installer package of one file, made by wixl (msitools).
std::vector<std::uint8_t> wixl_package(const ZipFixture& fixture, const std::string& version,
                                       const std::string& manufacturer = "Vidloom") {
  const auto folder = fixture.folder() / ("msi-" + version);
  testing::write_file(folder / "readme.txt", "read me\n");
  testing::write_file(folder / "package.wxs", R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Vidloom" Language="1033" Version=")" +
                                                  version + R"(" Manufacturer=")" + manufacturer + R"("
           UpgradeCode="6a1f7c1e-2b0d-4c55-9a51-0e3a1d2b3c4d">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="a.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="Vidloom">
          <Component Id="Main" Guid="7b2e8d2f-3c1e-4d66-8b62-1f4b2e3c4d5e">
            <File Id="Readme" Source="readme.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="All" Level="1"><ComponentRef Id="Main"/></Feature>
  </Product>
</Wix>
)");
  const auto out = folder / "vidloom.msi";
  if (!testing::run_program({"wixl", "-o", out.string(), (folder / "package.wxs").string()})) {
    ADD_FAILURE() << "wixl failed for " << version;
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
  ASSERT_GT(good.size(), 4096u);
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
