/*
 * Unpacks an update package into a new work folder and starts the first installer found there.
 * Each installer kind has its own route: a program is started directly, a Windows Installer
 * package goes through the scheduled task, PowerShell or msiexec, and a Debian package is
 * installed and waited for before the program restarts. Failures come back in two forms: an
 * UpdateError, or the outcome task_stopped with the reason written to diagnostics.
 */
#include "updater/update_install.hpp"

#include <system_error>

#include "updater/path_text.hpp"
#include "updater/restart_program.hpp"
#include "updater/update_task.hpp"
#include "updater/windows_installer_invocation.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kInstallerProgramNotStarted = "could not start the installer program ";
constexpr std::string_view kPackageNotMoved = "could not move the update package to ";
constexpr std::string_view kTaskNotRun = "could not run schtasks /RUN for the task ";
constexpr std::string_view kPackageInstallerNotStarted = "the package installer could not be started: ";
constexpr std::string_view kPackageInstallationRefused = "the package installation was not authorised (status ";
constexpr std::string_view kPackageInstallerFailed = "the package installer ended with status ";

UpdateError io_error(std::string detail) {
  return UpdateError{UpdateErrorKind::io, {std::move(detail)}};
}

// The result is an ordinary outcome and not an error, so a caller that tests only for an
// UpdateError does not notice the stop; the reason is found in diagnostics alone.
InstallOutcome stop_task(const InstallEnvironment& environment, std::string_view what, const std::string& subject,
                         const std::string& reason) {
  environment.diagnostics << what << subject << ": " << reason << '\n';
  return InstallOutcome::task_stopped;
}

// The outcome is returned for launchers whose exit_now comes back, such as a recording one in
// tests.
InstallOutcome end_process(const InstallEnvironment& environment) {
  environment.launcher.exit_now(0);
  return InstallOutcome::process_ended;
}

// The process ends only after a successful start. If the start fails it keeps running and reports
// task_stopped.
InstallOutcome start_installer_program(const std::filesystem::path& program, const InstallEnvironment& environment) {
  const ProcessInvocation invocation{.program = path_text(program), .arguments = {}};
  if (auto started = environment.launcher.start(invocation); !started) {
    return stop_task(environment, kInstallerProgramNotStarted, invocation.program, started.error());
  }
  return end_process(environment);
}

// The scheduled task installs without an elevation prompt. Returns nothing
// when the installation goes on through PowerShell, with `package` then
// pointing wherever the package now is.
std::optional<InstallOutcome> run_update_task(const std::filesystem::path& work_folder, std::filesystem::path& package,
                                              const InstallEnvironment& environment) {
  // Up to the query nothing has been changed, so each missing precondition simply leaves the
  // installation to PowerShell: no known executable path, no usable file name, or a query that
  // could not run or exited with a nonzero status.
  if (!environment.executable) return std::nullopt;
  const auto file_name = executable_file_name(*environment.executable);
  if (!file_name) return std::nullopt;
  const auto task_name = update_task_name(*file_name);

  const auto query = environment.launcher.run(task_query_invocation(environment.system_root, task_name));
  if (!query || *query != 0) return std::nullopt;

  const auto location = task_package_location(work_folder, *file_name);
  std::error_code error;
  // The task is started by name alone and is given no package path, so the package must be in its
  // agreed place before /RUN. From here on the file is no longer in the work folder.
  std::filesystem::rename(package, location, error);
  if (error) return stop_task(environment, kPackageNotMoved, path_text(location), error.message());
  package = location;

  // Two failures are told apart: schtasks that cannot be run stops the installation, while a
  // nonzero exit status falls through to PowerShell, which then installs from the new location.
  const auto ran = environment.launcher.run(task_run_invocation(environment.system_root, task_name));
  if (!ran) return stop_task(environment, kTaskNotRun, task_name, ran.error());
  if (*ran == 0) return end_process(environment);
  return std::nullopt;
}

// The package path is taken by value because run_update_task rewrites it when it moves the file;
// the invocations below must use the updated path.
std::expected<InstallOutcome, UpdateError> install_windows_installer_package(std::filesystem::path package,
                                                                             const std::filesystem::path& work_folder,
                                                                             bool with_elevated_task,
                                                                             std::span<const std::string> switches,
                                                                             const InstallEnvironment& environment) {
  if (with_elevated_task) {
    if (auto outcome = run_update_task(work_folder, package, environment)) return *outcome;
  }
  // Checked only after the task route, which handles an unknown executable by declining.
  // PowerShell's invocation needs the path, so here it is an error.
  if (!environment.executable) return std::unexpected(environment.executable.error());
  const auto powershell =
      powershell_install_invocation(environment.system_root, package, switches, *environment.executable);
  if (!environment.launcher.start(powershell)) {
    // Nothing is left to try: whether this starts or not, the process ends.
    (void)environment.launcher.start(msiexec_install_invocation(environment.system_root, package, switches));
  }
  return end_process(environment);
}

std::expected<InstallOutcome, UpdateError> install_debian_package(const std::filesystem::path& package,
                                                                  const InstallEnvironment& environment) {
  std::error_code error;
  // The installer's invocation gets a path that does not depend on the current directory.
  const auto absolute = std::filesystem::absolute(package, error);
  if (error) return std::unexpected(io_error(error.message()));
  const auto status = environment.launcher.run(debian_package_install_invocation(absolute, environment.privilege));
  if (!status) return std::unexpected(io_error(std::string(kPackageInstallerNotStarted) + status.error()));
  if (*status != 0) {
    // The two authorisation statuses count as a refusal only when the program runs as an ordinary
    // user. With any other privilege the same numbers are reported as the installer's own failure.
    const bool refused = environment.privilege == Privilege::user &&
                         (*status == kAuthorisationDismissed || *status == kAuthorisationRefused);
    return std::unexpected(io_error(refused ? std::string(kPackageInstallationRefused) + std::to_string(*status) + ")"
                                            : std::string(kPackageInstallerFailed) + std::to_string(*status)));
  }
  // Reached only after status 0. Unlike the Windows routes, the installation is already finished
  // here, so the new version can be started at once.
  return restart_program(environment.executable, environment.arguments, environment.launcher, environment.diagnostics,
                         environment.give_up_instance);
}

}  // namespace

// The order matters: the folder must exist before unpacking, and the listing reads what unpacking
// wrote. Each failure returns before any installer is started.
std::expected<InstallOutcome, UpdateError> install_update(std::span<const std::uint8_t> package,
                                                          bool with_elevated_task,
                                                          std::span<const std::string> switches,
                                                          const InstallEnvironment& environment) {
  if (!environment.temporary_folder) return std::unexpected(environment.temporary_folder.error());
  const auto work_folder = environment.create_work_folder(*environment.temporary_folder);
  if (!work_folder) return std::unexpected(work_folder.error());
  if (auto extracted = environment.extract_update(package, *work_folder); !extracted) {
    return std::unexpected(extracted.error());
  }

  std::error_code error;
  std::filesystem::directory_iterator entry(*work_folder, error);
  // The error_code overloads keep listing failures from throwing. A failed construction or
  // increment ends the loop, and the check after it tells this apart from a folder without an
  // installer.
  for (; !error && entry != std::filesystem::directory_iterator{}; entry.increment(error)) {
    const auto& path = entry->path();
    // Returns on the first match, so with several installers present the directory's listing order
    // decides. An entry of kind none only leaves the switch, and the search goes on.
    switch (installer_kind(path_text(path.filename()), environment.rules)) {
      case InstallerKind::installer_program:
        return start_installer_program(path, environment);
      case InstallerKind::windows_installer_package:
        return install_windows_installer_package(path, *work_folder, with_elevated_task, switches, environment);
      case InstallerKind::debian_package:
        return install_debian_package(path, environment);
      case InstallerKind::none:
        break;
    }
  }
  if (error) return std::unexpected(io_error(error.message()));
  return InstallOutcome::no_installer;
}

}  // namespace vidloom
