// The update check: asks each endpoint in turn for a release document and
// turns the first good one into a `PendingUpdate`, or says why it could not.
//
//   auto pending = check_for_update(settings.endpoints, product.version, http);
//   if (pending && pending->should_update) { /* offer it */ }
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/url.hpp"
#include "updater/net/http_client.hpp"
#include "updater/release/pending_update.hpp"
#include "updater/release/version.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

// The one header of a check request.
inline constexpr std::string_view kReleaseAcceptHeader = "application/json";

// The most a release document may hold once decoded; a larger body (a
// runaway or hostile server, a compression bomb) ends the check like a body
// that is not JSON.
inline constexpr std::size_t kReleaseDocumentMaxSize = 4 * 1024 * 1024;

// The names an endpoint template may hold: "{{current_version}}", "{{target}}"
// and "{{arch}}".
struct EndpointValues {
  std::string current_version;
  std::string target;
  std::string arch;
};

// Fills the placeholders into the template's text, in that order, whether
// its braces stand as they are or as "%7B" and "%7D" (as a parsed template's
// path writes them).
[[nodiscard]] std::string fill_endpoint_template(std::string_view address, const EndpointValues& values);

// Blocks its thread for the requests. The endpoints are tried in order; a
// dead endpoint or one answering other than 2xx hands over to the next, a
// 2xx document that cannot be read is remembered while the next is tried,
// and a 204, a body that is not JSON, an endpoint that does not fill into a
// URL or a status outside 100..999 end the check at once.
[[nodiscard]] std::expected<PendingUpdate, UpdateError> check_for_update(std::span<const Url> endpoints,
                                                                         const Version& current_version,
                                                                         HttpClient& http);

// Whether `offered` is strictly newer than `current` under `compare_versions`.
[[nodiscard]] bool should_update(const Version& offered, const Version& current);

}  // namespace vidloom
