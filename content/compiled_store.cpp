// The lookups on the store compiled into this program. Built into each asset
// store library, beside its generated table, so that the portable content
// code does not depend on which content a program carries.
#include "content/asset_store.hpp"
#include "content/local_request.hpp"

namespace vidloom {

std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) {
  return read_asset(compiled_asset_store(), key);
}

std::optional<LocalResponse> serve_local_request(std::string_view address, std::string_view window_origin,
                                                 std::ostream& diagnostics) {
  return serve_local_request(compiled_asset_store(), address, window_origin, diagnostics);
}

}  // namespace vidloom
