// Shell-script stand-ins for the programs an installation starts: each one,
// put into a folder at the front of PATH, writes the arguments it received
// and a few facts about its process into a records folder, then ends with
// the status the test chose.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vidloom::testing {

struct StubRecord {
  std::vector<std::string> arguments;
  long pid = 0;
  // The session the program ran in: equal to `pid` when it has its own.
  long session = 0;
  // Where its standard output went.
  std::string output;
};

class StubPrograms {
 public:
  // Creates the two folders in a fresh temporary folder and puts the
  // programs' folder in front of PATH until the object goes.
  StubPrograms();
  ~StubPrograms();
  StubPrograms(const StubPrograms&) = delete;
  StubPrograms& operator=(const StubPrograms&) = delete;

  // A program that records under `name` (or under `name` + its first
  // argument without "/" when `by_first_argument`), runs `tail` and exits 0.
  // Returns its path.
  std::filesystem::path add(const std::string& name, const std::string& tail = "exit 0",
                            bool by_first_argument = false);
  // The same, outside PATH, for a program that is started by its path.
  std::filesystem::path add_elsewhere(const std::string& name, const std::string& tail = "exit 0");

  // The record, once it exists; waits for programs that were started
  // without waiting.
  [[nodiscard]] std::optional<StubRecord> record(const std::string& name,
                                                 std::chrono::seconds patience = std::chrono::seconds(20)) const;
  [[nodiscard]] bool recorded(const std::string& name) const;

  [[nodiscard]] const std::filesystem::path& root() const { return m_root; }

 private:
  std::filesystem::path write(const std::filesystem::path& folder, const std::string& name, const std::string& tail,
                              bool by_first_argument);

  std::filesystem::path m_root;
  std::filesystem::path m_bin;
  std::filesystem::path m_elsewhere;
  std::filesystem::path m_records;
  std::optional<std::string> m_old_path;
};

}  // namespace vidloom::testing
