// Downloads an update package into memory: one GET of the pending update's
// package address, the body read in chunks into one buffer that is never
// copied, up to a bound.
//
//   auto package = download_update(pending, http);
//   if (package) verify_update(package->bytes(), pending.signature, settings.public_key);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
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

// What watches one download: a stop request ends it soon, and each chunk
// that arrives is reported.
struct DownloadWatch {
  std::stop_token stop;
  // The bytes received so far, and the length the server announced for the
  // body when it announced one (and did not encode the body).
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
};

// The body length a response's headers announce for the bytes the reader
// gets: none without a valid Content-Length, or when the body is encoded.
[[nodiscard]] std::optional<std::uint64_t> announced_body_length(std::span<const HttpHeader> headers);

// The download's User-Agent: the shell's name in lower case, its spaces as
// '-' (a product token holds none), then "/updater": "vidloom-shell/updater".
[[nodiscard]] std::string download_user_agent();

// Blocks its thread until the body has ended. A status other than 2xx is
// `network` and leaves the body unread; a broken transfer is `io`; a body
// past `max_size` is `network`, one the machine cannot hold is `io`; an
// address the client refuses, or no response, is `shell_api`; a stopped
// download is `io` with kRequestStoppedText. On failure whatever had
// arrived is dropped.
[[nodiscard]] std::expected<PackageBuffer, UpdateError> download_update(const PendingUpdate& update, HttpClient& http,
                                                                        std::size_t max_size = kPackageMaxSize,
                                                                        const DownloadWatch& watch = {});

}  // namespace vidloom
