// The Windows build has no Brotli decoder (Debian has no mingw-w64 package of
// it), so it carries no asset store yet: every asset reads as missing, the
// splash's requests are answered 404 and a failed load keeps the engine's own
// error page.
#include "content/asset_store.hpp"

namespace vidloom {

std::optional<std::vector<std::uint8_t>> read_asset(std::string_view) {
  return std::nullopt;
}

}  // namespace vidloom
