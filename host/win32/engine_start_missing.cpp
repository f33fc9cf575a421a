// Built when the WebView2 SDK was not found: no engine can be created.
#include "host/win32/engine_start.hpp"

namespace vidloom::win32 {

std::expected<void, std::string> start_engine_environment(const std::optional<std::filesystem::path>&,
                                                          const std::optional<std::string>&) {
  return std::unexpected("this build has no WebView2 engine adapter");
}

}  // namespace vidloom::win32
