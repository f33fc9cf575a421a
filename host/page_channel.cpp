/*
 * Builds the channel script by splicing the caller's transport expression verbatim into a fixed
 * JavaScript text.
 */
#include "host/page_channel.hpp"

namespace vidloom {
namespace {

// The transport is spliced in where the marker stands.
constexpr std::string_view kTransportMarker = "@TRANSPORT@";

// The property flags keep a page from replacing `ipc`; the freeze keeps it from replacing
// `postMessage`.
constexpr std::string_view kChannelScript = R"js((function () {
  var transport = @TRANSPORT@;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) { transport.postMessage(String(message)); }
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)js";

}  // namespace

std::string page_channel_script(std::string_view transport) {
  std::string script(kChannelScript);
  const auto at = script.find(kTransportMarker);
  // The script text must keep the marker: without it `at` is npos and replace throws
  // std::out_of_range.
  script.replace(at, kTransportMarker.size(), transport);
  return script;
}

}  // namespace vidloom
