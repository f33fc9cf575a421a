// Makes sure the three standard streams are open before anything else opens
// a file: a program started with one of them closed would otherwise hand that
// descriptor to the next file it opens (the display connection, say) and
// write its progress lines into it.
#pragma once

namespace vidloom {

// Opens the null device on every standard descriptor that is closed.
void open_missing_standard_streams();

}  // namespace vidloom
