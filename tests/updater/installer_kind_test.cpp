/*
 * Checks that the kind of an installer is decided from its file name alone, by the text after the
 * last dot and the rules of one system. Each row holds one name with two expected answers, and the
 * parameterised test asks for both, so "setup.msi" is shown to be a package under the Windows
 * rules and nothing under the Debian ones. The last test looks at the extension lookup by itself.
 */
#include "updater/install/installer_kind.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

struct KindCase {
  std::string_view name;
  InstallerKind on_windows;
  InstallerKind on_debian;
};

// GoogleTest finds this through the namespace of KindCase, so the two must stay together; without
// it a failing row would be shown as raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

class InstallerKindRules : public ::testing::TestWithParam<KindCase> {};

TEST_P(InstallerKindRules, looks_at_the_text_after_the_last_dot_case_sensitively) {
  EXPECT_EQ(installer_kind(GetParam().name, InstallerRules::windows), GetParam().on_windows);
  EXPECT_EQ(installer_kind(GetParam().name, InstallerRules::debian), GetParam().on_debian);
}

constexpr auto kNone = InstallerKind::none;
constexpr auto kProgram = InstallerKind::installer_program;
constexpr auto kMsi = InstallerKind::windows_installer_package;
constexpr auto kDeb = InstallerKind::debian_package;

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerKindRules,
    ::testing::Values(KindCase{"setup.msi", kMsi, kNone}, KindCase{"setup.exe", kProgram, kNone},
                      KindCase{"vidloom_1.3.0_amd64.deb", kNone, kDeb}, KindCase{"SETUP.MSI", kNone, kNone},
                      KindCase{"setup.Exe", kNone, kNone}, KindCase{"vidloom.DEB", kNone, kNone},
                      // Only the last extension counts.
                      KindCase{"setup.msi.txt", kNone, kNone}, KindCase{"notes.txt.exe", kProgram, kNone},
                      KindCase{"a.b.c.msi", kMsi, kNone},
                      // A leading dot alone is part of the name, not an extension.
                      KindCase{".msi", kNone, kNone}, KindCase{".exe", kNone, kNone}, KindCase{".deb", kNone, kNone},
                      KindCase{"..msi", kMsi, kNone}, KindCase{".hidden.deb", kNone, kDeb},
                      KindCase{"msi", kNone, kNone}, KindCase{"setup.", kNone, kNone}, KindCase{"", kNone, kNone},
                      KindCase{"setup.msix", kNone, kNone}, KindCase{"setup.ms", kNone, kNone}));

TEST(FileExtension, has_none_without_a_dot_past_the_first_character) {
  EXPECT_EQ(file_extension("setup.msi"), "msi");
  // A dot at the end gives an extension that is present but empty, which is not the same result as
  // the missing value of a name without a dot.
  EXPECT_EQ(file_extension("setup."), "");
  EXPECT_EQ(file_extension("setup"), std::nullopt);
  EXPECT_EQ(file_extension(".msi"), std::nullopt);
}

}  // namespace
}  // namespace vidloom
