// The page a website's window shows in place of the engine's bare text when
// its page cannot be shown: a top-level load that failed, a home page that
// did not answer, a page whose engine process ended twice in a short time.
// One line says what failed; the page offers Retry, which loads the home
// address again. The page's markup is the store's offline.html, with its
// `{{text}}` and `{{home}}` filled in, escaped for HTML.
//
//   if (auto text = load_failure_text(LoadFailure::connection_refused, "https://example.com/x")) {
//     show(failure_page(*template_html, *text, "https://example.com/"));
//   }
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vidloom {

enum class LoadFailure : std::uint8_t {
  // Stopped by the user, by a newer load or by the engine's own policy
  // change (a download): no failure to show.
  cancelled,
  // The engine would not load the address (its scheme, its port, its type):
  // the engine's own answer stays.
  refused_by_engine,
  // An address the engine cannot show in a window (a scheme of another
  // program's, view-source:): the shell's page, placed at the home address.
  unsupported_address,
  // The configured proxy server refused or failed the connection.
  proxy_failed,
  no_network,
  name_not_resolved,
  connection_refused,
  timed_out,
  secure_connection,
  other,
};

// The store's key of the page's markup.
inline constexpr std::string_view kFailurePageKey = "/offline.html";

// How long a load of the website may go without an answer before the page
// says so, unless the settings say otherwise (ShellSettings::answer_timeout).
inline constexpr std::chrono::seconds kAnswerTimeout{30};

// The line for a failed load of `address`; nothing for a cancelled load.
[[nodiscard]] std::optional<std::string> load_failure_text(LoadFailure failure, std::string_view address);
// The line for a load of `address` that has had no answer in time.
[[nodiscard]] std::string no_answer_text(std::string_view address);
// The line for a page whose engine process ended again soon after a reload.
[[nodiscard]] std::string page_ended_text();

// The host (and port) of an absolute address, or the address itself when it has none.
[[nodiscard]] std::string_view address_host(std::string_view address);
[[nodiscard]] std::string html_escaped(std::string_view text);

// The page's markup with every `{{text}}` and `{{home}}` replaced by the
// escaped text and home address.
[[nodiscard]] std::string failure_page(std::string_view page_template, std::string_view text,
                                       std::string_view home_address);

}  // namespace vidloom
