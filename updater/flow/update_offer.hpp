// The step that offers a newer version to the user: ask, download, verify,
// install, and offer a restart when the installation returns. The dialog
// texts are plain functions; every step after the question is a seam.
//
//   auto offered = offer_update(pending, "Vidloom", settings, host.ask_yes_no, steps);
//   if (!offered) report(offered.error());
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "updater/install/install_outcome.hpp"
#include "updater/net/http_client.hpp"
#include "updater/net/package_buffer.hpp"
#include "updater/release/pending_update.hpp"
#include "updater/update_error.hpp"
#include "updater/updater_settings.hpp"

namespace vidloom {

inline constexpr std::string_view kRestartOfferTitle = "Ready to Restart";
inline constexpr std::string_view kRestartOfferMessage =
    "The installation was successful, do you want to restart the application now?";

// "A new version of Vidloom is available! " (it ends with a space).
[[nodiscard]] std::string update_offer_title(std::string_view product_name);
// The versions as canonical text and the notes as sent, or empty.
[[nodiscard]] std::string update_offer_message(std::string_view product_name, const PendingUpdate& update);

// The `signature_verify` detail when no signature check is there to run:
// the package is refused as if its algorithm were unknown.
inline constexpr std::string_view kNoSignatureCheckDetail = "Unsupported algorithm";

// A yes/no question owned by the first window; true for Yes.
using AskYesNo = std::function<bool(std::string title, std::string message)>;

struct UpdateSteps {
  std::function<std::expected<PackageBuffer, UpdateError>(const PendingUpdate&)> download;
  // Package bytes, the signature text, the public-key text. An empty step
  // refuses every package.
  std::function<std::expected<void, UpdateError>(std::span<const std::uint8_t>, std::string_view signature,
                                                 std::string_view public_key)>
      verify;
  // Package bytes, the offered version, the elevated-task flag, the
  // installer's switches.
  std::function<std::expected<InstallOutcome, UpdateError>(std::span<const std::uint8_t>, std::string_view version,
                                                           bool with_elevated_task,
                                                           std::span<const std::string> switches)>
      install;
  std::function<void()> restart;
};

// The steps left empty in `steps` filled with the program's own: the
// download over `http`; an installation that reports it installed; a
// restart that, for now, only says on standard error that it would
// restart. The signature check is never filled in here.
[[nodiscard]] UpdateSteps with_default_steps(UpdateSteps steps, std::shared_ptr<HttpClient> http);

// Blocks its thread for the questions and the download. On No, nothing
// else happens. A failure of any step is returned for the caller to
// report; an installation that ended the process or stopped the task
// returns success.
[[nodiscard]] std::expected<void, UpdateError> offer_update(const PendingUpdate& update, std::string_view product_name,
                                                            const UpdaterSettings& settings, const AskYesNo& ask_yes_no,
                                                            const UpdateSteps& steps);

}  // namespace vidloom
