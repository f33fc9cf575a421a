/*
 * Converts a saved window placement to and from a small, strict text format, and moves that text
 * to and from disk. Formatter and parser share the format line and the key table, so a change to
 * either changes both directions. Reading loads a bounded number of bytes and leaves all judgement
 * of them to the parser; writing formats the text first, fills a temporary file and renames it
 * over the old one. Whether the placement suits the connected monitors is a separate check on the
 * parsed state.
 */
#include "host/window_state.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vidloom {
namespace {

// Compared as a whole line, so a file with another number here is rejected, not read in part.
constexpr std::string_view kFormatLine = "vidloom-window-state 1";
// Larger than any desktop of monitors; keeps sums of position and size far from overflow.
constexpr int kCoordinateLimit = 1'000'000;

// Indexes kKeyNames and the value arrays of the formatter and the parser, so all of them must keep
// this order; kKeyCount stays last because it is their size.
enum Key : std::uint8_t { kX, kY, kWidth, kHeight, kMaximized, kKeyCount };
constexpr std::array<std::string_view, kKeyCount> kKeyNames{"x", "y", "width", "height", "maximized"};

std::optional<int> whole_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  const char* const begin = text.begin();
  const char* const end = text.end();
  // Parsing must use up the whole text: "-8" gives -8, while "8px" stops early and "+8" or " 8"
  // does not start, so these give nothing.
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  // Both limits are themselves excluded: 999999 passes and 1000000 does not.
  if (value <= -kCoordinateLimit || value >= kCoordinateLimit) return std::nullopt;
  return value;
}

}  // namespace

std::string format_window_state(const SavedWindowState& state) {
  std::string text(kFormatLine);
  text += '\n';
  const std::array<int, kKeyCount> values{state.position.x, state.position.y, state.client_size.width,
                                          state.client_size.height, state.maximized ? 1 : 0};
  for (std::size_t key = 0; key < kKeyCount; ++key) {
    text += kKeyNames[key];
    text += ' ';
    text += std::to_string(values[key]);
    text += '\n';
  }
  return text;
}

std::optional<SavedWindowState> parse_window_state(std::string_view text) {
  if (text.size() > kWindowStateMaxBytes) return std::nullopt;
  std::array<int, kKeyCount> values{};
  std::array<bool, kKeyCount> seen{};
  bool first = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Every line, the last included, must end in a line feed, so a text cut off inside a line is
    // refused. A carriage return is not stripped, so Windows line endings already fail at the
    // format line.
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kFormatLine) return std::nullopt;
      first = false;
      continue;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, space);
    std::size_t key = 0;
    while (key < kKeyCount && kKeyNames[key] != name) ++key;
    // An unknown name runs the search up to kKeyCount, which is tested first so that `seen` is not
    // indexed past its end.
    if (key == kKeyCount || seen[key]) return std::nullopt;
    const auto value = whole_number(line.substr(space + 1));
    if (!value) return std::nullopt;
    values[key] = *value;
    seen[key] = true;
  }
  // Keys may come in any order, so a missing one shows only after the last line.
  if (first || !std::ranges::all_of(seen, [](bool given) { return given; })) return std::nullopt;
  if (values[kWidth] < 1 || values[kHeight] < 1) return std::nullopt;
  if (values[kMaximized] != 0 && values[kMaximized] != 1) return std::nullopt;
  return SavedWindowState{.position = {.x = values[kX], .y = values[kY]},
                          .client_size = {.width = values[kWidth], .height = values[kHeight]},
                          .maximized = values[kMaximized] == 1};
}

// The rectangle must lie within a single monitor; one that spans two neighbours fits neither.
// Edges may touch: on a monitor from 0 to 1920, left 420 and width 1500 give right 1920 and fit,
// while left 421 does not.
bool fits_on_a_monitor(const SavedWindowState& state, std::span<const MonitorRect> monitors) {
  const int left = state.position.x;
  const int top = state.position.y;
  const int right = left + state.client_size.width;
  const int bottom = top + state.client_size.height;
  for (const auto& monitor : monitors) {
    if (left >= monitor.left && top >= monitor.top && right <= monitor.right && bottom <= monitor.bottom) {
      return true;
    }
  }
  return false;
}

std::optional<SavedWindowState> read_window_state(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the limit tells a long file from one at the limit.
  std::string text(kWindowStateMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the end and fail flags but not the bad flag, so testing
  // the stream as a whole would refuse every normal file.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_window_state(text);
}

std::expected<void, std::string> write_window_state(const std::filesystem::path& file, const SavedWindowState& state) {
  const std::string text = format_window_state(state);
  std::filesystem::path temporary = file;
  temporary += ".new";
  {
    // The block closes the stream before the rename, which Windows normally refuses for a file
    // that is still open.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("cannot write " + temporary.string());
    std::error_code ignored;
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes the buffered bytes out now, so that a failed write shows in the check below; the
    // destructor would swallow it.
    out.flush();
    if (!out) return std::unexpected("cannot write " + temporary.string());
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    // The removal's own result is dropped; the failed rename is what gets reported.
    std::filesystem::remove(temporary, error);
    return std::unexpected("cannot replace " + file.string());
  }
  return {};
}

}  // namespace vidloom
