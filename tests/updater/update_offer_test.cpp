#include "updater/update_offer.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vidloom {
namespace {

PendingUpdate offered(std::optional<std::string> notes) {
  PendingUpdate update;
  update.should_update = true;
  update.version = "1.3.0";
  update.current_version = *Version::parse("1.2.2");
  update.notes = std::move(notes);
  update.download_url = *Url::parse("https://example.com/p.zip");
  update.signature = "c2lnbmF0dXJl";
  update.with_elevated_task = true;
  return update;
}

struct MessageCase {
  std::string name;
  std::optional<std::string> notes;
  std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.name;
}

class UpdateOfferMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(UpdateOfferMessage, names_both_versions_and_the_notes_as_sent) {
  EXPECT_EQ(update_offer_message("Vidloom", offered(GetParam().notes)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateOfferMessage,
    ::testing::Values(MessageCase{"without_notes", std::nullopt,
                                  "Vidloom 1.3.0 is now available -- you have 1.2.2.\n\nWould you like to install it "
                                  "now?\n\nRelease Notes:\n"},
                      MessageCase{"empty_notes", "",
                                  "Vidloom 1.3.0 is now available -- you have 1.2.2.\n\nWould you like to install it "
                                  "now?\n\nRelease Notes:\n"},
                      MessageCase{"notes_with_quotes_and_line_breaks",
                                  "Fixes \"sign-in\" and 'search'.\n\n- Faster\r\n- <b>x</b>",
                                  "Vidloom 1.3.0 is now available -- you have 1.2.2.\n\nWould you like to install it "
                                  "now?\n\nRelease Notes:\nFixes \"sign-in\" and 'search'.\n\n- Faster\r\n- <b>x</b>"}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateOfferTitle, names_the_product_and_ends_with_a_space) {
  EXPECT_EQ(update_offer_title("Vidloom"), "A new version of Vidloom is available! ");
  EXPECT_EQ(kRestartOfferTitle, "Ready to Restart");
  EXPECT_EQ(kRestartOfferMessage, "The installation was successful, do you want to restart the application now?");
}

// Records every step in order, with what it was given.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<bool> answers;
  std::expected<InstallOutcome, UpdateError> install_result = InstallOutcome::no_installer;
  std::optional<UpdateError> download_failure;

  AskYesNo ask() {
    return [this](std::string title, std::string) {
      calls.push_back("ask " + title);
      const bool answer = !answers.empty() && answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return answer;
    };
  }

  UpdateSteps steps() {
    UpdateSteps steps;
    steps.download = [this](const PendingUpdate& update,
                            const DownloadWatch&) -> std::expected<PackageBuffer, UpdateError> {
      calls.push_back("download " + update.download_url.href());
      if (download_failure) return std::unexpected(*download_failure);
      auto buffer = PackageBuffer::reserve(64);
      auto room = buffer->room(7);
      std::memcpy(room->data(), "package", 7);
      buffer->grow(7);
      return *std::move(buffer);
    };
    steps.verify = [this](std::span<const std::uint8_t> bytes, std::string_view signature,
                          std::string_view key) -> std::expected<void, UpdateError> {
      calls.push_back("verify " + std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + " " +
                      std::string(signature) + " " + std::string(key));
      return {};
    };
    steps.install = [this](std::span<const std::uint8_t> bytes, bool elevated,
                           std::span<const std::string> switches) -> std::expected<InstallOutcome, UpdateError> {
      std::string call = "install " + std::to_string(bytes.size()) + (elevated ? " elevated" : " plain");
      for (const auto& one : switches) call += " " + one;
      calls.push_back(call);
      return install_result;
    };
    steps.restart = [this] { calls.push_back("restart"); };
    return steps;
  }
};

UpdaterSettings settings() {
  UpdaterSettings settings;
  settings.public_key = "cHVibGlj";
  settings.install_mode = UpdateInstallMode::basic_ui;
  return settings;
}

const std::string kAskOffer = "ask A new version of Vidloom is available! ";
const std::string kDownload = "download https://example.com/p.zip";
const std::string kVerify = "verify package c2lnbmF0dXJl cHVibGlj";
const std::string kInstall = "install 7 elevated /qb+";

TEST(OfferUpdate, no_to_the_offer_downloads_nothing) {
  Recorder recorder;
  recorder.answers = {false};
  EXPECT_TRUE(offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), recorder.steps()));
  EXPECT_EQ(recorder.calls, std::vector{kAskOffer});
}

TEST(OfferUpdate, yes_downloads_verifies_installs_and_offers_a_restart) {
  for (const bool restart : {true, false}) {
    Recorder recorder;
    recorder.answers = {true, restart};
    EXPECT_TRUE(offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), recorder.steps()));
    std::vector<std::string> expected{kAskOffer, kDownload, kVerify, kInstall, "ask Ready to Restart"};
    if (restart) expected.push_back("restart");
    EXPECT_EQ(recorder.calls, expected);
  }
}

TEST(OfferUpdate, installation_that_ended_the_process_or_stopped_the_task_asks_nothing_more) {
  for (const auto outcome : {InstallOutcome::process_ended, InstallOutcome::task_stopped}) {
    Recorder recorder;
    recorder.answers = {true, true};
    recorder.install_result = outcome;
    EXPECT_TRUE(offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), recorder.steps()));
    EXPECT_EQ(recorder.calls, (std::vector{kAskOffer, kDownload, kVerify, kInstall}));
  }
}

TEST(OfferUpdate, a_failing_step_ends_the_offer_with_its_error) {
  const UpdateError refused{UpdateErrorKind::signature_verify, {"Unexpected key identifier"}};
  const UpdateError failed{UpdateErrorKind::network, {"Download request failed with status: 404 Not Found"}};
  const UpdateError install_failed{UpdateErrorKind::io, {"No space left on device"}};

  Recorder download;
  download.answers = {true, true};
  download.download_failure = failed;
  auto result = offer_update(offered("n"), "Vidloom", settings(), download.ask(), download.steps());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), failed);
  EXPECT_EQ(download.calls, (std::vector{kAskOffer, kDownload}));

  Recorder verify;
  verify.answers = {true, true};
  auto steps = verify.steps();
  steps.verify = [&](std::span<const std::uint8_t>, std::string_view, std::string_view) {
    verify.calls.push_back("verify");
    return std::expected<void, UpdateError>(std::unexpect, refused);
  };
  result = offer_update(offered("n"), "Vidloom", settings(), verify.ask(), steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Verify signature error: Unexpected key identifier");
  EXPECT_EQ(verify.calls, (std::vector<std::string>{kAskOffer, kDownload, "verify"}));

  Recorder install;
  install.answers = {true, true};
  install.install_result = std::unexpected(install_failed);
  result = offer_update(offered("n"), "Vidloom", settings(), install.ask(), install.steps());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), install_failed);
  EXPECT_EQ(install.calls, (std::vector{kAskOffer, kDownload, kVerify, kInstall}));
}

TEST(OfferUpdate, without_a_signature_check_nothing_is_installed) {
  Recorder recorder;
  recorder.answers = {true, true};
  auto steps = recorder.steps();
  steps.verify = nullptr;
  auto result = offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::signature_verify);
  EXPECT_EQ(recorder.calls, (std::vector{kAskOffer, kDownload}));
}

TEST(OfferUpdate, installer_switch_follows_the_install_mode) {
  for (const auto& [mode, expected] : {std::pair{UpdateInstallMode::quiet, "install 7 plain /quiet"},
                                       std::pair{UpdateInstallMode::passive, "install 7 plain /passive"}}) {
    Recorder recorder;
    recorder.answers = {true, false};
    auto update = offered(std::nullopt);
    update.with_elevated_task = false;
    auto with_mode = settings();
    with_mode.install_mode = mode;
    EXPECT_TRUE(offer_update(update, "Vidloom", with_mode, recorder.ask(), recorder.steps()));
    ASSERT_EQ(recorder.calls.size(), 5u);
    EXPECT_EQ(recorder.calls[3], expected);
  }
}

}  // namespace
}  // namespace vidloom
