/*
 * Fetches an update package over HTTP into a PackageBuffer. The response passes a status check
 * before any memory is reserved, then a loop asks the buffer for room, reads straight into it and
 * grows it by what arrived. Progress is reported along the way, against a total taken from the
 * headers when they give a usable one.
 */
#include "updater/net/update_download.hpp"

#include <array>

#include "updater/net/http_reason_phrase.hpp"

namespace vidloom {
namespace {

UpdateError io_error(std::string detail) {
  return UpdateError{UpdateErrorKind::io, {std::move(detail)}};
}

std::string status_detail(int status) {
  const auto phrase = http_reason_phrase(status);
  return std::string(kDownloadFailedStatus) + std::to_string(status) + " " +
         std::string(phrase.value_or(kUnknownStatusCode));
}

}  // namespace

std::optional<std::uint64_t> announced_body_length(std::span<const HttpHeader> headers) {
  // Content-Length counts encoded bytes while the reader may get decoded ones, so the two could
  // not be compared.
  if (find_header(headers, "Content-Encoding")) return std::nullopt;
  const auto length = find_header(headers, "Content-Length");
  // Eighteen digits stay below 10^18, which fits 64 bits, so the sum below cannot overflow.
  if (!length || length->empty() || length->size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : *length) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::string download_user_agent() {
  std::string agent;
  for (const char c : kShellName) {
    if (c == ' ') {
      agent += '-';
    } else {
      // Plain ASCII arithmetic, so the result does not depend on the locale.
      agent += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return agent + "/updater";
}

std::expected<PackageBuffer, UpdateError> download_update(const PendingUpdate& update, HttpClient& http,
                                                          std::size_t max_size, const DownloadWatch& watch) {
  const std::array<HttpHeader, 2> headers{
      {{"Accept", std::string(kPackageAcceptHeader)}, {"User-Agent", download_user_agent()}}};
  auto response = http.get(update.download_url, headers);
  if (!response) {
    if (response.error().kind == HttpFailureKind::invalid_header) {
      return std::unexpected(UpdateError{UpdateErrorKind::request_build, {response.error().message}});
    }
    return std::unexpected(UpdateError{UpdateErrorKind::shell_api, {response.error().message}});
  }
  const int status = (*response)->status();
  if (status < 200 || status > 299) {
    return std::unexpected(UpdateError{UpdateErrorKind::network, {status_detail(status)}});
  }

  const auto total = announced_body_length((*response)->headers());
  // Reports zero before the first read, so a watcher learns the total even if no byte follows.
  if (watch.progress) watch.progress(0, total);
  auto buffer = PackageBuffer::reserve(max_size);
  if (!buffer) return std::unexpected(io_error(buffer.error()));
  while (true) {
    auto room = buffer->room(kDownloadChunkSize);
    if (!room) return std::unexpected(io_error(room.error()));
    auto count = (*response)->read_unless_stopped({reinterpret_cast<char*>(room->data()), room->size()}, watch.stop);
    if (!count) return std::unexpected(io_error(count.error()));
    // Here the size is at most max_size, so the room held at least one byte and zero means the
    // body ended, not that the buffer is full.
    if (*count == 0) return *std::move(buffer);
    buffer->grow(*count);
    if (watch.progress) watch.progress(buffer->size(), total);
    // A body of exactly max_size passes; the reservation's extra byte is what lets a longer one
    // show itself here.
    if (buffer->size() > max_size) {
      return std::unexpected(UpdateError{
          UpdateErrorKind::network,
          {"the update package is larger than the " + std::to_string(max_size) + " bytes the program accepts"}});
    }
  }
}

}  // namespace vidloom
