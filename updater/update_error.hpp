// The failures of the self-update subsystem: one kind per way an update can
// fail, each with a fixed text into which its details are inserted in order.
// The text is what pages are told in the update status event.
//
//   UpdateError error{UpdateErrorKind::target_not_found, {"linux-x86_64"}};
//   error.message();  // "the platform `linux-x86_64` was not found on the response `platforms` object"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

// The name the shell goes by inside the texts of `shell_api` and `signature_text`.
inline constexpr std::string_view kShellName = "Vidloom Shell";

enum class UpdateErrorKind : std::uint8_t {
  io,
  version_compare,
  json,
  signature_verify,
  signature_decode,
  signature_text,
  shell_api,
  network,
  release_not_found,
  builder,
  extract,
  unsupported_os,
  unsupported_arch,
  target_not_found,
  up_to_date,
  invalid_response_type,
  request_build,
};

// The detail for a `builder` failure on an empty endpoint list.
inline constexpr std::string_view kNoEndpointDetail = "Unable to check update, `url` is required.";

class UpdateError {
 public:
  // Kinds take zero to three details (see the table in update_error.cpp);
  // a missing detail is inserted as empty text, extra ones are ignored.
  UpdateError(UpdateErrorKind kind, std::vector<std::string> details = {});

  [[nodiscard]] UpdateErrorKind kind() const { return m_kind; }
  [[nodiscard]] const std::vector<std::string>& details() const { return m_details; }
  // The kind's text with its details filled in.
  [[nodiscard]] std::string message() const;

  friend bool operator==(const UpdateError&, const UpdateError&) = default;

 private:
  UpdateErrorKind m_kind;
  std::vector<std::string> m_details;
};

// The kind's name as written in code, for test output and diagnostics.
[[nodiscard]] std::string_view kind_name(UpdateErrorKind kind);

}  // namespace vidloom
