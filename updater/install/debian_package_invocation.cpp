#include "updater/install/debian_package_invocation.hpp"

namespace vidloom {
namespace {

// Run as root with the arguments: the expected SHA-256, then apt-get's path.
// The folder is made by mktemp under /tmp, whose sticky bit keeps others
// from replacing it; it is opened for reading (apt-get reads local packages
// as its own unprivileged user) only once the copy has been checked. The
// exit status is apt-get's, or one of the statuses in the header.
constexpr std::string_view kRootSteps = R"(PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
umask 077
folder=$(mktemp -d /tmp/vidloom-install.XXXXXXXXXX) || exit 90
trap 'rm -rf -- "$folder"' EXIT
cat > "$folder/update.deb" || exit 90
sum=$(sha256sum < "$folder/update.deb") || exit 90
[ "${sum%% *}" = "$1" ] || exit 91
[ -x "$2" ] || exit 92
chmod 755 "$folder" && chmod 644 "$folder/update.deb" || exit 90
"$2" install -y "$folder/update.deb"
)";

// The name the shell gives itself ($0) in its messages.
constexpr std::string_view kStepsName = "vidloom-install";

}  // namespace

ProcessInvocation debian_package_install_invocation(std::string_view sha256, int package, Privilege privilege,
                                                    const DebianPackageTools& tools) {
  std::vector<std::string> steps{std::string(kPosixShell), "-c",
                                 std::string(kRootSteps),  std::string(kStepsName),
                                 std::string(sha256),      tools.apt_get};
  if (privilege == Privilege::administrator) {
    return {.program = steps.front(), .arguments = {steps.begin() + 1, steps.end()}, .standard_input = package};
  }
  return {.program = tools.pkexec, .arguments = std::move(steps), .standard_input = package};
}

}  // namespace vidloom
