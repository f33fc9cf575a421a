/*
 * Checks the saved window state both as text and as a file. Parsing must undo formatting, and text
 * that departs from the format is refused rather than repaired. A saved place counts as fitting
 * when it lies wholly on one monitor. Failure shows as nullopt from the parser and the file
 * reader, and as false from the writer.
 */
#include "host/window_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vidloom {
namespace {

namespace fs = std::filesystem;

const std::string kHead = "vidloom-window-state 1\n";

TEST(WindowState, WhatIsWrittenReadsBack) {
  // The second state covers negative coordinates, as on a monitor left of the primary, together
  // with a size of 1 by 1, the smallest above the refused 0.
  for (const SavedWindowState state :
       {SavedWindowState{{0, 0}, {1500, 750}, false}, SavedWindowState{{-1920, -20}, {1, 1}, true},
        SavedWindowState{{3840, 2160}, {7680, 4320}, false}}) {
    EXPECT_EQ(parse_window_state(format_window_state(state)), state);
  }
  EXPECT_EQ(format_window_state({{10, 20}, {300, 400}, true}),
            kHead + "x 10\ny 20\nwidth 300\nheight 400\nmaximized 1\n");
  // The keys may come in any order.
  EXPECT_EQ(parse_window_state(kHead + "maximized 0\nheight 4\nwidth 3\ny 2\nx 1\n"),
            (SavedWindowState{{1, 2}, {3, 4}, false}));
}

TEST(WindowState, ADamagedOrHostileFileIsRefused) {
  const std::string body = "x 10\ny 20\nwidth 300\nheight 400\nmaximized 0\n";
  // Most rows change one thing in otherwise valid text, so a failure points to a single rule. The
  // NUL row gives std::string an explicit length of 4; without it the string would stop before the
  // NUL, and the line would become a valid "x 10". In the last row the padding alone is
  // kWindowStateMaxBytes long, so the whole text exceeds that limit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"head only", kHead},
      {"another format", "vidloom-window-state 2\n" + body},
      {"no head", body},
      {"a key missing", kHead + "x 10\ny 20\nwidth 300\nheight 400\n"},
      {"a key twice", kHead + body + "x 11\n"},
      {"an unknown key", kHead + body + "colour 3\n"},
      {"no line feed at the end", (kHead + body).substr(0, kHead.size() + body.size() - 1)},
      {"carriage returns", "vidloom-window-state 1\r\nx 10\r\ny 20\r\nwidth 300\r\nheight 400\r\nmaximized 0\r\n"},
      {"not a number", kHead + "x ten\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"a number with more", kHead + "x 10px\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"two spaces", kHead + "x  10\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"a plus sign", kHead + "x +10\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"an empty value", kHead + "x \ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"a fraction", kHead + "x 1.5\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"beyond int", kHead + "x 99999999999999999999\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"beyond any desktop", kHead + "x 10\ny 20\nwidth 1000000\nheight 400\nmaximized 0\n"},
      {"far off to the left", kHead + "x -1000000\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"no width", kHead + "x 10\ny 20\nwidth 0\nheight 400\nmaximized 0\n"},
      {"a negative height", kHead + "x 10\ny 20\nwidth 300\nheight -400\nmaximized 0\n"},
      {"maximised neither 0 nor 1", kHead + "x 10\ny 20\nwidth 300\nheight 400\nmaximized 2\n"},
      {"a NUL byte", kHead + std::string("x 1\0", 4) + "0\ny 20\nwidth 300\nheight 400\nmaximized 0\n"},
      {"a blank line", kHead + "\n" + body},
      {"too long", kHead + body + std::string(kWindowStateMaxBytes, '\n')},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(parse_window_state(text), std::nullopt);
  }
}

TEST(WindowState, APlaceFitsOnlyWhollyOnOneMonitor) {
  // Rectangles are left, top, right, bottom, and a window may touch the right and bottom edges: 0
  // + 1920 = 1920 fits, while 421 + 1500 = 1921 does not. The row across both monitors spans x
  // 1500 to 2500, which the two cover together but neither covers alone.
  const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  struct Case {
    std::string name;
    SavedWindowState state;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"inside the first", {{100, 100}, {1500, 750}, false}, true},
      {"filling the first exactly", {{0, 0}, {1920, 1080}, false}, true},
      {"inside the second", {{2000, 10}, {1000, 900}, false}, true},
      {"one pixel past the right", {{421, 0}, {1500, 750}, false}, false},
      {"across both", {{1500, 0}, {1000, 600}, false}, false},
      {"above the top", {{10, -1}, {100, 100}, false}, false},
      {"taller than the second", {{2000, 0}, {500, 1025}, false}, false},
      {"beyond every monitor", {{5000, 5000}, {100, 100}, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fits_on_a_monitor(c.state, two), c.fits);
  }
  // With no monitors there is nothing to fit on, so even a tiny window at the origin is refused.
  EXPECT_FALSE(fits_on_a_monitor({{0, 0}, {10, 10}, false}, {}));
}

TEST(WindowState, TheFileIsReplacedWholeAndReadableOnlyByTheUser) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("vidloom-window-state-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "window-state";
  const SavedWindowState first{{1, 2}, {3, 4}, false};
  const SavedWindowState second{{5, 6}, {7, 8}, true};
  ASSERT_TRUE(write_window_state(file, first));
  // The second write finds the first file in place, so it exercises replacement and not just
  // creation.
  ASSERT_TRUE(write_window_state(file, second));
  EXPECT_EQ(read_window_state(file), second);
  // The mask leaves the nine read, write and execute bits, which must come to exactly 0600.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(folder / "window-state.new"));

  // What is no state of ours reads as none, however long.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(1 << 20, 'x');
  // The unnamed stream above is destroyed at the end of its statement, so its 1048576 bytes are
  // flushed before this read.
  EXPECT_EQ(read_window_state(file), std::nullopt);
  EXPECT_EQ(read_window_state(folder / "missing"), std::nullopt);
  EXPECT_EQ(read_window_state(folder), std::nullopt);
  // A folder where the file should be cannot be replaced.
  fs::remove(file);
  // The regular file had to be removed first, since no folder can be created beneath one. The path
  // now names a folder that is not empty.
  fs::create_directories(file / "inside");
  EXPECT_FALSE(write_window_state(file, first));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vidloom
