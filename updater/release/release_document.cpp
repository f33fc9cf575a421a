/*
 * Turns a parsed JSON value into a ReleaseDocument and later picks one platform's package out of
 * it. Reading goes version, notes, date, packages, and stops at the first error, so a document
 * with two mistakes reports the earlier one in that order. The small helpers return pointers into
 * the JSON tree or nested optionals, and the readers above them turn absence into either a default
 * or an error. Selection works on the finished variant alone and needs no JSON.
 */
#include "updater/release/release_document.hpp"

#include "base/quoted_excerpt.hpp"

namespace vidloom {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
constexpr std::string_view kSignatureNotSet = "the `signature` field was not set on the updater response";
constexpr std::string_view kInvalidPubDate = "invalid value for `pub_date`: ";

// The key goes through quoted_excerpt because it can be a platform name taken from the document,
// not just one of the literals used here.
std::string invalid_type(const Json& value, std::string_view expected, std::string_view key) {
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected) + " for `" +
         quoted_excerpt(key) + "`";
}

// The member's value, or null when it is missing or null.
const Json* member(const Json& object, std::string_view key) {
  // The pointer returned leads into `object`, so it is usable only while that value lives
  // unchanged.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Callers have two levels to test: the outer one fails on a wrong type, the inner one is empty
// when the member is absent or null. An empty string counts as present.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string", key));
  return value->get<std::string>();
}

// Absent and null both give false. Nothing is converted, so 1 or "true" is a type error.
std::expected<bool, std::string> optional_flag(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return false;
  if (!value->is_boolean()) return std::unexpected(invalid_type(*value, "a boolean", key));
  return value->get<bool>();
}

std::expected<Url, std::string> package_url(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) return std::unexpected("invalid value for `url`: " + url.error());
  return *std::move(url);
}

// A null "version" counts as absent, so {"version": null, "name": "1.2.0"} takes its version from
// "name".
std::expected<Version, std::string> read_version(const Json& object) {
  const Json* value = member(object, "version");
  std::string_view key = "version";
  if (!value) {
    value = member(object, "name");
    // Kept in step with `value` so that a type error names the member the document really used.
    key = "name";
  } else if (member(object, "name")) {
    // "name" is another spelling of "version", so both together are the
    // same key given twice.
    return std::unexpected(std::string("duplicate field `version`"));
  }
  if (!value) return std::unexpected(std::string("missing field `version`"));
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string", key));
  // The loop strips each leading lowercase "v": "vv1.2.0" becomes "1.2.0". "V1.2.0" is left as it
  // is and fails in Version::parse, and a lone "v" ends up there as empty text, which also fails.
  std::string_view text = value->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  return Version::parse(text);
}

// Each failure gets the platform key in front, since the same member names occur in each entry.
// The URL is parsed last, so a missing signature is reported before a malformed URL.
std::expected<PlatformEntry, std::string> read_platform_entry(const std::string& platform, const Json& value) {
  const auto fail = [&](std::string why) {
    return std::unexpected("platform `" + quoted_excerpt(platform) + "`: " + why);
  };
  if (!value.is_object()) return fail(invalid_type(value, "an object", platform));
  auto url_text = optional_string(value, "url");
  if (!url_text) return fail(url_text.error());
  if (!*url_text) return fail("missing field `url`");
  auto signature = optional_string(value, "signature");
  if (!signature) return fail(signature.error());
  if (!*signature) return fail("missing field `signature`");
  auto elevated = optional_flag(value, "with_elevated_task");
  if (!elevated) return fail(elevated.error());
  auto url = package_url(**url_text);
  if (!url) return fail(url.error());
  // The outer star opens the expected and the inner one the optional; both were checked above.
  return PlatformEntry{*std::move(url), **std::move(signature), *elevated};
}

// One bad entry fails the whole table, even if it belongs to a platform other than the one
// selected later. An empty object is accepted and gives an empty table.
std::expected<PlatformTable, std::string> read_platforms(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "an object", "platforms"));
  PlatformTable table;
  for (const auto& [platform, entry_json] : value.items()) {
    auto entry = read_platform_entry(platform, entry_json);
    if (!entry) return std::unexpected(entry.error());
    table.emplace(platform, *std::move(entry));
  }
  return table;
}

// Reads the same members as a platform entry, but from the top level, so errors carry no platform
// prefix.
std::expected<PlatformEntry, std::string> read_single_entry(const Json& object) {
  auto url_text = optional_string(object, "url");
  if (!url_text) return std::unexpected(url_text.error());
  if (!*url_text) return std::unexpected(std::string(kUrlNotSet));
  auto signature = optional_string(object, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*signature) return std::unexpected(std::string(kSignatureNotSet));
  auto elevated = optional_flag(object, "with_elevated_task");
  if (!elevated) return std::unexpected(elevated.error());
  auto url = package_url(**url_text);
  if (!url) return std::unexpected(url.error());
  return PlatformEntry{*std::move(url), **std::move(signature), *elevated};
}

}  // namespace

std::expected<ReleaseDocument, std::string> read_release_document(const JsonValue& json) {
  const Json& object = json.value;
  if (!object.is_object()) {
    return std::unexpected("invalid type: " + std::string(object.type_name()) + ", expected a release object");
  }
  // The tree holds just the last of the repeated values, so reading on would silently choose one.
  // The check covers members that are otherwise ignored.
  if (json.duplicate_key) return std::unexpected("duplicate field `" + quoted_excerpt(*json.duplicate_key) + "`");

  ReleaseDocument document;
  auto version = read_version(object);
  if (!version) return std::unexpected(version.error());
  document.version = *std::move(version);

  auto notes = optional_string(object, "notes");
  if (!notes) return std::unexpected(notes.error());
  document.notes = *std::move(notes);

  if (const Json* pub_date = member(object, "pub_date")) {
    if (!pub_date->is_string()) {
      return std::unexpected(std::string(kInvalidPubDate) + "expected a string, found " + pub_date->type_name());
    }
    auto date = parse_rfc3339(pub_date->get_ref<const std::string&>());
    if (!date) return std::unexpected(std::string(kInvalidPubDate) + date.error());
    document.pub_date = *date;
  }

  // An empty "platforms" object still selects the table shape, and a top-level `url` is then not
  // looked at. A null one falls through to the single entry.
  if (const Json* platforms = member(object, "platforms")) {
    auto table = read_platforms(*platforms);
    if (!table) return std::unexpected(table.error());
    document.packages = *std::move(table);
  } else {
    auto entry = read_single_entry(object);
    if (!entry) return std::unexpected(entry.error());
    document.packages = *std::move(entry);
  }
  return document;
}

// Returns a copy, so the entry does not depend on the document's lifetime. In the single shape the
// key is not examined at all.
std::expected<PlatformEntry, UpdateError> select_platform(const ReleaseDocument& document,
                                                          std::string_view platform_key) {
  if (const auto* single = std::get_if<PlatformEntry>(&document.packages)) return *single;
  const auto& table = std::get<PlatformTable>(document.packages);
  const auto found = table.find(platform_key);
  if (found == table.end()) {
    return std::unexpected(UpdateError{UpdateErrorKind::target_not_found, {std::string(platform_key)}});
  }
  return found->second;
}

}  // namespace vidloom
