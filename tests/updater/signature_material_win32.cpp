// minisign does not run beside the tests under Wine: the material was made on
// the build machine when the tests were built.
#include "tests/updater/signature_material.hpp"

namespace vidloom::testing {

std::optional<SignatureMaterial> signature_material() {
  return read_signature_material(VIDLOOM_SIGNATURE_MATERIAL_DIR);
}

}  // namespace vidloom::testing
