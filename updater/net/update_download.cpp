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

std::string download_user_agent() {
  std::string agent;
  for (const char c : kShellName) {
    if (c == ' ') {
      agent += '-';
    } else {
      agent += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return agent + "/updater";
}

std::expected<PackageBuffer, UpdateError> download_update(const PendingUpdate& update, HttpClient& http,
                                                          std::size_t max_size) {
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

  auto buffer = PackageBuffer::reserve(max_size);
  if (!buffer) return std::unexpected(io_error(buffer.error()));
  while (true) {
    auto room = buffer->room(kDownloadChunkSize);
    if (!room) return std::unexpected(io_error(room.error()));
    auto count = (*response)->read({reinterpret_cast<char*>(room->data()), room->size()});
    if (!count) return std::unexpected(io_error(count.error()));
    if (*count == 0) return *std::move(buffer);
    buffer->grow(*count);
    if (buffer->size() > max_size) {
      return std::unexpected(UpdateError{
          UpdateErrorKind::network,
          {"the update package is larger than the " + std::to_string(max_size) + " bytes the program accepts"}});
    }
  }
}

}  // namespace vidloom
