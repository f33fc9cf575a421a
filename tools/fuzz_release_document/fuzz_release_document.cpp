// Feeds arbitrary bytes to the release document reader as an endpoint's body
// would arrive, and checks what must hold for whatever it accepts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/flow/update_status.hpp"
#include "updater/release/json_reader.hpp"
#include "updater/release/release_document.hpp"
#include "updater/update_error.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// A serialised URL parses back to itself.
void check_url(const vidloom::Url& url) {
  auto again = vidloom::Url::parse(url.href());
  require(again.has_value() && again->href() == url.href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto json = vidloom::read_json(body);
  if (!json) {
    // Whatever the reader says ends up in a page event, which must stay JSON.
    const auto payload = vidloom::update_status_payload("ERROR", json.error());
    require(vidloom::read_json(payload).has_value());
    return 0;
  }
  auto document = vidloom::read_release_document(*json);
  if (!document) {
    const vidloom::UpdateError error{vidloom::UpdateErrorKind::json, {document.error()}};
    require(vidloom::read_json(vidloom::update_status_payload("ERROR", error.message())).has_value());
    return 0;
  }

  auto version = vidloom::Version::parse(document->version.to_string());
  require(version.has_value() && *version == document->version);
  if (document->pub_date) {
    auto date = vidloom::parse_rfc3339(vidloom::to_rfc3339(*document->pub_date));
    require(date.has_value() && *date == *document->pub_date);
  }
  if (const auto* single = std::get_if<vidloom::PlatformEntry>(&document->packages)) {
    check_url(single->url);
  } else {
    for (const auto& [key, entry] : std::get<vidloom::PlatformTable>(document->packages)) {
      check_url(entry.url);
      require(vidloom::select_platform(*document, key).has_value());
    }
  }
  return 0;
}
