#include "host/browsing_data_folder.hpp"

#include <cstdlib>
#include <iostream>
#include <system_error>

namespace vidloom {
namespace {

// An older build left the folder as the umask made it, and the sign-in
// inside readable by every user of the machine.
void close_to_others(const std::filesystem::path& folder, std::ostream& diagnostics) {
  using std::filesystem::perms;
  std::error_code error;
  const auto mode = std::filesystem::status(folder, error).permissions();
  if (error || (mode & (perms::group_all | perms::others_all)) == perms::none || !is_users_own(folder)) return;
  std::filesystem::permissions(folder, perms::owner_all, std::filesystem::perm_options::replace, error);
  if (error) {
    diagnostics << "the browsing data folder `" << folder.string()
                << "` is open to other users and could not be closed: " << error.message() << '\n';
    return;
  }
  diagnostics << "the browsing data folder `" << folder.string()
              << "` was open to other users: it is now the user's alone (0700)\n";
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder) {
  return ensure_folder(folder, std::cerr);
}

std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder, std::ostream& diagnostics) {
  // One level at a time, so that only the folders made here are made private:
  // the browsing data holds the user's sign-in, and the base-directory rules
  // want the missing parents of a data home made 0700 as well.
  std::error_code error;
  std::filesystem::path level = folder.root_path();
  bool created = false;
  for (const auto& part : folder.relative_path()) {
    if (part.empty()) continue;
    level /= part;
    created = std::filesystem::create_directory(level, error);
    if (!error && created) {
      std::filesystem::permissions(level, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                   error);
    }
    if (error) {
      return std::unexpected("cannot create the browsing data folder `" + folder.string() + "`: " + error.message());
    }
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected("the browsing data folder `" + folder.string() + "` is not a folder");
  }
  if (!created) close_to_others(folder, diagnostics);
  return {};
}

}  // namespace vidloom
