// How an update installation ended when it did not fail with an `UpdateError`.
#pragma once

#include <cstdint>

namespace vidloom {

enum class InstallOutcome : std::uint8_t {
  // The installer ran to its end while the program ran on (a Debian
  // package): the restart offer follows.
  installed,
  // An installer was started and the process was told to end with status 0.
  process_ended,
  // Starting an installer or moving the package failed: one line went to
  // standard error, and the update task ends with no status event.
  task_stopped,
};

}  // namespace vidloom
