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

}  // namespace vidloom
