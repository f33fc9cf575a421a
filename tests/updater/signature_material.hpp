// Keys and signatures made by the real minisign command for the verification
// tests (make_signature_material.py): two key pairs, and one package signed in
// the prehashed and the legacy form with the first and in the prehashed form
// with the second. Every text is the contents of the file minisign wrote.
//
//   const auto material = signature_material();  // nothing when a file is missing
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vidloom::testing {

struct SignatureMaterial {
  std::vector<std::uint8_t> package;
  std::string public_key;
  std::string prehashed;
  std::string legacy;
  std::string other_public_key;
  std::string signed_by_other;
};

// Made once when the tests were built (vidloom_signature_material in
// tests/CMakeLists.txt), also for the Windows build, where minisign does not
// run beside the tests under Wine.
[[nodiscard]] std::optional<SignatureMaterial> signature_material();

// What make_signature_material.py wrote into the folder; nothing when a file is missing.
[[nodiscard]] std::optional<SignatureMaterial> read_signature_material(const std::filesystem::path& folder);

}  // namespace vidloom::testing
