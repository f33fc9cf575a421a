#include "updater/update_offer.hpp"

namespace vidloom {

std::expected<void, UpdateError> offer_update(const PendingUpdate&, const UpdaterSettings&) {
  // The offer dialog, the download, the signature check and the installation
  // take over from here; until then a newer version ends the flow here.
  return {};
}

}  // namespace vidloom
