// The updater's section of the compiled-in settings: whether checks run,
// whether the program asks the user itself, where it asks for releases, the
// key update packages are signed with, and how the installer is run.
//
//   UpdaterSettings settings;
//   settings.endpoints.push_back(*Url::parse(kEndpointTemplate));
//   installer_switch(settings.install_mode);  // "/qb+"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "updater/install/debian_package_invocation.hpp"

namespace vidloom {

enum class UpdateInstallMode : std::uint8_t { basic_ui = 0, quiet = 1, passive = 2 };

// The Windows Installer switch for the mode: "/qb+", "/quiet" or "/passive".
[[nodiscard]] std::string_view installer_switch(UpdateInstallMode mode);

struct UpdaterSettings {
  bool active = true;
  // True: the program checks by itself at start and asks with its own dialog.
  bool show_prompt = true;
  // Address templates, held parsed; their placeholders are filled in per check.
  std::vector<Url> endpoints;
  // Base64 text of a minisign public key file.
  std::string public_key;
  UpdateInstallMode install_mode = UpdateInstallMode::basic_ui;
  // Where the programs that install a Debian package are (Linux).
  DebianPackageTools package_tools;
};

}  // namespace vidloom
