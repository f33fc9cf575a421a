/*
 * Checks that make_app_settings turns the compiled-in values into the settings the program runs
 * on, and that it refuses bad ones. Tests of the good values read one shared object from
 * settings(), which nothing changes; the error test copies compiled_values(), spoils a value and
 * builds again. The home address and the update endpoint are compared with the parsed compiled
 * value, while product facts, window flags and timers are pinned as literals. The icon test
 * samples pixels of the built settings, and the last test exercises serialise_web_address on its
 * own.
 */
#include "app/app_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace vidloom {
namespace {

// Built on first use and shared by the tests; the object is static, so references into it, such as
// the icon's bytes, stay valid while the tests run.
const AppSettings& settings() {
  static const AppSettings built = *make_app_settings(compiled_values());
  return built;
}

TEST(AppSettings, ProductFacts) {
  const auto& product = settings().product;
  EXPECT_EQ(product.name, "Vidloom");
  EXPECT_EQ(product.version.to_string(), "1.2.2");
  EXPECT_EQ(product.version.major, 1u);
  EXPECT_EQ(product.version.minor, 2u);
  EXPECT_EQ(product.version.patch, 2u);
  EXPECT_TRUE(product.version.pre_release.empty());
  EXPECT_TRUE(product.version.build.empty());
  EXPECT_EQ(product.description, "An unofficial client for YouTube");
  EXPECT_EQ(product.authors, "you");
  EXPECT_EQ(product.identifier, "com.vidloom.app");
  // What the shell reads of them stands beside them, the same.
  EXPECT_EQ(settings().identifier, product.identifier);
  EXPECT_EQ(settings().app_name, product.name);
  EXPECT_EQ(settings().app_version, "1.2.2");
}

TEST(AppSettings, TheTwoWindowsInListOrder) {
  const auto& windows = settings().windows;
  // Fatal on failure, since windows[0] and windows[1] below would otherwise read past the end.
  ASSERT_EQ(windows.size(), 2u);
  const WindowSpec& main = windows[0];
  const WindowSpec& splash = windows[1];
  EXPECT_EQ(main.label, "main");
  // std::get throws when the address is of another kind, so this line checks the kind as well as
  // the URL.
  EXPECT_EQ(std::get<ExternalAddress>(main.address).url, Url::parse(compiled_values().home_address)->href());
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(std::get<LocalAddress>(splash.address).path, "splashscreen.html");

  struct Row {
    const char* field;
    bool main_value, splash_value;
  };
  const Row rows[] = {
      {"center", main.center, splash.center},
      {"resizable", main.resizable, splash.resizable},
      {"fullscreen", main.fullscreen, splash.fullscreen},
      {"focus", main.focus, splash.focus},
      {"transparent", main.transparent, splash.transparent},
      {"maximized", main.maximized, splash.maximized},
      {"visible", main.visible, splash.visible},
      {"decorations", main.decorations, splash.decorations},
      {"always_on_top", main.always_on_top, splash.always_on_top},
      {"skip_taskbar", main.skip_taskbar, splash.skip_taskbar},
      {"file_drop_enabled", main.file_drop_enabled, splash.file_drop_enabled},
  };
  // Pairs are main then splash, matched to rows by position alone: the seventh, {false, true}, is
  // visible, so main starts hidden while the splash shows. A row added above needs its pair at the
  // same place.
  const std::pair<bool, bool> expected[] = {{true, true},   {true, false},  {false, false}, {true, true},
                                            {false, false}, {false, false}, {false, true},  {true, false},
                                            {false, true},  {false, false}, {true, true}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].main_value, expected[i].first) << "main " << rows[i].field;
    EXPECT_EQ(rows[i].splash_value, expected[i].second) << "splashscreen " << rows[i].field;
  }
  for (const WindowSpec* spec : {&main, &splash}) {
    EXPECT_EQ(spec->title, "Vidloom");
    EXPECT_FALSE(spec->x || spec->y || spec->min_width || spec->max_width || spec->user_agent || spec->theme);
  }
  EXPECT_EQ(main.width, 1500);
  EXPECT_EQ(main.height, 750);
  EXPECT_EQ(splash.width, 450);
  EXPECT_EQ(splash.height, 200);
}

TEST(AppSettings, UpdaterAndPageSettings) {
  const auto& s = settings();
  EXPECT_TRUE(s.updater.active);
  EXPECT_TRUE(s.updater.show_prompt);
  ASSERT_EQ(s.updater.endpoints.size(), 1u);
  // The compiled-in endpoint, held parsed: whatever the build chose (a test
  // build points it at loopback).
  EXPECT_EQ(s.updater.endpoints[0].href(), Url::parse(compiled_values().update_endpoint)->href());
  EXPECT_EQ(s.updater.public_key.size(), 152u);
  EXPECT_EQ(s.updater.install_mode, UpdateInstallMode::basic_ui);
  // Pins the enumerator's number, so a reordering that moves it fails here.
  EXPECT_EQ(static_cast<int>(UpdateInstallMode::quiet), 1);
  EXPECT_EQ(installer_switch(UpdateInstallMode::basic_ui), "/qb+");
  EXPECT_EQ(installer_switch(UpdateInstallMode::quiet), "/quiet");
  EXPECT_EQ(installer_switch(UpdateInstallMode::passive), "/passive");
  EXPECT_EQ(s.local_content_dir, "../src");
  // The unit tests' program keeps the real program's timers.
  EXPECT_EQ(s.splash_duration, std::chrono::milliseconds{5000});
  EXPECT_EQ(s.answer_timeout, std::chrono::milliseconds{30000});
  EXPECT_TRUE(s.global_page_api);
  EXPECT_FALSE(s.freeze_object_prototype);
  EXPECT_FALSE(s.content_security_policy);
  ASSERT_TRUE(s.open_url_pattern);
  for (const char* yes : {"http://a.example/", "https://www.youtube.com/watch"}) {
    EXPECT_TRUE(std::regex_search(yes, *s.open_url_pattern)) << yes;
  }
  // regex_search accepts a match anywhere in the text, so the pattern itself must be tied to the
  // start: the leading space in the last entry would otherwise be skipped and the address behind
  // it found.
  for (const char* no : {"ftp://a.example/", "file:///etc/passwd", "javascript:alert(1)", " https://x/"}) {
    EXPECT_FALSE(std::regex_search(no, *s.open_url_pattern)) << no;
  }
}

TEST(AppSettings, MalformedCompiledInAddressesAreClearErrors) {
  CompiledValues values = compiled_values();
  values.home_address = "not an address";
  auto built = make_app_settings(values);
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("home address"), std::string::npos);

  // Starts again from good values, so that the endpoint is the only bad one when the message is
  // checked.
  values = compiled_values();
  values.update_endpoint = "";
  built = make_app_settings(values);
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("update endpoint"), std::string::npos);

  // A timer of no length, or less, is refused; the shortest one is taken.
  struct TimerCase {
    std::chrono::milliseconds splash;
    std::chrono::milliseconds answer;
    const char* error;
  };
  using std::chrono::milliseconds;
  // A null error marks a row that must build. The messages carry the refused number and its unit,
  // so -1 has to appear as "-1 ms"; the last row takes 1 ms for both timers.
  for (const auto& c : {TimerCase{milliseconds{0}, milliseconds{30000}, "splash duration 0 ms"},
                        TimerCase{milliseconds{-1}, milliseconds{30000}, "splash duration -1 ms"},
                        TimerCase{milliseconds{5000}, milliseconds{0}, "answer timeout 0 ms"},
                        TimerCase{milliseconds{1}, milliseconds{1}, nullptr}}) {
    values = compiled_values();
    values.splash_duration = c.splash;
    values.answer_timeout = c.answer;
    built = make_app_settings(values);
    if (c.error == nullptr) {
      // error() is read only when the assertion fails; on a successful result it must not be
      // called.
      ASSERT_TRUE(built) << built.error();
      EXPECT_EQ(built->splash_duration, c.splash);
      EXPECT_EQ(built->answer_timeout, c.answer);
    } else {
      ASSERT_FALSE(built) << c.error;
      EXPECT_NE(built.error().find(c.error), std::string::npos) << built.error();
    }
  }
}

// The 16 x 16 window icon as drawn from resources/icons/vidloom.svg: a teal
// tile with round corners, a light V and amber threads woven through it.
TEST(WindowIcon, IsATealTileWithALightVAndAmberThreadsOnTransparency) {
  ASSERT_TRUE(settings().window_icon);
  const auto& rgba = settings().window_icon->rgba;
  ASSERT_EQ(rgba.size(), 1024u);
  // Gives the red byte of a pixel; green, blue and alpha follow it. For (15, 15) the offset is (15
  // * 16 + 15) * 4 = 1020, so its alpha is byte 1023, the last of the 1024.
  auto pixel = [&](int x, int y) { return &rgba[static_cast<std::size_t>((y * 16 + x) * 4)]; };
  // The round corners are transparent; the tile reaches the edges between them.
  for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
    EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{8, 0}, {0, 8}, {15, 8}, {8, 15}}) {
    EXPECT_EQ(pixel(x, y)[3], 255) << x << "," << y;
  }
  enum class Colour { teal, light, amber };
  struct Case {
    int x;
    int y;
    Colour colour;
  };
  // Teal away from the threads, the V's two strands and its point, and the
  // upper and lower threads on the pixel rows they are centred on.
  for (const auto& c :
       {Case{1, 8, Colour::teal}, Case{12, 12, Colour::teal}, Case{3, 3, Colour::light}, Case{12, 3, Colour::light},
        Case{7, 11, Colour::light}, Case{4, 5, Colour::amber}, Case{9, 8, Colour::amber}}) {
    const auto* p = pixel(c.x, c.y);
    // The channels are widened to int because a byte would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " is " << int{p[0]} << " " << int{p[1]} << " "
                                      << int{p[2]} << " " << int{p[3]});
    EXPECT_EQ(p[3], 255);
    // Ranges rather than exact values, yet no pixel can pass for two colours: light needs red and
    // blue above 190, teal needs red below 60, and amber needs red above 200 with blue below 60.
    switch (c.colour) {
      case Colour::teal:
        EXPECT_LT(p[0], 60);
        EXPECT_GT(p[1], 100);
        EXPECT_GT(p[2], 100);
        break;
      case Colour::light:
        EXPECT_GT(std::min({p[0], p[1], p[2]}), 190);
        break;
      case Colour::amber:
        EXPECT_GT(p[0], 200);
        EXPECT_GT(p[1], 140);
        EXPECT_LT(p[2], 60);
        break;
    }
  }
}

TEST(SerialiseWebAddress, GivesOnlyParsedHttpAddressesWithAHost) {
  // The expected text is the parser's, not the input's: scheme and host go to lower case, a
  // missing path becomes /, a newline is dropped, a space becomes %20 and a non-ASCII host turns
  // into its xn-- form. That host's literal is split because the c after \xBC would be read as
  // another hex digit.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://www.youtube.com/watch?v=1", "https://www.youtube.com/watch?v=1"},
      {"HTTP://Example.ORG", "http://example.org/"},
      {std::string("https://example.org/a") + '\n' + "b", "https://example.org/ab"},
      {"https://b\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/"},
      {"https://example.org/a b", "https://example.org/a%20b"},
      {"ftp://example.org/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https://", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& [address, serialised] : cases) {
    EXPECT_EQ(serialise_web_address(address), serialised) << address;
  }
}

}  // namespace
}  // namespace vidloom
