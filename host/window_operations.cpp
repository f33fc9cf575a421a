/*
 * Turns a ShellError into fixed text, with a general phrase for a value outside the enumeration.
 */
#include "host/window_operations.hpp"

namespace vidloom {

std::string_view describe(ShellError error) {
  switch (error) {
    case ShellError::event_loop_gone:
      return "the event loop has ended";
  }
  return "unknown shell error";
}

}  // namespace vidloom
