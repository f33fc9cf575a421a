#include "host/browsing_data_folder.hpp"

#include <cstdlib>
#include <system_error>

namespace vidloom {

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected("cannot create the browsing data folder `" + folder.string() + "`: " + error.message());
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected("the browsing data folder `" + folder.string() + "` is not a folder");
  }
  return {};
}

}  // namespace vidloom
