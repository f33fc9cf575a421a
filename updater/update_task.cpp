/*
 * Derives everything the scheduled update task needs from the executable's file name and the work
 * folder: the task's name, the place of its package and the schtasks command lines. The same file
 * name has to be used for the task name and the package location, since both are built from it.
 */
#include "updater/update_task.hpp"

#include <cstdint>

#include "updater/path_text.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kTaskProgram = "schtasks";
constexpr std::string_view kTaskProgramInSystemRoot = "\\System32\\schtasks.exe";

// With a system root the full path is used, so finding schtasks does not depend on the program
// search path.
std::string task_program(const std::optional<std::string>& system_root) {
  return system_root ? *system_root + std::string(kTaskProgramInSystemRoot) : std::string(kTaskProgram);
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    // Bounds for the second byte, narrowed below for some leads. ED A0 80 would encode the
    // surrogate U+D800 and fails because ED allows at most 9F; E0 needs at least A0, as smaller
    // values would be overlong.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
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
    // Removes ".exe" wherever it occurs, in lower case only: "app.exe" gives "Update app - Skip
    // UAC", while "app.EXE" keeps its ending.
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
  // A trailing separator leaves the path without a file name, and its parent is then the work
  // folder itself. Both "tmp/w" and "tmp/w/" with "app.exe" therefore give "tmp/app.msi", beside
  // the work folder.
  const auto folder = work_folder.has_filename() ? work_folder : work_folder.parent_path();
  auto location =
      folder.parent_path() /
      std::u8string_view(reinterpret_cast<const char8_t*>(executable_file_name.data()), executable_file_name.size());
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
