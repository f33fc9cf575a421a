/*
 * Checks the texts of an update offer and the order of the flow behind it: ask, download, verify,
 * install, and ask about a restart. A Recorder supplies scripted answers and fake steps that log
 * what they were given, and a ScreenRecorder logs the progress window and the failure message.
 * offer_update runs against both, and the tests compare the logs as a whole, so an extra, missing
 * or misplaced step fails them. The remaining tests call the text functions directly: notes cut to
 * fit, byte counts and download progress.
 */
#include "updater/flow/update_offer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vidloom {
namespace {

// The values reappear in the recorded calls: the address in kDownload, the signature in kVerify,
// and the version and the task flag in kInstall. A change here has to be made there as well.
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

// Missing notes and empty notes give the same message, which ends after the `Release Notes:` line.
// Quotes, markup and carriage returns pass through unchanged.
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
  // Taken from the front, one for each question. A question beyond the last answer gets a no.
  std::vector<bool> answers;
  std::expected<InstallOutcome, UpdateError> install_result = InstallOutcome::installed;
  // When set, the download is still recorded and then returns this error.
  std::optional<UpdateError> download_failure;

  // The callbacks made here and in steps() hold `this`, so the Recorder must stay in place for as
  // long as they are used.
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
      // The bytes are first written into the room the buffer gives and count as contents only
      // after grow(7). The later steps show this: verify records `package`, and install records a
      // size of 7.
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
    // Records the size and not the bytes, then the version, the task flag as a word, and each
    // switch: `install 7 1.3.0 elevated /qb+`.
    steps.install = [this](std::span<const std::uint8_t> bytes, std::string_view version, bool elevated,
                           std::span<const std::string> switches) -> std::expected<InstallOutcome, UpdateError> {
      std::string call =
          "install " + std::to_string(bytes.size()) + " " + std::string(version) + (elevated ? " elevated" : " plain");
      for (const auto& one : switches) call += " " + one;
      calls.push_back(call);
      return install_result;
    };
    steps.restart = [this] { calls.push_back("restart"); };
    return steps;
  }
};

// The basic_ui mode is what puts `/qb+` at the end of kInstall.
UpdaterSettings settings() {
  UpdaterSettings settings;
  settings.public_key = "cHVibGlj";
  settings.install_mode = UpdateInstallMode::basic_ui;
  return settings;
}

// Ends with a space because the title itself does.
const std::string kAskOffer = "ask A new version of Vidloom is available! ";
const std::string kDownload = "download https://example.com/p.zip";
const std::string kVerify = "verify package c2lnbmF0dXJl cHVibGlj";
const std::string kInstall = "install 7 1.3.0 elevated /qb+";

TEST(OfferUpdate, no_to_the_offer_downloads_nothing) {
  Recorder recorder;
  recorder.answers = {false};
  // A declined offer is a success without a value, the same as a finished update; only a failed
  // step gives an error.
  EXPECT_TRUE(offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), recorder.steps()));
  EXPECT_EQ(recorder.calls, std::vector{kAskOffer});
}

// Runs once for each answer to the second question. The restart question comes either way, and
// only a yes adds the restart step.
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
    // The second yes is never used. If the flow did ask about a restart, it would be answered with
    // yes, and both the question and the restart would appear in the calls.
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
  // Recorder has no setting for a failing check, so the step is replaced after steps() has built
  // it. It logs the bare word `verify`, which is why the expected calls below do not use kVerify.
  steps.verify = [&](std::span<const std::uint8_t>, std::string_view, std::string_view) {
    verify.calls.push_back("verify");
    return std::expected<void, UpdateError>(std::unexpect, refused);
  };
  result = offer_update(offered("n"), "Vidloom", settings(), verify.ask(), steps);
  ASSERT_FALSE(result);
  // The error's kind adds the words in front; the detail given above is only the part after the
  // colon.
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

// An empty verify function must be treated as a failed check and not as a step to skip. It is
// noticed after the download and before the installer, and the error is of the same kind as for a
// bad signature.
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
  for (const auto& [mode, expected] : {std::pair{UpdateInstallMode::quiet, "install 7 1.3.0 plain /quiet"},
                                       std::pair{UpdateInstallMode::passive, "install 7 1.3.0 plain /passive"}}) {
    Recorder recorder;
    recorder.answers = {true, false};
    auto update = offered(std::nullopt);
    update.with_elevated_task = false;
    auto with_mode = settings();
    with_mode.install_mode = mode;
    EXPECT_TRUE(offer_update(update, "Vidloom", with_mode, recorder.ask(), recorder.steps()));
    // Question, download, check, installation and restart question make five calls, so the
    // installation is at index 3. The assertion guards that access.
    ASSERT_EQ(recorder.calls.size(), 5u);
    EXPECT_EQ(recorder.calls[3], expected);
  }
}

// `notes` is the text as the server sent it, and `fitted` is what the offer shows of it.
struct NotesCase {
  std::string name;
  std::string notes;
  std::string fitted;
};

void PrintTo(const NotesCase& c, std::ostream* out) {
  *out << c.name;
}

// Puts a break between the lines and none after the last: two lines of `a` give `a`, a break and
// `a`.
std::string lines_of(std::size_t count, std::string_view line) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "\n" : "") + std::string(line);
  return text;
}

std::string repeated(std::size_t count, std::string_view piece) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The mark for text that was left out. It follows a cut line directly, but stands on a line of its
// own when whole lines were dropped.
const std::string kCut = "\u2026";

// Three bounds are tried from both sides or just past them: 15 lines, 300 characters in a line and
// 1000 characters in all. The mark comes on top of a bound, so a line of 301 characters becomes
// 300 and the mark. The many-line cases use short lines to stay under 1000, which leaves the line
// bound as the one that cuts. In the last case three lines of 299 with their breaks take 900, and
// 100 characters of the fourth remain.
std::vector<NotesCase> notes_cases() {
  return {
      {"short_notes_stay_as_sent", "Fixes \"sign-in\".\r\n- Faster\n", "Fixes \"sign-in\".\r\n- Faster\n"},
      {"the_most_lines_allowed_stay", lines_of(15, "line"), lines_of(15, "line")},
      {"lines_past_the_last_allowed_go_with_a_mark_of_their_own", lines_of(16, "line"),
       lines_of(15, "line") + "\n" + kCut},
      {"twenty_thousand_lines_are_cut_the_same", lines_of(20000, "a line of notes"),
       lines_of(15, "a line of notes") + "\n" + kCut},
      {"a_line_of_the_most_characters_stays", repeated(300, "x"), repeated(300, "x")},
      {"a_longer_line_is_cut_and_marked", repeated(301, "x") + "\nnext", repeated(300, "x") + kCut + "\nnext"},
      // 300 characters of two bytes each: counted as characters, never split.
      {"characters_are_code_points_and_never_split", repeated(301, "\u00e9"), repeated(300, "\u00e9") + kCut},
      {"one_200_kb_line_is_one_cut_line", repeated(200 * 1024, "y"), repeated(300, "y") + kCut},
      // Four lines of 299 characters and their breaks come to 1199 and pass the bound in the fourth.
      {"the_whole_is_cut_to_its_length", lines_of(4, repeated(299, "z")),
       lines_of(3, repeated(299, "z")) + "\n" + repeated(1000 - 3 * 300, "z") + kCut},
  };
}

class FittedNotes : public ::testing::TestWithParam<NotesCase> {};

TEST_P(FittedNotes, keeps_short_notes_and_cuts_long_ones_with_a_mark) {
  EXPECT_EQ(fitted_notes(GetParam().notes), GetParam().fitted);
}

INSTANTIATE_TEST_SUITE_P(Cases, FittedNotes, ::testing::ValuesIn(notes_cases()),
                         [](const auto& info) { return info.param.name; });

// The cut is made while the message is put together, so a caller passes the notes whole.
TEST(FittedNotes, the_offer_message_carries_the_notes_cut) {
  const auto message = update_offer_message("Vidloom", offered(lines_of(100, "line")));
  EXPECT_TRUE(message.ends_with("Release Notes:\n" + lines_of(15, "line") + "\n" + kCut)) << message;
}

// What the flow asked of the screen, in order.
struct ScreenRecorder {
  // Each of the four callbacks holds this while it changes the fields below, so calls from more
  // than one thread do not mix.
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<UpdateProgressView> views;
  // What the flow wants called when the user cancels. It is empty until open_progress has run, so
  // a test can use it only from the download step onwards.
  std::function<void()> cancel;

  UpdateScreens screens() {
    return UpdateScreens{
        .open_progress =
            [this](std::string title, UpdateProgressView view, std::function<void()> cancelled) {
              std::lock_guard guard(lock);
              calls.push_back("open " + title);
              views.push_back(std::move(view));
              cancel = std::move(cancelled);
              // Every later update and close has to bring this number back. An update with another
              // number is dropped and shows up as a missing view; a close with another number is
              // recorded as such.
              return std::uint64_t{7};
            },
        .update_progress =
            [this](std::uint64_t id, UpdateProgressView view) {
              std::lock_guard guard(lock);
              if (id == 7) views.push_back(std::move(view));
            },
        .close_progress =
            [this](std::uint64_t id) {
              std::lock_guard guard(lock);
              calls.push_back("close " + std::to_string(id));
            },
        .show_failure =
            [this](std::string title, std::string message) {
              std::lock_guard guard(lock);
              calls.push_back("failure " + title + ": " + message);
            },
    };
  }
};

TEST(OfferUpdateScreens, the_progress_window_follows_the_download_and_the_check_and_goes_before_the_installer) {
  Recorder recorder;
  recorder.answers = {true, false};
  ScreenRecorder screen;
  auto steps = recorder.steps();
  steps.download = [&](const PendingUpdate&, const DownloadWatch& watch) -> std::expected<PackageBuffer, UpdateError> {
    // The window has already opened with `0 bytes` and no fraction, since no total was known. The
    // first report brings the total, and the second gives 1500000 of 2000000, hence 0.75.
    watch.progress(0, 2'000'000);
    watch.progress(1'500'000, 2'000'000);
    recorder.calls.push_back("download");
    // Reserved but never filled, so the steps that follow get no bytes. The fake check accepts
    // that.
    return *PackageBuffer::reserve(64);
  };
  // The recorded step is copied out before it is replaced. The new step calls the copy; calling
  // steps.install from inside would call itself.
  auto install = steps.install;
  steps.install = [&](std::span<const std::uint8_t> bytes, std::string_view version, bool elevated,
                      std::span<const std::string> switches) {
    // Notes the last screen event at the moment the installation begins, which is how the test can
    // see that the window closed before it and not after.
    recorder.calls.push_back("installing, screen: " + screen.calls.back());
    return install(bytes, version, elevated, switches);
  };
  EXPECT_TRUE(offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), steps, screen.screens()));
  EXPECT_EQ(screen.calls, (std::vector<std::string>{"open Updating Vidloom", "close 7"}));
  // The check has its own view with a full bar and no byte text, so the window does not stay on
  // the download while the signature is verified.
  EXPECT_EQ(screen.views, (std::vector<UpdateProgressView>{
                              {"Downloading Vidloom 1.3.0", "0 bytes", std::nullopt},
                              {"Downloading Vidloom 1.3.0", "0 bytes of 2.0 MB", 0.0},
                              {"Downloading Vidloom 1.3.0", "1.5 MB of 2.0 MB", 0.75},
                              {"Verifying Vidloom 1.3.0", "", 1.0},
                          }));
  EXPECT_EQ(recorder.calls[3], "installing, screen: close 7");
}

// A cancel is the user's choice and not a failure: offer_update returns without an error and no
// failure message appears, only the window closing.
TEST(OfferUpdateScreens, cancel_drops_the_download_quietly_and_installs_nothing) {
  // Cancelled while the bytes come, or while they are checked.
  for (const bool during_verify : {false, true}) {
    Recorder recorder;
    recorder.answers = {true, true};
    ScreenRecorder screen;
    auto steps = recorder.steps();
    auto download = steps.download;
    steps.download = [&](const PendingUpdate& update, const DownloadWatch& watch) {
      if (!during_verify) {
        screen.cancel();
        EXPECT_TRUE(watch.stop.stop_requested());
        // The download ends with the error of a stopped request, which the flow must recognise as
        // the cancel it asked for. The type is spelled out because both returns of the lambda need
        // the same one.
        return std::expected<PackageBuffer, UpdateError>(
            std::unexpect, UpdateError{UpdateErrorKind::io, {std::string(kRequestStoppedText)}});
      }
      return download(update, watch);
    };
    auto verify = steps.verify;
    steps.verify = [&](std::span<const std::uint8_t> bytes, std::string_view signature, std::string_view key) {
      // The check itself still succeeds after this. The flow therefore has to look at the cancel
      // once more between the check and the installer, or it would install.
      if (during_verify) screen.cancel();
      return verify(bytes, signature, key);
    };
    EXPECT_TRUE(offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), steps, screen.screens()));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"open Updating Vidloom", "close 7"})) << during_verify;
    EXPECT_EQ(std::ranges::count_if(recorder.calls, [](const auto& call) { return call.starts_with("install"); }), 0);
    EXPECT_EQ(std::ranges::count(recorder.calls, "ask Ready to Restart"), 0);
  }
}

TEST(OfferUpdateScreens, a_failure_after_yes_is_shown_and_still_returned) {
  const UpdateError refused{UpdateErrorKind::signature_verify, {"Invalid signature"}};
  const UpdateError install_failed{UpdateErrorKind::io, {"No space left on device"}};
  for (const auto& [failing_step, error] : {std::pair{"verify", refused}, std::pair{"install", install_failed}}) {
    Recorder recorder;
    recorder.answers = {true, true};
    ScreenRecorder screen;
    auto steps = recorder.steps();
    // The step names are plain character pointers in the pair, so one side becomes a string_view
    // to compare the text and not the addresses.
    if (std::string_view(failing_step) == "verify") {
      steps.verify = [&](std::span<const std::uint8_t>, std::string_view, std::string_view) {
        return std::expected<void, UpdateError>(std::unexpect, error);
      };
    } else {
      recorder.install_result = std::unexpected(error);
    }
    auto result = offer_update(offered("n"), "Vidloom", settings(), recorder.ask(), steps, screen.screens());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
    // The window closes before the failure is shown, also when the installer is what failed. The
    // message repeats the error's own text, and the caller still gets the error.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{
                                "open Updating Vidloom", "close 7",
                                "failure Update Failed: The update to Vidloom 1.3.0 failed.\n\n" + error.message()}))
        << failing_step;
  }

  // No to the offer shows nothing at all.
  Recorder declined;
  declined.answers = {false};
  ScreenRecorder screen;
  EXPECT_TRUE(offer_update(offered("n"), "Vidloom", settings(), declined.ask(), declined.steps(), screen.screens()));
  EXPECT_TRUE(screen.calls.empty());
}

struct ByteCountCase {
  std::uint64_t bytes;
  std::string text;
};

// Units step by 1000, and the text is rounded before the unit is settled: 999949 bytes would round
// to 1000 kB and so become `1.0 MB`. From a hundred on there is no decimal place, so 456.7 MB
// reads `457 MB`, while the gigabyte case keeps two places.
TEST(ByteCountText, counts_in_decimal_units_with_one_place_below_a_hundred) {
  for (const auto& [bytes, text] : std::vector<ByteCountCase>{{0, "0 bytes"},
                                                              {1, "1 byte"},
                                                              {999, "999 bytes"},
                                                              {1000, "1.0 kB"},
                                                              {1550, "1.6 kB"},
                                                              {999'949, "1.0 MB"},
                                                              {45'600'000, "45.6 MB"},
                                                              {456'700'000, "457 MB"},
                                                              {1'250'000'000, "1.25 GB"}}) {
    EXPECT_EQ(byte_count_text(bytes), text) << bytes;
  }
}

TEST(DownloadProgressView, shows_the_total_and_a_fraction_only_when_the_server_said_it) {
  // The fraction comes from the exact counts, about 0.0276, and not from the rounded 1.3 and 45.6
  // in the text.
  EXPECT_EQ(download_progress_view("Vidloom", "1.3.0", 1'260'000, 45'600'000),
            (UpdateProgressView{"Downloading Vidloom 1.3.0", "1.3 MB of 45.6 MB", 1'260'000 / 45'600'000.0}));
  EXPECT_EQ(download_progress_view("Vidloom", "1.3.0", 1'260'000, std::nullopt),
            (UpdateProgressView{"Downloading Vidloom 1.3.0", "1.3 MB", std::nullopt}));
  // A server that sends more than it said does not push the bar past its end.
  EXPECT_EQ(download_progress_view("Vidloom", "1.3.0", 3000, 2000).fraction, 1.0);
  // A total of zero cannot be divided by, and an empty download counts as complete.
  EXPECT_EQ(download_progress_view("Vidloom", "1.3.0", 0, 0).fraction, 1.0);
}

}  // namespace
}  // namespace vidloom
