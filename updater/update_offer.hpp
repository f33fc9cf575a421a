// The step that offers a newer version to the user: ask, download, verify,
// install. For now the offer ends the flow where the dialog will be asked.
#pragma once

#include <expected>
#include <functional>

#include "updater/pending_update.hpp"
#include "updater/update_error.hpp"
#include "updater/updater_settings.hpp"

namespace vidloom {

// A failure is reported to pages by the flow that called it.
using OfferUpdate = std::function<std::expected<void, UpdateError>(const PendingUpdate&, const UpdaterSettings&)>;

[[nodiscard]] std::expected<void, UpdateError> offer_update(const PendingUpdate& update,
                                                            const UpdaterSettings& settings);

}  // namespace vidloom
