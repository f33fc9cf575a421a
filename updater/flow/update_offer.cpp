/*
 * Takes one update from the question to the restart offer. `offer_update` asks, hands the work to
 * `download_verify_install`, and shows a failure box when an error comes back. One stop source
 * links the window's Cancel to the download and to the checks after each early step. The three
 * endings stay apart in the return type: an error, an empty optional for a cancel, or the
 * installer's outcome. The notes are trimmed by code points before they reach the question.
 */
#include "updater/flow/update_offer.hpp"

#include <cstdio>
#include <optional>
#include <stop_token>
#include <vector>

#include "updater/net/update_download.hpp"

namespace vidloom {
std::string update_offer_title(std::string_view product_name) {
  return "A new version of " + std::string(product_name) + " is available! ";
}

std::string update_offer_message(std::string_view product_name, const PendingUpdate& update) {
  // Missing notes become an empty text, so the "Release Notes:" heading still stands.
  return std::string(product_name) + " " + update.version + " is now available -- you have " +
         update.current_version.to_string() + "." + "\n\n" + "Would you like to install it now?" + "\n\n" +
         "Release Notes:" + "\n" + fitted_notes(update.notes.value_or(""));
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code points.
// "é" is C3 A9: A9 masks to 80 and is skipped, C3 masks to C0 and counts.
bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte length of the first `count` code points of `text`, or of all of it.
std::size_t prefix_of_code_points(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Returns only at the first byte of the next code point, so a cut keeps whole sequences: "aéb"
    // with a count of 2 gives 3 bytes.
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace

std::string fitted_notes(std::string_view notes) {
  std::string fitted;
  std::size_t lines = 0;
  // Line breaks and the marks of cut lines count too, which keeps the total bound honest.
  std::size_t length = 0;  // code points in `fitted`
  while (true) {
    const std::size_t end = notes.find('\n');
    std::string_view line = notes.substr(0, end);
    // Getting here means a line break followed the last allowed line, so even an empty rest is
    // marked as cut.
    if (lines == kOfferNotesMaxLines) {
      fitted += '\n';
      fitted += kNotesCutMark;
      return fitted;
    }
    if (lines > 0) {
      fitted += '\n';
      ++length;
    }
    ++lines;
    const std::size_t kept = prefix_of_code_points(line, kOfferNotesMaxLineLength);
    const bool line_cut = kept < line.size();
    line = line.substr(0, kept);
    // Cannot wrap below zero: the test at the loop's end lets at most 999 through, and the line
    // break above makes that 1000, leaving a room of 0. After three full lines of 300, `length` is
    // 903 here and a fourth line may keep 97.
    const std::size_t room = kOfferNotesMaxLength - length;
    const std::size_t fits = prefix_of_code_points(line, room);
    if (fits < line.size()) {
      fitted.append(line.substr(0, fits));
      fitted += kNotesCutMark;
      return fitted;
    }
    fitted.append(line);
    for (const char c : line) length += is_continuation(c) ? 0 : 1;
    if (line_cut) {
      fitted += kNotesCutMark;
      ++length;
    }
    // Comes before the total test, so notes that end exactly at the bound get no mark. It also
    // keeps `npos` out of the `end + 1` below, which would wrap to 0 and read the same line again.
    if (end == std::string_view::npos) return fitted;
    notes.remove_prefix(end + 1);
    // `length` can be 1001 here, when a cut line fills the room and its mark adds one, hence `>=`.
    if (length >= kOfferNotesMaxLength) {
      fitted += kNotesCutMark;
      return fitted;
    }
  }
}

UpdateSteps with_default_steps(UpdateSteps steps, std::shared_ptr<HttpClient> http) {
  if (!steps.download) {
    // The closure owns a reference to the client, so the step may outlive the caller's pointer.
    steps.download = [http = std::move(http)](const PendingUpdate& update, const DownloadWatch& watch) {
      return download_update(update, *http, kPackageMaxSize, watch);
    };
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

// The progress window while it stands: opened at once, closed when the
// installation begins or the offer ends, whichever comes first. Its Cancel
// asks the download to stop.
class ProgressWindow {
 public:
  ProgressWindow(const UpdateScreens& screens, std::string_view product_name, const PendingUpdate& update,
                 std::stop_source cancel)
      : m_screens(screens) {
    if (!m_screens.open_progress) return;
    // Without an opener `m_id` stays empty, which turns `show` and `close` into no-ops. Copies of
    // a stop source share one state, so the captured copy stops the token the download watches and
    // stays valid after the window is gone.
    m_id = m_screens.open_progress(update_progress_title(product_name),
                                   download_progress_view(product_name, update.version, 0, std::nullopt),
                                   [cancel]() mutable { cancel.request_stop(); });
  }
  // A copy would close the same window a second time.
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() { close(); }

  void show(UpdateProgressView view) const {
    if (m_id && m_screens.update_progress) m_screens.update_progress(*m_id, std::move(view));
  }
  void close() {
    if (m_id && m_screens.close_progress) m_screens.close_progress(*m_id);
    // Makes a second call harmless: the destructor runs after the explicit close before the
    // installation.
    m_id.reset();
  }

 private:
  // Held by reference, so the screens must outlive this object.
  const UpdateScreens& m_screens;
  std::optional<std::uint64_t> m_id;
};

// The installation's outcome, or none when the user cancelled first. The
// package lives only here, so it is gone before the restart question.
std::expected<std::optional<InstallOutcome>, UpdateError> download_verify_install(const PendingUpdate& update,
                                                                                  std::string_view product_name,
                                                                                  const UpdaterSettings& settings,
                                                                                  const UpdateSteps& steps,
                                                                                  const UpdateScreens& screens) {
  std::stop_source cancel;
  ProgressWindow progress(screens, product_name, update, cancel);
  // The callback captures locals by reference, so the download step must not keep it once it has
  // returned.
  const DownloadWatch watch{.stop = cancel.get_token(),
                            .progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                              progress.show(download_progress_view(product_name, update.version, received, total));
                            }};
  auto package = steps.download(update, watch);
  // Whatever the download ended with, a cancelled one is dropped unheard.
  if (cancel.stop_requested()) return std::nullopt;
  if (!package) return std::unexpected(package.error());

  // Calling an empty function would throw `std::bad_function_call` and bypass the failure box;
  // this returns an ordinary error before any install.
  if (!steps.verify) {
    return std::unexpected(UpdateError{UpdateErrorKind::signature_verify, {std::string(kNoSignatureCheckDetail)}});
  }
  progress.show(verify_progress_view(product_name, update.version));
  auto verified = steps.verify(package->bytes(), update.signature, settings.public_key);
  // Tested before the verdict, so a cancelled package that also fails verification is dropped
  // without a failure box. This is the last look at Cancel; the installation cannot be stopped by
  // it.
  if (cancel.stop_requested()) return std::nullopt;
  if (!verified) return std::unexpected(verified.error());
  // The installer may ask for a password, or end the program: nothing of
  // ours stays in front of it.
  progress.close();

  const std::vector<std::string> switches{std::string(installer_switch(settings.install_mode))};
  auto installed = steps.install(package->bytes(), update.version, update.with_elevated_task, switches);
  if (!installed) return std::unexpected(installed.error());
  return *installed;
}

}  // namespace

// Apart from `verify`, the steps are called without a test for emptiness, as is `ask_yes_no`, so
// `steps` should have gone through `with_default_steps`.
std::expected<void, UpdateError> offer_update(const PendingUpdate& update, std::string_view product_name,
                                              const UpdaterSettings& settings, const AskYesNo& ask_yes_no,
                                              const UpdateSteps& steps, const UpdateScreens& screens) {
  if (!ask_yes_no(update_offer_title(product_name), update_offer_message(product_name, update))) return {};

  auto outcome = download_verify_install(update, product_name, settings, steps, screens);
  if (!outcome) {
    // The user said Yes: what went wrong is shown, not only sent to pages.
    if (screens.show_failure) {
      screens.show_failure(std::string(kUpdateFailedTitle),
                           update_failed_message(product_name, update.version, outcome.error()));
    }
    return std::unexpected(outcome.error());
  }
  // The inner optional is empty after a cancel, and the short circuit keeps it from being
  // dereferenced. Only `installed` leads on to the restart question.
  if (!*outcome || **outcome != InstallOutcome::installed) return {};

  if (ask_yes_no(std::string(kRestartOfferTitle), std::string(kRestartOfferMessage))) steps.restart();
  return {};
}

}  // namespace vidloom
