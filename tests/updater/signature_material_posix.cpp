/*
 * Runs a Python script on a fresh temporary folder, loads what it wrote into memory and deletes
 * the folder before returning.
 */
#include <stdlib.h>

#include "tests/updater/child_process.hpp"
#include "tests/updater/signature_material.hpp"

namespace vidloom::testing {

std::optional<SignatureMaterial> signature_material() {
  char pattern[] = "/tmp/vidloom-verify-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return std::nullopt;
  const std::filesystem::path folder = pattern;
  std::optional<SignatureMaterial> material;
  if (run_program({"python3", VIDLOOM_MAKE_SIGNATURE_MATERIAL_SCRIPT, folder.string()})) {
    material = read_signature_material(folder);
  }
  // With an error_code a failed removal does not throw, so the material is still returned.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return material;
}

}  // namespace vidloom::testing
