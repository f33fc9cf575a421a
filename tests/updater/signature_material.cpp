/*
 * Reads six files from one folder into a SignatureMaterial, all or nothing. The folder is the one
 * compiled in as VIDLOOM_SIGNATURE_MATERIAL_DIR, or one that the caller names.
 */
#include "tests/updater/signature_material.hpp"

#include <fstream>
#include <iterator>

namespace vidloom::testing {
namespace {

std::optional<std::string> read_text(const std::filesystem::path& path) {
  // Binary mode keeps line ends and package bytes unchanged on Windows; a signature covers the
  // exact bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<SignatureMaterial> signature_material() {
  return read_signature_material(VIDLOOM_SIGNATURE_MATERIAL_DIR);
}

std::optional<SignatureMaterial> read_signature_material(const std::filesystem::path& folder) {
  const auto package = read_text(folder / "package");
  auto public_key = read_text(folder / "pub");
  auto prehashed = read_text(folder / "hashed");
  auto legacy = read_text(folder / "legacy");
  auto other_public_key = read_text(folder / "pub2");
  auto signed_by_other = read_text(folder / "other");
  // Only a file that does not open counts as missing here. An empty file gives an empty string,
  // which passes this test and reaches the caller.
  if (!package || !public_key || !prehashed || !legacy || !other_public_key || !signed_by_other) return std::nullopt;
  return SignatureMaterial{.package = {package->begin(), package->end()},
                           .public_key = std::move(*public_key),
                           .prehashed = std::move(*prehashed),
                           .legacy = std::move(*legacy),
                           .other_public_key = std::move(*other_public_key),
                           .signed_by_other = std::move(*signed_by_other)};
}

}  // namespace vidloom::testing
