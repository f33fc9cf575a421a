// Answers for the local-content scheme: the rule that turns a request address
// into an asset, with its fallbacks, content type and headers.
//
//   auto response = serve_local_request("vidloom://localhost/main.js?v=2", local_origin(), std::cerr);
//   // status 200, Content-Type "text/javascript", Access-Control-Allow-Origin the origin
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/asset_store.hpp"
#include "content/content_type.hpp"

namespace vidloom {

struct LocalResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Serves one request of a window whose origin is `window_origin`. A name that is
// not in the store writes "Asset `{name}` not found; fallback to {name}.html" to
// `diagnostics` (std::cerr in the program) and falls back, in the end to the index
// page. Nothing when even the index page cannot be read: the engine's own handling
// of the address then applies.
[[nodiscard]] std::optional<LocalResponse> serve_local_request(std::string_view address, std::string_view window_origin,
                                                               std::ostream& diagnostics);
[[nodiscard]] std::optional<LocalResponse> serve_local_request(const AssetStore& store, std::string_view address,
                                                               std::string_view window_origin,
                                                               std::ostream& diagnostics);

// Text from outside the program (a page, an address) as it may stand in a
// line of standard error: control characters (C0, DEL, C1), backslashes and
// ill-formed UTF-8 bytes written as \xNN, and at most kLoggedTextLength bytes
// of it, cut between characters and marked with "...", so that a page can
// write neither control sequences nor whole screens into the log.
inline constexpr std::size_t kLoggedTextLength = 200;
[[nodiscard]] std::string loggable_text(std::string_view text);

}  // namespace vidloom
