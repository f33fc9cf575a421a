// The answer to a request the engine intercepted for the program's own files:
// its https address taken back to the local scheme, served from the asset
// store with the window's local origin, in the parts WebView2's response takes.
//
//   auto answer = answer_local_resource("https://vidloom.localhost/main.js?v=2", std::cerr);
//   // status 200, reason "OK", headers "Content-Type: text/javascript\r\nAccess-Control-Allow-Origin: ..."
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "content/asset_store.hpp"

namespace vidloom::win32 {

struct LocalResource {
  int status = 200;
  std::string reason;
  // One "Name: value" line per header field, joined by CR LF.
  std::string headers;
  std::vector<std::uint8_t> body;
};

// Nothing when the store has no answer (not even its index page): the engine's
// own handling of the address then applies.
[[nodiscard]] std::optional<LocalResource> answer_local_resource(std::string_view request_address,
                                                                 std::ostream& diagnostics);
[[nodiscard]] std::optional<LocalResource> answer_local_resource(const AssetStore& store,
                                                                 std::string_view request_address,
                                                                 std::ostream& diagnostics);

}  // namespace vidloom::win32
