#include "host/win32/local_resource.hpp"

#include "content/local_origin.hpp"
#include "content/local_request.hpp"

namespace vidloom::win32 {
namespace {

constexpr std::string_view kReason = "OK";

std::optional<LocalResource> to_resource(std::optional<LocalResponse> response) {
  if (!response) return std::nullopt;
  LocalResource resource{
      .status = response->status, .reason = std::string(kReason), .headers = {}, .body = std::move(response->body)};
  for (const auto& [name, value] : response->headers) {
    if (!resource.headers.empty()) resource.headers += "\r\n";
    resource.headers.append(name).append(": ").append(value);
  }
  return resource;
}

// The request in the local scheme; an address outside the https form is no
// local address at all, which the serving rule answers as the root.
std::string local_address_of(std::string_view request_address) {
  return from_windows_navigation_address(request_address).value_or(std::string(request_address));
}

}  // namespace

std::optional<LocalResource> answer_local_resource(std::string_view request_address, std::ostream& diagnostics) {
  return to_resource(serve_local_request(local_address_of(request_address), local_origin(), diagnostics));
}

std::optional<LocalResource> answer_local_resource(const AssetStore& store, std::string_view request_address,
                                                   std::ostream& diagnostics) {
  return to_resource(serve_local_request(store, local_address_of(request_address), local_origin(), diagnostics));
}

}  // namespace vidloom::win32
