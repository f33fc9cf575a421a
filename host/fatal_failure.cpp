/*
 * Writes the fatal line and flushes it before the caller goes on.
 */
#include "host/fatal_failure.hpp"

namespace vidloom {

void report_fatal_failure(std::ostream& diagnostics, std::string_view description) {
  diagnostics << "failed to run app: " << description << '\n' << std::flush;
}

}  // namespace vidloom
