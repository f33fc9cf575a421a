// Downloads an update package into memory: one GET of the pending update's
// package address, the body read in chunks into one buffer that is never
// copied, up to a bound.
//
//   auto package = download_update(pending, http);
//   if (package) verify_update(package->bytes(), pending.signature, settings.public_key);
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "updater/net/http_client.hpp"
#include "updater/net/package_buffer.hpp"
#include "updater/release/pending_update.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

// The largest package the program downloads: 1 GiB.
inline constexpr std::size_t kPackageMaxSize = std::size_t{1} << 30;
// Each read of the body asks for at most this many bytes.
inline constexpr std::size_t kDownloadChunkSize = 16384;
inline constexpr std::string_view kPackageAcceptHeader = "application/octet-stream";
inline constexpr std::string_view kDownloadFailedStatus = "Download request failed with status: ";
inline constexpr std::string_view kUnknownStatusCode = "<unknown status code>";

// The download's User-Agent: the shell's name in lower case, its spaces as
// '-' (a product token holds none), then "/updater": "vidloom-shell/updater".
[[nodiscard]] std::string download_user_agent();

// Blocks its thread until the body has ended. A status other than 2xx is
// `network` and leaves the body unread; a broken transfer is `io`; a body
// past `max_size` is `network`, one the machine cannot hold is `io`; an
// address the client refuses, or no response, is `shell_api`. On failure
// whatever had arrived is dropped.
[[nodiscard]] std::expected<PackageBuffer, UpdateError> download_update(const PendingUpdate& update, HttpClient& http,
                                                                        std::size_t max_size = kPackageMaxSize);

}  // namespace vidloom
