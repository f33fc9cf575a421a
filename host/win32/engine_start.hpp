// Whether an engine environment can be created for the program's windows:
// the first step of every window's engine, taken before any window exists.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vidloom::win32 {

// The error describes why no engine can run, with its failure code.
[[nodiscard]] std::expected<void, std::string> start_engine_environment(
    const std::optional<std::filesystem::path>& browsing_data_folder, const std::optional<std::string>& language);

}  // namespace vidloom::win32
