// POSIX: descriptors 0, 1 and 2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/standard_streams.hpp"

namespace vidloom {
namespace {

bool g_standard_error_missing = false;

}  // namespace

void open_missing_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    if (descriptor == 2) g_standard_error_missing = true;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != descriptor) close(opened);
  }
}

bool standard_error_was_missing() {
  return g_standard_error_missing;
}

void ignore_closed_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vidloom
