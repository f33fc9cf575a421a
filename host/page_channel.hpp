// The channel every page speaks to the host through: a read-only
// `window.ipc` whose `postMessage(text)` hands the text, as a string, to the
// engine's own transport. The core puts it first among each window's
// document-start scripts; the backend only names its transport.
//
//   page_channel_script("window.webkit.messageHandlers.ipc")
//   // in the page: window.ipc.postMessage('hello')
#pragma once

#include <string>
#include <string_view>

namespace vidloom {

// `transport` is an expression for an object with a `postMessage` method,
// evaluated once when the document starts, so that a page that later
// replaces what the expression names keeps the channel it had.
[[nodiscard]] std::string page_channel_script(std::string_view transport);

}  // namespace vidloom
