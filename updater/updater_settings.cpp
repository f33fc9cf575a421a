/*
 * Maps the install mode to its Windows Installer switch; a value outside the enum gets "/qb+",
 * like basic_ui.
 */
#include "updater/updater_settings.hpp"

namespace vidloom {

std::string_view installer_switch(UpdateInstallMode mode) {
  switch (mode) {
    case UpdateInstallMode::basic_ui:
      return "/qb+";
    case UpdateInstallMode::quiet:
      return "/quiet";
    case UpdateInstallMode::passive:
      return "/passive";
  }
  return "/qb+";
}

}  // namespace vidloom
