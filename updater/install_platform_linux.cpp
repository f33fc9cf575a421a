// Linux: Debian packages; root is effective user id 0.
#include <unistd.h>

#include "updater/install_platform.hpp"

namespace vidloom {

InstallerRules platform_installer_rules() {
  return InstallerRules::debian;
}

Privilege process_privilege() {
  return ::geteuid() == 0 ? Privilege::administrator : Privilege::user;
}

}  // namespace vidloom
