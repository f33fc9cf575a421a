/*
 * Turns a list of endpoint templates into one `PendingUpdate` or one error. What does not depend
 * on an endpoint is settled first, so a failure there costs no request. The loop then fills,
 * parses, requests and decodes endpoint by endpoint, and leaves its result in two locals, a
 * readable document or the error of an unreadable one. After it, the platform's entry is selected
 * and its fields are copied out. An offered version that is not newer is still a success, so
 * callers must test the flag.
 */
#include "updater/flow/update_check.hpp"

#include <array>
#include <optional>

#include "updater/install/own_executable.hpp"
#include "updater/release/build_target.hpp"
#include "updater/release/json_reader.hpp"
#include "updater/release/release_document.hpp"

namespace vidloom {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that itself contains `from` is not
  // expanded again and the loop ends. `from` must not be empty; the braces added by
  // `replace_placeholder` see to that.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void replace_placeholder(std::string& text, std::string_view name, std::string_view value) {
  replace_all(text, "{{" + std::string(name) + "}}", value);
  replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
}

UpdateError shell_api(std::string detail) {
  return UpdateError{UpdateErrorKind::shell_api, {std::move(detail)}};
}

}  // namespace

std::string fill_endpoint_template(std::string_view address, const EndpointValues& values) {
  std::string text(address);
  replace_placeholder(text, "current_version", values.current_version);
  replace_placeholder(text, "target", values.target);
  replace_placeholder(text, "arch", values.arch);
  return text;
}

bool should_update(const Version& offered, const Version& current) {
  return compare_versions(offered, current) > 0;
}

std::expected<PendingUpdate, UpdateError> check_for_update(std::span<const Url> endpoints,
                                                           const Version& current_version, HttpClient& http) {
  // Without this test an empty list would skip the loop and come out as `release_not_found`.
  if (endpoints.empty())
    return std::unexpected(UpdateError{UpdateErrorKind::builder, {std::string(kNoEndpointDetail)}});

  // The installation needs the executable later; a check that could not
  // find it would offer an update that cannot be installed.
  if (auto executable = own_executable_path(); !executable) return std::unexpected(executable.error());

  auto target = build_target_name();
  if (!target) return std::unexpected(target.error());
  auto arch = build_architecture_name();
  if (!arch) return std::unexpected(arch.error());
  // The key looked up in the document after the loop: a target "linux" and an architecture
  // "x86_64" would give "linux-x86_64".
  const std::string platform_key = std::string(*target) + "-" + std::string(*arch);
  const EndpointValues values{current_version.to_string(), std::string(*target), std::string(*arch)};
  const std::array<HttpHeader, 1> headers{{{"Accept", std::string(kReleaseAcceptHeader)}}};

  std::optional<ReleaseDocument> document;
  // Survives later endpoints that stay silent or answer outside 2xx: an unreadable document
  // followed by a dead endpoint ends as the `json` error, not as `release_not_found`.
  std::optional<UpdateError> remembered;
  for (const Url& endpoint : endpoints) {
    auto url = Url::parse(fill_endpoint_template(endpoint.href(), values));
    if (!url) return std::unexpected(shell_api("invalid update endpoint address: " + url.error()));

    auto response = http.get(*url, headers);
    if (!response) {
      // Every kind has to leave by `continue` (which goes on with the endpoint loop) or `return`,
      // because the code below dereferences `response`.
      switch (response.error().kind) {
        case HttpFailureKind::no_response:
          continue;
        case HttpFailureKind::invalid_address:
        case HttpFailureKind::client_unavailable:
          return std::unexpected(shell_api(response.error().message));
        case HttpFailureKind::invalid_header:
          return std::unexpected(UpdateError{UpdateErrorKind::request_build, {response.error().message}});
      }
    }
    const int status = (*response)->status();
    // Stands before the 2xx test, which would otherwise pass a status such as 0 or 1000 on to the
    // next endpoint.
    if (status < 100 || status > 999) {
      return std::unexpected(UpdateError{UpdateErrorKind::builder, {"invalid status code " + std::to_string(status)}});
    }
    if (status < 200 || status > 299) continue;
    // 204 lies within 2xx and carries no body, so it must be caught before the body is read as
    // JSON.
    if (status == 204) return std::unexpected(UpdateError{UpdateErrorKind::up_to_date});

    auto body = read_whole_body(**response, 16384, kReleaseDocumentMaxSize);
    if (!body) return std::unexpected(shell_api("error reading the response body: " + body.error()));
    auto json = read_json(*body);
    if (!json) return std::unexpected(shell_api("error decoding response body: " + json.error()));
    auto read = read_release_document(*json);
    if (!read) {
      remembered = UpdateError{UpdateErrorKind::json, {read.error()}};
      continue;
    }
    // An earlier endpoint's error must go, since the test after the loop looks at the error before
    // the document.
    remembered.reset();
    document = *std::move(read);
    break;
  }

  if (remembered) return std::unexpected(*std::move(remembered));
  if (!document) return std::unexpected(UpdateError{UpdateErrorKind::release_not_found});

  auto entry = select_platform(*document, platform_key);
  if (!entry) return std::unexpected(entry.error());

  PendingUpdate pending;
  pending.should_update = should_update(document->version, current_version);
  pending.version = document->version.to_string();
  pending.current_version = current_version;
  pending.date = document->pub_date;
  pending.notes = document->notes;
  pending.download_url = entry->url;
  pending.signature = entry->signature;
  pending.with_elevated_task = entry->with_elevated_task;
  return pending;
}

}  // namespace vidloom
