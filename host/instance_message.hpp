// The arguments a later start hands to the running instance, as the bytes of
// one message between the two processes (on Windows a WM_COPYDATA block):
// each argument in UTF-8 followed by a NUL byte.
//
//   const std::string bytes = pack_arguments({"https://youtu.be/abc"});
//   unpack_arguments(bytes);  // {"https://youtu.be/abc"}
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

// More than any command line carries; a larger message is refused whole.
inline constexpr std::size_t kInstanceMessageMaxBytes = std::size_t{64} * 1024;

// Arguments are texts without NUL bytes (as every command line's are); one
// holding a NUL is cut there.
[[nodiscard]] std::string pack_arguments(const std::vector<std::string>& arguments);

// Nothing when the bytes are not such a message: too long, or not ending in
// a NUL byte.
[[nodiscard]] std::optional<std::vector<std::string>> unpack_arguments(std::string_view bytes);

}  // namespace vidloom
