#include "updater/install/debian_package_invocation.hpp"

#include "updater/install/path_text.hpp"

namespace vidloom {

ProcessInvocation debian_package_install_invocation(const std::filesystem::path& package, Privilege privilege) {
  std::vector<std::string> apt_get{"apt-get", "install", "-y", path_text(package)};
  if (privilege == Privilege::administrator) {
    return {.program = apt_get.front(), .arguments = {apt_get.begin() + 1, apt_get.end()}};
  }
  return {.program = "pkexec", .arguments = std::move(apt_get)};
}

}  // namespace vidloom
