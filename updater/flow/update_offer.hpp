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

#include "updater/flow/update_progress.hpp"
#include "updater/install/install_outcome.hpp"
#include "updater/net/http_client.hpp"
#include "updater/net/package_buffer.hpp"
#include "updater/net/update_download.hpp"
#include "updater/release/pending_update.hpp"
#include "updater/update_error.hpp"
#include "updater/updater_settings.hpp"

namespace vidloom {

inline constexpr std::string_view kRestartOfferTitle = "Ready to Restart";
inline constexpr std::string_view kRestartOfferMessage =
    "The installation was successful, do you want to restart the application now?";

// "A new version of Vidloom is available! " (it ends with a space).
[[nodiscard]] std::string update_offer_title(std::string_view product_name);
// The versions as canonical text and the notes as `fitted_notes` gives them.
[[nodiscard]] std::string update_offer_message(std::string_view product_name, const PendingUpdate& update);

// The bounds of the notes in the offer, so that the box fits the screen and
// is laid out at once on every platform: at most this many lines, each of at
// most this many characters, and this many characters in all.
inline constexpr std::size_t kOfferNotesMaxLines = 15;
inline constexpr std::size_t kOfferNotesMaxLineLength = 300;
inline constexpr std::size_t kOfferNotesMaxLength = 1000;
// Stands where the notes were cut.
inline constexpr std::string_view kNotesCutMark = "\u2026";

// The notes unchanged when they are within the bounds; otherwise each line
// too long cut and marked, the lines past the last one allowed dropped and
// the cut marked on a line of its own, and the whole cut to its length with
// a mark. Characters are Unicode code points; a cut never splits one.
[[nodiscard]] std::string fitted_notes(std::string_view notes);

// The `signature_verify` detail when no signature check is there to run:
// the package is refused as if its algorithm were unknown.
inline constexpr std::string_view kNoSignatureCheckDetail = "Unsupported algorithm";

// A yes/no question owned by the first window; true for Yes.
using AskYesNo = std::function<bool(std::string title, std::string message)>;

struct UpdateSteps {
  std::function<std::expected<PackageBuffer, UpdateError>(const PendingUpdate&, const DownloadWatch&)> download;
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
// else happens. After Yes a progress window stands while the package
// downloads and is verified; its Cancel stops the download, drops the bytes
// and ends the offer with success. A failure of any step after Yes is shown
// in a failure box and returned for the caller to report; an installation
// that ended the process or stopped the task returns success.
[[nodiscard]] std::expected<void, UpdateError> offer_update(const PendingUpdate& update, std::string_view product_name,
                                                            const UpdaterSettings& settings, const AskYesNo& ask_yes_no,
                                                            const UpdateSteps& steps,
                                                            const UpdateScreens& screens = {});

}  // namespace vidloom
