/*
 * Derives the task name, the package path and the schtasks command lines for an update through a
 * scheduled task. Both the task name and the package path come from the executable's file name, so
 * callers must pass the same name to both.
 */
#include "updater/install/update_task.hpp"

#include <cstdint>

#include "base/utf8.hpp"
#include "updater/install/path_text.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kTaskProgram = "schtasks";
constexpr std::string_view kTaskProgramInSystemRoot = "\\System32\\schtasks.exe";

std::string task_program(const std::optional<std::string>& system_root) {
  return system_root ? *system_root + std::string(kTaskProgramInSystemRoot) : std::string(kTaskProgram);
}

}  // namespace

std::optional<std::string> executable_file_name(const std::filesystem::path& executable) {
  if (!executable.has_filename()) return std::nullopt;
  std::string text = path_text(executable.filename());
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::string update_task_name(std::string_view executable_file_name) {
  constexpr std::string_view kExe = ".exe";
  std::string product;
  for (std::size_t i = 0; i < executable_file_name.size();) {
    // Matching is case-sensitive, so "App.EXE" stays whole, while "a.exe.exe" gives "a".
    if (executable_file_name.substr(i).starts_with(kExe)) {
      i += kExe.size();
    } else {
      product += executable_file_name[i++];
    }
  }
  return "Update " + product + " - Skip UAC";
}

std::filesystem::path task_package_location(const std::filesystem::path& work_folder,
                                            std::string_view executable_file_name) {
  // A path that ends in a separator has no file name, and its parent_path() is the same folder
  // without the separator. Without this step the package would land inside the work folder instead
  // of beside it.
  const auto folder = work_folder.has_filename() ? work_folder : work_folder.parent_path();
  // The char8_t view makes the path read the bytes as UTF-8, not in the system's narrow encoding.
  auto location =
      folder.parent_path() /
      std::u8string_view(reinterpret_cast<const char8_t*>(executable_file_name.data()), executable_file_name.size());
  // Only the last extension changes: "a.b.exe" becomes "a.b.msi".
  location.replace_extension("msi");
  return location;
}

ProcessInvocation task_query_invocation(const std::optional<std::string>& system_root, std::string_view task_name) {
  return {.program = task_program(system_root),
          .arguments = {"/QUERY", "/TN", std::string(task_name)},
          .output = ProcessOutput::discarded};
}

ProcessInvocation task_run_invocation(const std::optional<std::string>& system_root, std::string_view task_name) {
  return {.program = task_program(system_root), .arguments = {"/RUN", "/TN", std::string(task_name)}};
}

}  // namespace vidloom
