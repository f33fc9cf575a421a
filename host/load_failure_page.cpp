/*
 * Turns a failed page load into a sentence for the user and fills that sentence into an HTML
 * template. The sentences are constants in which a mark stands for the host, cut out of the
 * failing address. They are plain text until the page is built, and escaping happens only there,
 * so a caller that escaped them first would show the entities literally.
 */
#include "host/load_failure_page.hpp"

#include <utility>

namespace vidloom {
namespace {

constexpr std::string_view kHostMark = "{host}";
constexpr std::string_view kNoNetworkText = "There is no network connection, so {host} cannot be reached.";
constexpr std::string_view kNameNotResolvedText = "The address of {host} could not be found.";
constexpr std::string_view kConnectionRefusedText = "{host} refused the connection.";
constexpr std::string_view kTimedOutText = "{host} took too long to answer.";
constexpr std::string_view kSecureConnectionText = "A secure connection to {host} could not be made.";
constexpr std::string_view kOtherFailureText = "{host} could not be reached.";
constexpr std::string_view kUnsupportedAddressText = "This kind of address cannot be shown here.";
constexpr std::string_view kProxyFailedText = "The proxy server could not be used, so {host} cannot be reached.";
constexpr std::string_view kNoAnswerText = "{host} has not answered for 30 seconds.";
constexpr std::string_view kPageEndedText = "The page stopped working twice within a minute.";

// Replaces the first mark only, so a sentence may name the host once; one without a mark comes
// back unchanged.
std::string with_host(std::string_view text, std::string_view address) {
  std::string line(text);
  if (const auto at = line.find(kHostMark); at != std::string::npos) {
    line.replace(at, kHostMark.size(), address_host(address));
  }
  return line;
}

}  // namespace

std::optional<std::string> load_failure_text(LoadFailure failure, std::string_view address) {
  switch (failure) {
    case LoadFailure::cancelled:
    case LoadFailure::refused_by_engine:
      // No sentence for these two, so the caller must handle an empty result.
      return std::nullopt;
    case LoadFailure::unsupported_address:
      return std::string(kUnsupportedAddressText);
    case LoadFailure::proxy_failed:
      return with_host(kProxyFailedText, address);
    case LoadFailure::no_network:
      return with_host(kNoNetworkText, address);
    case LoadFailure::name_not_resolved:
      return with_host(kNameNotResolvedText, address);
    case LoadFailure::connection_refused:
      return with_host(kConnectionRefusedText, address);
    case LoadFailure::timed_out:
      return with_host(kTimedOutText, address);
    case LoadFailure::secure_connection:
      return with_host(kSecureConnectionText, address);
    case LoadFailure::other:
      return with_host(kOtherFailureText, address);
  }
  // Reached only by a value outside the cases above; with no `default`, a compiler can warn when a
  // new enumerator is left out.
  return with_host(kOtherFailureText, address);
}

std::string no_answer_text(std::string_view address) {
  return with_host(kNoAnswerText, address);
}

std::string page_ended_text() {
  return std::string(kPageEndedText);
}

std::string_view address_host(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return address;
  std::string_view rest = address.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Cutting the path off first matters: an '@' in it would otherwise be taken for the end of the
  // user part.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest.empty() ? address : rest;
}

// Both quote characters are escaped too, so the result also fits inside a quoted attribute value.
std::string html_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string failure_page(std::string_view page_template, std::string_view text, std::string_view home_address) {
  // One pass, so that nothing filled in is read as a mark again.
  constexpr std::string_view kTextMark = "{{text}}", kHomeMark = "{{home}}";
  std::string page;
  // Template text before `done` is already in `page`; `at` runs ahead of it looking for the next
  // mark.
  std::size_t done = 0;
  for (auto at = page_template.find("{{"); at != std::string_view::npos; at = page_template.find("{{", at)) {
    const std::string_view rest = page_template.substr(at);
    const bool is_text = rest.starts_with(kTextMark);
    if (!is_text && !rest.starts_with(kHomeMark)) {
      // Unknown braces are stepped over without moving `done`, so they are copied out later as
      // they stand.
      at += 2;
      continue;
    }
    page += page_template.substr(done, at - done);
    page += html_escaped(is_text ? text : home_address);
    // Serves for both marks because each is 8 characters long; a mark of another length would need
    // its own size here.
    at += kTextMark.size();
    done = at;
  }
  page += page_template.substr(done);
  return page;
}

}  // namespace vidloom
