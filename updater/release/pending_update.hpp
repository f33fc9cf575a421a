// The result of a successful update check: what is offered, whether it is
// newer than the running program, and the package for this platform.
#pragma once

#include <optional>
#include <string>

#include "base/url.hpp"
#include "updater/release/date_time.hpp"
#include "updater/release/version.hpp"

namespace vidloom {

struct PendingUpdate {
  bool should_update = false;
  // The offered version as canonical text ("v1.3.0" in the document gives "1.3.0").
  std::string version;
  Version current_version;
  std::optional<DateTime> date;
  std::optional<std::string> notes;
  Url download_url;
  // Base64 text of the package's minisign signature file.
  std::string signature;
  bool with_elevated_task = false;
};

}  // namespace vidloom
