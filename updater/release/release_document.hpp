// The release document an update endpoint answers with: the offered version,
// its notes and date, and where to get the package and its signature, either
// once at the top level or per platform key.
//
//   auto document = read_release_document(*read_json(body));
//   auto entry = select_platform(*document, "linux-x86_64");
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/url.hpp"
#include "updater/release/date_time.hpp"
#include "updater/release/json_reader.hpp"
#include "updater/release/version.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

struct PlatformEntry {
  Url url;
  // Base64 text of a minisign signature file.
  std::string signature;
  bool with_elevated_task = false;

  friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

// Platform key ("linux-x86_64") to its package.
using PlatformTable = std::map<std::string, PlatformEntry, std::less<>>;

struct ReleaseDocument {
  Version version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // The single shape holds one entry for every platform; the per-platform
  // shape (a "platforms" member) holds the table.
  std::variant<PlatformEntry, PlatformTable> packages;
};

// Reads the document from a JSON value. Keys match exactly, unknown keys are
// ignored, a member that is null counts as absent, a key given twice anywhere
// in the value is an error, and "name" stands for "version" when that is
// missing. Fails with the message that a `json` update error carries.
[[nodiscard]] std::expected<ReleaseDocument, std::string> read_release_document(const JsonValue& json);

// The package for the platform key: the top-level one in the single shape,
// the entry with exactly that key otherwise (`target_not_found` when none).
[[nodiscard]] std::expected<PlatformEntry, UpdateError> select_platform(const ReleaseDocument& document,
                                                                        std::string_view platform_key);

}  // namespace vidloom
