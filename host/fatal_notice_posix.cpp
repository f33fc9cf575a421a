// POSIX: a desktop session keeps standard error in its journal, and no
// toolkit may be open when start-up fails; the fatal line is the whole notice.
#include "host/fatal_notice.hpp"

namespace vidloom {

void show_fatal_failure_if_unheard(std::string_view, std::string_view) {}

}  // namespace vidloom
