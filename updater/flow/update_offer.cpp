#include "updater/flow/update_offer.hpp"

#include <cstdio>
#include <vector>

#include "updater/net/update_download.hpp"

namespace vidloom {
std::string update_offer_title(std::string_view product_name) {
  return "A new version of " + std::string(product_name) + " is available! ";
}

std::string update_offer_message(std::string_view product_name, const PendingUpdate& update) {
  return std::string(product_name) + " " + update.version + " is now available -- you have " +
         update.current_version.to_string() + "." + "\n\n" + "Would you like to install it now?" + "\n\n" +
         "Release Notes:" + "\n" + update.notes.value_or("");
}

UpdateSteps with_default_steps(UpdateSteps steps, std::shared_ptr<HttpClient> http) {
  if (!steps.download) {
    steps.download = [http = std::move(http)](const PendingUpdate& update) { return download_update(update, *http); };
  }
  if (!steps.install) {
    // The installation is not part of this build yet: the restart offer follows.
    steps.install = [](std::span<const std::uint8_t>, std::string_view, bool,
                       std::span<const std::string>) -> std::expected<InstallOutcome, UpdateError> {
      return InstallOutcome::installed;
    };
  }
  if (!steps.restart) {
    steps.restart = [] { std::fputs("update: restart requested; restarting is not available yet\n", stderr); };
  }
  return steps;
}

namespace {

// The package lives only here, so it is gone before the restart question.
std::expected<InstallOutcome, UpdateError> download_verify_install(const PendingUpdate& update,
                                                                   const UpdaterSettings& settings,
                                                                   const UpdateSteps& steps) {
  auto package = steps.download(update);
  if (!package) return std::unexpected(package.error());

  if (!steps.verify) {
    return std::unexpected(UpdateError{UpdateErrorKind::signature_verify, {std::string(kNoSignatureCheckDetail)}});
  }
  if (auto verified = steps.verify(package->bytes(), update.signature, settings.public_key); !verified) {
    return std::unexpected(verified.error());
  }

  const std::vector<std::string> switches{std::string(installer_switch(settings.install_mode))};
  return steps.install(package->bytes(), update.version, update.with_elevated_task, switches);
}

}  // namespace

std::expected<void, UpdateError> offer_update(const PendingUpdate& update, std::string_view product_name,
                                              const UpdaterSettings& settings, const AskYesNo& ask_yes_no,
                                              const UpdateSteps& steps) {
  if (!ask_yes_no(update_offer_title(product_name), update_offer_message(product_name, update))) return {};

  auto outcome = download_verify_install(update, settings, steps);
  if (!outcome) return std::unexpected(outcome.error());
  if (*outcome != InstallOutcome::installed) return {};

  if (ask_yes_no(std::string(kRestartOfferTitle), std::string(kRestartOfferMessage))) steps.restart();
  return {};
}

}  // namespace vidloom
