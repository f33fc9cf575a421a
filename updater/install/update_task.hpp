// The scheduled task through which a Windows installation runs without an
// elevation prompt: its name, where it expects the package, and the two
// "schtasks" runs that ask for it and start it. The product's own installer
// registers the task; the program only queries and runs it.
//
//   auto name = executable_file_name(executable);          // "vidloom.exe"
//   update_task_name(*name);                               // "Update vidloom - Skip UAC"
//   task_package_location("C:\\Temp\\.tmpAb12Cd", *name);  // "C:\\Temp\\vidloom.msi"
//   task_run_invocation(system_root, update_task_name(*name));  // C:\Windows\System32\schtasks.exe /RUN /TN ...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/install/process_launcher.hpp"

namespace vidloom {

// The file name of the executable as UTF-8 text; none when the path has no
// file name or the name is not valid Unicode.
[[nodiscard]] std::optional<std::string> executable_file_name(const std::filesystem::path& executable);

// "Update " + the file name with every ".exe" taken out + " - Skip UAC".
[[nodiscard]] std::string update_task_name(std::string_view executable_file_name);

// Beside the work folder, in the temporary folder: the executable's file
// name with its extension replaced by "msi".
[[nodiscard]] std::filesystem::path task_package_location(const std::filesystem::path& work_folder,
                                                          std::string_view executable_file_name);

// The program is SYSTEMROOT + "\System32\schtasks.exe", so that no
// schtasks.exe in the current folder or beside the program is run in its
// place; "schtasks" for the program search only when SYSTEMROOT is unset.

// schtasks /QUERY /TN <name>; its output is not wanted.
[[nodiscard]] ProcessInvocation task_query_invocation(const std::optional<std::string>& system_root,
                                                      std::string_view task_name);
// schtasks /RUN /TN <name>.
[[nodiscard]] ProcessInvocation task_run_invocation(const std::optional<std::string>& system_root,
                                                    std::string_view task_name);

}  // namespace vidloom
