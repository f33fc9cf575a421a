// Makes sure the three standard streams are open before anything else opens
// a file: a program started with one of them closed would otherwise hand that
// descriptor to the next file it opens (the display connection, say) and
// write its progress lines into it. And a reader that goes away must not end
// the program: writes to a closed pipe then just fail and are ignored.
#pragma once

namespace vidloom {

// Opens the null device on every standard descriptor that is closed.
void open_missing_standard_streams();

// Whether standard error was closed when open_missing_standard_streams ran:
// then what the program writes there reaches no one.
[[nodiscard]] bool standard_error_was_missing();

// Keeps a write to a closed pipe from ending the process (SIGPIPE on POSIX;
// Windows reports it as a failed write anyway).
void ignore_closed_pipes();

}  // namespace vidloom
