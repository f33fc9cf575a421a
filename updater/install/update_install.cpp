/*
 * Turns a package in memory into a running or finished installation. `install_update` makes the
 * folder, has it unpacked and lets `find_installer` pick a file, whose kind selects one of three
 * paths. The unpacked file is what gets started on Windows, whereas version checks and the Debian
 * path read the entry again from the archive in memory, using only the file's name. Failures
 * travel in two ways: as an UpdateError for the caller, or, through `stop_task`, as a line in the
 * diagnostics with a `task_stopped` outcome that counts as a value.
 */
#include "updater/install/update_install.hpp"

#include <algorithm>
#include <system_error>

#include "updater/archive/update_unpack.hpp"
#include "updater/install/debian_package_control.hpp"
#include "updater/install/path_text.hpp"
#include "updater/install/sealed_copy.hpp"
#include "updater/install/update_task.hpp"
#include "updater/install/windows_installer_invocation.hpp"
#include "updater/install/windows_installer_package.hpp"

namespace vidloom {
namespace {

// In this group, the texts that end in a space are prefixes to which a path, name, list or status
// is appended; the others are complete messages.
constexpr std::string_view kInstallerProgramNotStarted = "could not start the installer program ";
constexpr std::string_view kPackageNotMoved = "could not move the update package to ";
constexpr std::string_view kTaskNotRun = "could not run schtasks /RUN for the task ";
constexpr std::string_view kPackageInstallerNotStarted = "the package installer could not be started: ";
constexpr std::string_view kAuthenticationDismissed =
    "the authentication for the package installation was dismissed (status 126)";
constexpr std::string_view kPackageInstallationRefused =
    "the package installation was not authorised, or polkit could not be asked (status 127)";
constexpr std::string_view kPackageInstallerFailed = "the package installer ended with status ";

constexpr std::string_view kPackageNotCopiedForRoot = "the package could not be copied to a folder of root's";
constexpr std::string_view kPackageChangedOnTheWay =
    "the package that reached the installer is not the one that was verified";
constexpr std::string_view kPackageInstallerIsMissing = "the package installer is missing: ";
constexpr std::string_view kNoInstaller = "the update package holds no installer at its top level";
constexpr std::string_view kSeveralInstallers = "the update package holds more than one installer: ";

UpdateError io_error(std::string detail) {
  return UpdateError{UpdateErrorKind::io, {std::move(detail)}};
}

UpdateError extract_error(std::string detail) {
  return UpdateError{UpdateErrorKind::extract, {std::move(detail)}};
}

UpdateError unreadable_installer(const std::string& file_name, const std::string& why) {
  return extract_error("the package `" + file_name + "`: " + why);
}

UpdateError other_version(const std::string& file_name, const std::string& version, std::string_view offered) {
  return extract_error("the package `" + file_name + "` holds version " + version + ", not the offered version " +
                       std::string(offered));
}

// Removes a folder and everything in it when it goes; an empty path is none.
class RemovedOnReturn {
 public:
  // Copying is deleted because two owners would both remove the same folder.
  explicit RemovedOnReturn(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  RemovedOnReturn(const RemovedOnReturn&) = delete;
  RemovedOnReturn& operator=(const RemovedOnReturn&) = delete;
  ~RemovedOnReturn() {
    if (m_folder.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
    // could not be removed stays behind silently.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

 private:
  std::filesystem::path m_folder;
};

struct Installer {
  std::filesystem::path path;
  InstallerKind kind;
};

// The one installer among the files at the top of the work folder. Folders
// are no installers, whatever their names; none, or more than one, fails.
std::expected<Installer, UpdateError> find_installer(const std::filesystem::path& work_folder, InstallerRules rules) {
  std::vector<Installer> found;
  std::error_code error;
  // If the folder cannot be opened, `error` is set, the loop body never runs and the check after
  // the loop reports it.
  std::filesystem::directory_iterator entry(work_folder, error);
  for (; !error && entry != std::filesystem::directory_iterator{}; entry.increment(error)) {
    const auto kind = installer_kind(path_text(entry->path().filename()), rules);
    if (kind == InstallerKind::none) continue;
    // symlink_status does not follow links, so a link named like an installer is passed over even
    // when it points to a regular file.
    const auto type = entry->symlink_status(error).type();
    // Leaves before the next increment, which would clear the error and so hide it from the check
    // below.
    if (error) break;
    if (type == std::filesystem::file_type::regular) found.push_back({entry->path(), kind});
  }
  if (error) return std::unexpected(io_error(error.message()));
  if (found.empty()) return std::unexpected(extract_error(std::string(kNoInstaller)));
  if (found.size() > 1) {
    std::vector<std::string> names;
    for (const auto& installer : found) names.push_back(path_text(installer.path.filename()));
    // Directory order is unspecified; sorting gives the same message for the same set of files.
    std::ranges::sort(names);
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
    return std::unexpected(extract_error(std::string(kSeveralInstallers) + list));
  }
  return found.front();
}

// Reports a failure as an outcome, not as an UpdateError, so callers that return it do not take
// the error path.
InstallOutcome stop_task(const InstallEnvironment& environment, std::string_view what, const std::string& subject,
                         const std::string& reason) {
  environment.diagnostics << what << subject << ": " << reason << '\n';
  return InstallOutcome::task_stopped;
}

// The return value matters only with a launcher whose `exit_now` comes back; the caller then still
// learns that the process was told to end.
InstallOutcome end_process(const InstallEnvironment& environment) {
  environment.launcher.exit_now(0);
  return InstallOutcome::process_ended;
}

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
  // Without an executable path there is no file name to derive the task's name from. The empty
  // result leaves it to the caller, which reports the path's error itself.
  if (!environment.executable) return std::nullopt;
  const auto file_name = executable_file_name(*environment.executable);
  if (!file_name) return std::nullopt;
  const auto task_name = update_task_name(*file_name);

  const auto query = environment.launcher.run(task_query_invocation(environment.system_root, task_name));
  // A query that could not run and one that ended with a nonzero status are treated alike: the
  // task is not usable, and the package has not been touched yet.
  if (!query || *query != 0) return std::nullopt;

  const auto location = task_package_location(work_folder, *file_name);
  std::error_code error;
  // The move has to precede the task's run, since the task is given only its name here and no
  // package path. A failed move stops the installation and does not fall back to PowerShell.
  std::filesystem::rename(package, location, error);
  if (error) return stop_task(environment, kPackageNotMoved, path_text(location), error.message());
  package = location;

  const auto ran = environment.launcher.run(task_run_invocation(environment.system_root, task_name));
  // Two failures part ways here: if the run command could not be carried out at all, the
  // installation stops, but if it ran and ended with a nonzero status, the function returns
  // nothing and PowerShell gets the package at its new location.
  if (!ran) return stop_task(environment, kTaskNotRun, task_name, ran.error());
  if (*ran == 0) return end_process(environment);
  return std::nullopt;
}

// The Windows Installer package as the verified archive holds it must carry
// the offered version, or nothing is started.
std::expected<void, UpdateError> check_product_version(std::span<const std::uint8_t> archive,
                                                       const std::string& file_name, std::string_view offered_version) {
  std::vector<std::uint8_t> bytes;
  // The chunks are gathered into one buffer because the version reader takes the whole package at
  // once. The callback itself never reports a failure, so an error in `read` comes from reading
  // the archive.
  auto read = read_top_level_file(archive, file_name, [&](std::span<const std::uint8_t> chunk) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return std::expected<void, std::string>{};
  });
  if (!read) return std::unexpected(read.error());
  auto version = windows_installer_product_version(bytes);
  if (!version) return std::unexpected(unreadable_installer(file_name, version.error()));
  // Compared by `product_version_matches` and not as plain text; on a mismatch the error names
  // both versions.
  if (!product_version_matches(*version, offered_version)) {
    return std::unexpected(other_version(file_name, *version, offered_version));
  }
  return {};
}

std::expected<InstallOutcome, UpdateError> install_windows_installer_package(std::filesystem::path package,
                                                                             const std::filesystem::path& work_folder,
                                                                             bool with_elevated_task,
                                                                             std::span<const std::string> switches,
                                                                             const InstallEnvironment& environment) {
  if (with_elevated_task) {
    // `package` is passed by reference and may come back changed after the move, so the
    // invocations below must be built after this call. An outcome of any kind, a stopped task
    // included, ends the function here.
    if (auto outcome = run_update_task(work_folder, package, environment)) return *outcome;
  }
  // Checked only now because the task path treats a missing executable as a reason to fall
  // through, whereas the PowerShell invocation cannot be built without it.
  if (!environment.executable) return std::unexpected(environment.executable.error());
  const auto powershell =
      powershell_install_invocation(environment.system_root, package, switches, *environment.executable);
  // Only a failure to start leads to msiexec. `start` does not report how PowerShell's work ends,
  // so a later failure there is not noticed here.
  if (!environment.launcher.start(powershell)) {
    // Nothing is left to try: whether this starts or not, the process ends.
    (void)environment.launcher.start(msiexec_install_invocation(environment.system_root, package, switches));
  }
  return end_process(environment);
}

// Root installs the sealed copy of the archive's own entry, never the file
// in the work folder, which the user's other processes can change.
std::expected<InstallOutcome, UpdateError> install_debian_package(std::span<const std::uint8_t> package,
                                                                  const std::string& file_name,
                                                                  std::string_view offered_version,
                                                                  const InstallEnvironment& environment) {
  // The steps below depend on their order: fill the copy, seal it, then read it, because `bytes`
  // and `sha256` have their values only after `seal`.
  auto copy = SealedCopy::create(file_name);
  if (!copy) return std::unexpected(io_error(copy.error()));
  // Each chunk goes straight into the copy, and a failed write is handed back through the
  // callback's result.
  if (auto read = read_top_level_file(package, file_name, [&](auto chunk) { return copy->write(chunk); }); !read) {
    return std::unexpected(read.error());
  }
  if (auto sealed = copy->seal(); !sealed) return std::unexpected(io_error(sealed.error()));

  // The version is read from the sealed bytes, the same ones the digest covers, so what is checked
  // here and what is handed over cannot differ.
  auto version = debian_package_version(copy->bytes());
  if (!version) return std::unexpected(unreadable_installer(file_name, version.error()));
  if (!debian_version_matches(*version, offered_version)) {
    return std::unexpected(other_version(file_name, *version, offered_version));
  }

  // The invocation carries the descriptor as a number and does not own it; `copy` has to stay
  // alive until `run` below has returned, or the installer's input would be closed.
  const auto invocation = debian_package_install_invocation(copy->sha256(), copy->descriptor(), environment.privilege,
                                                            environment.package_tools);
  const auto status = environment.launcher.run(invocation);
  // No status means the program could not be run or waited for; a program that ran and failed has
  // a status and is sorted out in the switch.
  if (!status) {
    return std::unexpected(
        io_error(std::string(kPackageInstallerNotStarted) + invocation.program + ": " + status.error()));
  }
  // The dismissed and refused statuses are read as pkexec's answers only when the installation
  // went through it. With any other privilege the same numbers belong to another program, so they
  // break out to the general message that quotes the status.
  const bool through_pkexec = environment.privilege == Privilege::user;
  switch (*status) {
    case 0:
      return InstallOutcome::installed;
    case kAuthorisationDismissed:
      if (through_pkexec) return std::unexpected(io_error(std::string(kAuthenticationDismissed)));
      break;
    case kAuthorisationRefused:
      if (through_pkexec) return std::unexpected(io_error(std::string(kPackageInstallationRefused)));
      break;
    // This status and the next two are interpreted the same way whatever the privilege, unlike the
    // two above.
    case kPackageNotCopied:
      return std::unexpected(io_error(std::string(kPackageNotCopiedForRoot)));
    case kPackageChanged:
      return std::unexpected(io_error(std::string(kPackageChangedOnTheWay)));
    case kPackageInstallerMissing:
      return std::unexpected(io_error(std::string(kPackageInstallerIsMissing) + environment.package_tools.apt_get));
    default:
      break;
  }
  // Collects each status without a meaning of its own: 100, if it is none of the constants above,
  // gives "the package installer ended with status 100".
  return std::unexpected(io_error(std::string(kPackageInstallerFailed) + std::to_string(*status)));
}

}  // namespace

// The preparation steps each return their own error unchanged, and nothing is started until a
// single installer has been found. The folder is guarded as soon as it exists, so under the Debian
// rules a failed unpacking or search cleans up as well.
std::expected<InstallOutcome, UpdateError> install_update(std::span<const std::uint8_t> package,
                                                          std::string_view offered_version, bool with_elevated_task,
                                                          std::span<const std::string> switches,
                                                          const InstallEnvironment& environment) {
  if (!environment.temporary_folder) return std::unexpected(environment.temporary_folder.error());
  const auto work_folder = environment.create_work_folder(*environment.temporary_folder);
  if (!work_folder) return std::unexpected(work_folder.error());
  // A Debian package is installed before this returns, so nothing in the
  // work folder is needed afterwards; a Windows installer outlives the
  // process and reads its package from there.
  const RemovedOnReturn removed(environment.rules == InstallerRules::debian ? *work_folder : std::filesystem::path());

  if (auto extracted = environment.extract_update(package, *work_folder); !extracted) {
    return std::unexpected(extracted.error());
  }
  auto installer = find_installer(*work_folder, environment.rules);
  if (!installer) return std::unexpected(installer.error());

  switch (installer->kind) {
    case InstallerKind::installer_program:
      return start_installer_program(installer->path, environment);
    case InstallerKind::windows_installer_package:
      // Runs before the scheduled task is even queried, so a mismatch leaves the package where it
      // was unpacked and no process started.
      if (auto checked = check_product_version(package, path_text(installer->path.filename()), offered_version);
          !checked) {
        return std::unexpected(checked.error());
      }
      return install_windows_installer_package(installer->path, *work_folder, with_elevated_task, switches,
                                               environment);
    case InstallerKind::debian_package:
      // Passes the archive and the entry's name, not the unpacked path: the unpacked file served
      // only to find out which entry to install.
      return install_debian_package(package, path_text(installer->path.filename()), offered_version, environment);
    // `find_installer` skips files of this kind, so the case only completes the switch, and the
    // return below gives it a defined result.
    case InstallerKind::none:
      break;
  }
  return std::unexpected(extract_error(std::string(kNoInstaller)));
}

}  // namespace vidloom
