// The Win32 modules against the real system calls, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/browsing_data_folder.hpp"
#include "host/interface_languages.hpp"
#include "host/win32/app_theme.hpp"
#include "host/win32/dpi_awareness.hpp"
#include "host/win32/loop_waker.hpp"
#include "host/win32/message_box.hpp"
#include "host/win32/monitor_placement.hpp"
#include "host/win32/system_boundary.hpp"
#include "host/win32/window_icon_win32.hpp"
#include "host/win32/window_subclass.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"
#include "tests/windows/probe_files.hpp"
#include "updater/install/own_executable.hpp"
#include "updater/install/process_launcher_win32.hpp"
#include "updater/install/windows_command_line.hpp"

namespace vidloom::win32 {
namespace {

namespace fs = std::filesystem;

// --- DPI awareness -------------------------------------------------------

// Which calls a system offers and which of them it accepts.
struct DpiSystem {
  // Each has_ flag decides whether the call exists at all and its accepts_ partner what it
  // answers, so an accepts_ value means nothing while its has_ flag is false. The context call
  // takes two versions, hence two answers for one call.
  bool has_context_call;
  bool accepts_v2;
  bool accepts_v1;
  bool has_process_call;
  bool accepts_process;
  bool has_aware_call;
  bool accepts_aware;
};

// The expected calls are part of a case because the result alone can't show a needless attempt: a
// system that accepts version 2 must not be asked for anything else.
struct DpiCase {
  const char* name;
  DpiSystem system;
  DpiAwareness expected;
  std::vector<std::string> expected_calls;
};

TEST(DpiAwareness, TakesTheNewestDeclarationTheSystemAccepts) {
  const std::vector<DpiCase> cases = {
      {"Windows 10 1703 and later", {true, true, true, true, true, true, true}, DpiAwareness::PerMonitorV2, {"v2"}},
      {"version 2 refused", {true, false, true, true, true, true, true}, DpiAwareness::PerMonitor, {"v2", "v1"}},
      {"Windows 8.1", {false, false, false, true, true, true, true}, DpiAwareness::PerMonitorProcess, {"process"}},
      {"Windows Vista to 8", {false, false, false, false, false, true, true}, DpiAwareness::System, {"aware"}},
      {"every context refused",
       {true, false, false, true, true, true, true},
       DpiAwareness::PerMonitorProcess,
       {"v2", "v1", "process"}},
      {"everything refused",
       {true, false, false, true, false, true, false},
       DpiAwareness::Unchanged,
       {"v2", "v1", "process", "aware"}},
      {"no call at all", {false, false, false, false, false, false, false}, DpiAwareness::Unchanged, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    // A member left unset stands for a call the system does not have. The lambdas hold references
    // to calls and c, so offered must be used within this round of the loop.
    DpiAwarenessCalls offered;
    if (c.system.has_context_call) {
      offered.set_process_awareness_context = [&](DPI_AWARENESS_CONTEXT context) {
        // A context other than version 2 is noted as "v1", so the list shows the order of the
        // attempts as well as their number.
        const bool v2 = context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
        calls.push_back(v2 ? "v2" : "v1");
        return v2 ? c.system.accepts_v2 : c.system.accepts_v1;
      };
    }
    if (c.system.has_process_call) {
      offered.set_process_awareness = [&](int awareness) {
        calls.push_back("process");
        // A value other than 2 is refused, so a declaration that passed a different one would fall
        // through to the next call and fail the case.
        return awareness == 2 && c.system.accepts_process;
      };
    }
    if (c.system.has_aware_call) {
      offered.set_process_dpi_aware = [&] {
        calls.push_back("aware");
        return c.system.accepts_aware;
      };
    }
    EXPECT_EQ(declare_dpi_awareness(offered), c.expected) << c.name;
    EXPECT_EQ(calls, c.expected_calls) << c.name;
  }
}

// Makes the real declaration. Windows lets a process set its DPI awareness once, so another real
// declaration made earlier in this process would turn this one into a refusal and the result into
// Unchanged.
TEST(DpiAwareness, TheSystemTakesADeclaration) {
  const DpiAwareness taken = declare_dpi_awareness(system_dpi_awareness_calls());
  std::printf("DPI awareness declared: %s\n", std::string(dpi_awareness_name(taken)).c_str());
  EXPECT_NE(taken, DpiAwareness::Unchanged);
}

// --- Folders and language ------------------------------------------------

TEST(KnownFolders, TheBrowsingDataFolderLiesInLocalAppDataAndIsCreated) {
  const auto local = local_app_data_folder();
  ASSERT_TRUE(local.has_value());
  EXPECT_TRUE(local->is_absolute()) << local->string();

  // The process id in the name keeps runs that overlap on one machine out of each other's folder.
  const auto folder = resolve_browsing_data_folder("com.vidloom.test." + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(folder.has_value());
  // Equality with the parent means that the folder lies directly in the local application-data
  // folder, with no level between.
  EXPECT_EQ(folder->parent_path(), *local);

  // Parents are created too: the nested folder below stands for a profile
  // whose local application-data folder does not exist yet.
  const fs::path nested = *folder / "Zo\u00eb \u65e5\u672c" / "deeper";
  ASSERT_TRUE(vidloom::ensure_folder(nested).has_value());
  EXPECT_TRUE(fs::is_directory(nested));
  // An existing folder is used as it is.
  std::ofstream(nested / "kept") << "kept";
  ASSERT_TRUE(vidloom::ensure_folder(nested).has_value());
  EXPECT_TRUE(fs::exists(nested / "kept"));

  // A file in the way is an error, not a silent success, even with a
  // non-ASCII path in the message.
  const fs::path blocked = nested / "kept" / "child";
  const auto refused = vidloom::ensure_folder(blocked);
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
  // Removes the tree from the top folder down, which takes the nested folders and the kept file
  // with it.
  fs::remove_all(*folder);
}

TEST(KnownFolders, TheTemporaryFolderResolvesToAnExistingFolder) {
  const auto folder = temporary_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
}

TEST(UserInterfaceLanguage, IsALocaleName) {
  const auto language = user_interface_language();
  ASSERT_TRUE(language.has_value());
  std::printf("user interface language: %s\n", language->c_str());
  EXPECT_FALSE(language->empty());
  EXPECT_LE(language->size(), 31u);
  EXPECT_EQ(language->find('_'), std::string::npos) << "a locale name, not a POSIX locale";
}

// --- Text ---------------------------------------------------------------

TEST(Utf16, ConvertsValidTextBothWays) {
  // The last pair gives its length of 3 on both sides: built from the bare literal, the string
  // would stop at the null and the case would shrink to "a". It checks that the conversion goes by
  // the length of the text and not by a terminator.
  const std::vector<std::pair<std::string, std::wstring>> cases = {
      {"", L""},
      {"Vidloom", L"Vidloom"},
      {"Zo\xc3\xab", L"Zo\u00eb"},
      {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
      {"\xf0\x9f\x8e\xac", L"\U0001F3AC"},  // outside the basic plane: a surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& [utf8, utf16] : cases) {
    // The result is compared as an optional-like value, so a refused conversion fails here too,
    // even for the empty text, where an empty result and no result must stay distinct.
    EXPECT_EQ(to_utf16(utf8), utf16) << utf8;
    EXPECT_EQ(to_utf8(utf16), utf8) << utf8;
  }
}

TEST(Utf16, RefusesInvalidText) {
  // Three kinds of bad UTF-8: a byte that never occurs in it, a two-byte sequence cut off after
  // its first byte, and a surrogate (0xD800) encoded as if it were a character. The last has
  // well-formed bits and is refused for its value alone.
  for (const std::string& bad : {std::string("\xff"), std::string("a\xc3"), std::string("\xed\xa0\x80")}) {
    EXPECT_FALSE(to_utf16(bad).has_value()) << bad;
  }
  // A high surrogate with nothing after it, and a low surrogate that follows an ordinary letter
  // instead of a high one.
  for (const std::wstring& bad : {std::wstring(1, wchar_t(0xD800)), std::wstring(L"a") + wchar_t(0xDC00)}) {
    EXPECT_FALSE(to_utf8(bad).has_value());
  }
}

// The first two checks look just for the code inside the text, because the system's wording
// depends on its language. The last one wants the whole text: for a code without a system message
// the number stands alone, with no separator left hanging.
TEST(SystemErrorText, NamesTheCode) {
  EXPECT_NE(system_error_text(ERROR_FILE_NOT_FOUND).find("(error 2)"), std::string::npos);
  EXPECT_NE(hresult_text(E_NOINTERFACE).find("HRESULT 0x80004002"), std::string::npos);
  EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0001234)), "HRESULT 0xA0001234");
}

// --- Processes -----------------------------------------------------------

using win32::testing::lines_of;
using win32::testing::own_folder;
using win32::testing::read_text;

// The arguments of these cases need no quoting, so a plain join stands for
// the real rule while the launcher's own steps are tested.
std::string plain_join(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = program;
  for (const auto& argument : arguments) line += " " + argument;
  return line;
}

// Gives each test a scratch folder and a probe program that writes down what it was started with.
// The test learns what arrived by reading that file, so it sees the launch from the receiving
// side.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe has to lie in the folder own_folder() names; without it the launches in these
    // tests fail.
    m_probe = own_folder() / "argument_probe.exe";
    auto temporary = temporary_folder();
    ASSERT_TRUE(temporary.has_value());
    m_scratch = *temporary / ("vidloom-launcher-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(m_scratch);
    m_output = m_scratch / "received.txt";
    // The started probe finds the output path in the environment it inherits from this process.
    // That keeps the path out of the arguments, which are the thing under test.
    SetEnvironmentVariableW(L"VIDLOOM_PROBE_OUTPUT", m_output.c_str());
  }
  void TearDown() override {
    // A null value deletes the variable, so programs started by later tests don't inherit it.
    SetEnvironmentVariableW(L"VIDLOOM_PROBE_OUTPUT", nullptr);
    fs::remove_all(m_scratch);
  }

  // What the probe received: its own path, its command line, its arguments.
  std::vector<std::string> received() const { return lines_of(read_text(m_output)); }
  // Drops the two leading lines, so a file with path, command line and "one" gives {"one"}. With
  // fewer than two lines, begin() + 2 would pass the end, hence the empty list.
  std::vector<std::string> received_arguments() const {
    const auto lines = received();
    return lines.size() < 2 ? std::vector<std::string>{} : std::vector<std::string>(lines.begin() + 2, lines.end());
  }

  fs::path m_probe;
  fs::path m_scratch;
  fs::path m_output;
};

TEST_F(LauncherTest, RunWaitsAndReturnsTheExitStatus) {
  Win32ProcessLauncher launcher(plain_join);
  auto status = launcher.run({.program = m_probe.string(), .arguments = {"/QUERY", "/TN", "task"}});
  ASSERT_TRUE(status.has_value()) << status.error();
  // The probe's exit status is the number of its arguments, three here. Reading the file directly
  // afterwards, without polling, relies on run having waited for the end.
  EXPECT_EQ(*status, 3);
  EXPECT_EQ(received_arguments(), (std::vector<std::string>{"/QUERY", "/TN", "task"}));
}

TEST_F(LauncherTest, StartReturnsBeforeTheProgramEnds) {
  Win32ProcessLauncher launcher(plain_join);
  ASSERT_TRUE(launcher.start({.program = m_probe.string(), .arguments = {"one"}}).has_value());
  // Polls for at most 200 times 50 ms, about ten seconds. The line break on both sides matters:
  // the command line recorded before the arguments also ends in "one", but with a space in front,
  // so it can't end the wait before the argument's own line is written.
  for (int i = 0; i < 200 && read_text(m_output).find("\none\n") == std::string::npos; ++i) Sleep(50);
  EXPECT_EQ(received_arguments(), std::vector<std::string>{"one"});
}

TEST_F(LauncherTest, AMissingProgramIsAnError) {
  Win32ProcessLauncher launcher(plain_join);
  const std::string missing = (m_scratch / "no-such-program.exe").string();
  auto started = launcher.start({.program = missing, .arguments = {}});
  ASSERT_FALSE(started.has_value());
  EXPECT_FALSE(started.error().empty());
  // run is asked as well as start, since both have to report a program that can't be started, with
  // a text that is not empty.
  auto ran = launcher.run({.program = missing, .arguments = {}});
  ASSERT_FALSE(ran.has_value());
  EXPECT_FALSE(ran.error().empty());
}

// With a path such as C:\Users\John Smith\...\setup.exe, the system's own
// reading of a command line would try C:\Users\John.exe first.
TEST_F(LauncherTest, AProgramGivenByItsPathIsTheOneStartedEvenWhenItsFolderHasASpace) {
  fs::create_directories(m_scratch / "app dir");
  const fs::path program = m_scratch / "app dir" / "setup.exe";
  fs::copy_file(m_probe, program);
  // The decoy. plain_join adds no quotes, so if the command line were split at its first space,
  // "...\app" would be completed to this file and the wrong copy would run.
  fs::copy_file(m_probe, m_scratch / "app.exe");
  Win32ProcessLauncher launcher(plain_join);
  for (bool wait : {true, false}) {
    // Without this the second round could read what the first one left behind and pass before its
    // own program had written anything.
    fs::remove(m_output);
    if (wait) {
      ASSERT_TRUE(launcher.run({.program = program.string(), .arguments = {"x"}}).has_value());
    } else {
      ASSERT_TRUE(launcher.start({.program = program.string(), .arguments = {"x"}}).has_value());
      // Three lines are a complete record for one argument: the path, the command line and "x".
      for (int i = 0; i < 200 && received().size() < 3; ++i) Sleep(50);
    }
    const auto lines = received();
    ASSERT_FALSE(lines.empty());
    // Both copies behave alike, so the file name in the first recorded line is what tells them
    // apart.
    EXPECT_EQ(fs::path(lines[0]).filename(), fs::path("setup.exe")) << "started " << lines[0];
  }
}

TEST_F(LauncherTest, ABareNameIsFoundOnTheSearchPath) {
  Win32ProcessLauncher launcher(plain_join);
  // The name has no folder, so it must be looked up and not taken as a path. The shell ends with
  // the number given to exit, so a status of 7 also shows that its arguments arrived.
  auto status = launcher.run({.program = "cmd.exe", .arguments = {"/c", "exit", "7"}});
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 7);
}

TEST_F(LauncherTest, TheStartedProgramReceivesExactlyTheArguments) {
  // The one launcher test with the real quoting rule, because these arguments would not survive a
  // plain join.
  Win32ProcessLauncher launcher(join_windows_command_line);
  const std::vector<std::string> arguments = {"plain",
                                              "with space",
                                              "",
                                              "tab\there",
                                              "quote\"inside",
                                              "\"\"\"C:\\Temp Dir\\vidloom.msi\"\"\"",
                                              "C:\\trailing\\",
                                              "C:\\with space\\",
                                              "back\\\\\"slash",
                                              ", /qb+, /promptrestart;",
                                              "Zo\u00eb \u65e5\u672c"};
  auto status = launcher.run({.program = m_probe.string(), .arguments = arguments});
  ASSERT_TRUE(status.has_value()) << status.error();
  // The probe saw eleven arguments if none was split, merged or dropped. The comparison below then
  // checks their contents.
  EXPECT_EQ(*status, static_cast<int>(arguments.size()));
  EXPECT_EQ(received_arguments(), arguments) << "command line: " << received().at(1);
}

// --- Window icon ---------------------------------------------------------

// The icon's colour pixels read back as RGBA, rows from the top.
std::vector<std::uint8_t> icon_pixels(HICON icon, int size) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size;
  // A negative height asks for rows from the top down; with a positive one the rows would come
  // bottom first and the picture would be upside down.
  format.bmiHeader.biHeight = -size;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size * size * 4));
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, size, bgra.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // GetIconInfo hands out copies of both bitmaps, which belong to the caller. They are deleted
  // before the row count is checked, so a failed read does not leak them.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != size) return {};
  // The system stores blue first. Swapping the first and third byte of each four turns (10, 20,
  // 30, 255) into (30, 20, 10, 255), while green and alpha stay in place.
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

TEST(WindowIcon, KeepsEveryPixelAndItsAlpha) {
  constexpr int kSize = 16;
  std::vector<std::uint8_t> rgba(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* pixel = &rgba[static_cast<std::size_t>((y * kSize + x) * 4)];
      // The opaque block is the same when mirrored, so red and alpha alone would not reveal a
      // flipped icon. Green grows with x and blue with y, which gives each pixel its own colour;
      // the largest value, 15 * 16 = 240, still fits a byte.
      const bool inside = x >= 1 && x <= 14 && y >= 3 && y <= 12;
      pixel[0] = inside ? 230 : 0;
      pixel[1] = static_cast<std::uint8_t>(x * 16);
      pixel[2] = static_cast<std::uint8_t>(y * 16);
      // Transparent pixels keep their green and blue: the one at x 15, y 2 is (0, 240, 32, 0).
      // Multiplying colours by alpha anywhere on the way would turn it to zeros and fail the
      // comparison.
      pixel[3] = inside ? 255 : 0;
    }
  }
  auto icon = make_icon(kSize, kSize, rgba);
  ASSERT_TRUE(icon.has_value()) << icon.error();
  EXPECT_EQ(icon_pixels(icon->get(), kSize), rgba);
}

TEST(WindowIcon, RefusesPixelsThatDoNotMatchTheSize) {
  // One byte short of the 1024 that 16 by 16 pixels need.
  EXPECT_FALSE(make_icon(16, 16, std::vector<std::uint8_t>(16 * 16 * 4 - 1)).has_value());
  EXPECT_FALSE(make_icon(0, 16, {}).has_value());
  // The two negative sides multiply to the right number of bytes, so a check of the buffer's
  // length alone would accept this. The sign has to be checked by itself, as does the zero width
  // above, where an empty buffer matches as well.
  EXPECT_FALSE(make_icon(-16, -16, std::vector<std::uint8_t>(16 * 16 * 4)).has_value());
}

// --- Theme and monitor ---------------------------------------------------

constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets the real value in the current user's registry for each case and reads it back through
// read_app_theme. A missing value counts as light.
TEST(AppTheme, FollowsTheUsersAppMode) {
  const std::vector<std::pair<std::optional<DWORD>, AppTheme>> cases = {
      {0, AppTheme::Dark}, {1, AppTheme::Light}, {std::nullopt, AppTheme::Light}};
  for (const auto& [value, expected] : cases) {
    if (value) {
      ASSERT_EQ(
          RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD)),
          ERROR_SUCCESS);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    }
    EXPECT_EQ(read_app_theme(), expected) << (value ? std::to_string(*value) : "missing");
  }
  EXPECT_EQ(app_theme_name(AppTheme::Dark), "dark");
  EXPECT_EQ(app_theme_name(AppTheme::Light), "light");
}

TEST(AppTheme, OnlyTheImmersiveColourSetAnnouncesAChange) {
  // WM_SETTINGCHANGE carries the name of the changed area as a string pointer in its LPARAM.
  const auto area = [](const wchar_t* text) { return reinterpret_cast<LPARAM>(text); };
  EXPECT_TRUE(announces_theme_change(WM_SETTINGCHANGE, area(L"ImmersiveColorSet")));
  EXPECT_FALSE(announces_theme_change(WM_SETTINGCHANGE, area(L"Environment")));
  // This message may come without an area name, so the pointer must be tested before the text is
  // compared.
  EXPECT_FALSE(announces_theme_change(WM_SETTINGCHANGE, 0));
  EXPECT_FALSE(announces_theme_change(WM_THEMECHANGED, area(L"ImmersiveColorSet")));
}

TEST(MonitorPlacement, IsTheScreenAndItsScaleForAWindowOnIt) {
  // STATIC is a class the system registers itself, so no window class is needed here. The position
  // puts the window on the primary monitor, whose top left corner is the origin, which is why left
  // and top are expected to be 0.
  HWND window = CreateWindowExW(0, L"STATIC", L"placed", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Themes can only be asked for; whether the frame takes one is the system's.
  (void)apply_title_bar_theme(window, AppTheme::Dark);
  const auto placement = monitor_placement(window);
  DestroyWindow(window);
  EXPECT_EQ(placement.monitor.left, 0);
  EXPECT_EQ(placement.monitor.top, 0);
  EXPECT_EQ(placement.monitor.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(placement.monitor.bottom, GetSystemMetrics(SM_CYSCREEN));
  HDC screen = GetDC(nullptr);
  // 96 dots per inch is a scale of 1, so a screen at 144 gives 1.5.
  EXPECT_DOUBLE_EQ(placement.scale_factor, GetDeviceCaps(screen, LOGPIXELSX) / 96.0);
  ReleaseDC(nullptr, screen);
}

// --- Window subclass -----------------------------------------------------

TEST(WindowSubclass, SeesMessagesFirstAndGoesWithTheWindow) {
  HWND window = CreateWindowExW(0, L"STATIC", L"followed", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  constexpr UINT kAnswered = WM_APP + 5;
  // Counts its own end. Both handlers share one Probe, so the count becomes 1 only after the last
  // of them has let go.
  struct Probe {
    explicit Probe(int* count) : destroyed(count) {}
    ~Probe() { ++*destroyed; }
    int* destroyed;
  };
  int destroyed = 0;
  std::vector<UINT> seen;
  auto probe = std::make_shared<Probe>(&destroyed);
  const auto handler_holding = [&seen](std::shared_ptr<Probe> held) {
    return [&seen, held](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      seen.push_back(message);
      // A value is the final answer to the message; nullopt lets it go on to the window's own
      // procedure.
      if (message == kAnswered) return 42;
      return std::nullopt;
    };
  };
  ASSERT_TRUE(subclass_window(window, handler_holding(probe)));
  // The same window again: the first handler is replaced, not kept beside.
  ASSERT_TRUE(subclass_window(window, handler_holding(probe)));
  // Gives up the test's own share. From here on the handlers alone keep the Probe alive, so its
  // end tells when they are gone.
  probe.reset();
  EXPECT_EQ(destroyed, 0);

  EXPECT_EQ(SendMessageW(window, kAnswered, 0, 0), 42);
  // The new size differs from the 300 by 200 the window was created with, so WM_SIZE is sent, and
  // it arrives before the call returns. SWP_NOMOVE makes the two zeros before the size irrelevant.
  SetWindowPos(window, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_SIZE)), seen.end());
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_GT(client.right, 0) << "the window's own procedure still handles what the subclass passes on";

  DestroyWindow(window);
  // WM_NCDESTROY is the last message a window gets, so the handler must stay in place until it has
  // seen it and may be released only then.
  EXPECT_EQ(seen.back(), static_cast<UINT>(WM_NCDESTROY));
  EXPECT_EQ(destroyed, 1) << "both handlers are gone with the window";
  EXPECT_FALSE(subclass_window(window, handler_holding(nullptr))) << "a destroyed window cannot be followed";
}

// --- Loop waker ----------------------------------------------------------

TEST(LoopWaker, WakesFromEveryThreadRunOnTheMainThread) {
  const DWORD main_thread = GetCurrentThreadId();
  int woken = 0;
  bool elsewhere = false;
  // Plain variables are enough for the callback because it is meant to run on this thread alone;
  // elsewhere records it if that does not hold.
  auto waker = LoopWaker::create([&] {
    ++woken;
    elsewhere = elsewhere || GetCurrentThreadId() != main_thread;
  });
  ASSERT_TRUE(waker.has_value()) << waker.error();
  constexpr int kThreads = 4;
  constexpr int kWakesEach = 500;
  std::atomic<int> posted{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      // Counts the wakes that were accepted, from four threads at once, hence the atomic.
      for (int i = 0; i < kWakesEach; ++i) posted += (*waker)->wake() ? 1 : 0;
    });
  }
  MSG message;
  // Dispatches while the threads are still posting. An empty queue ends the loop only once all
  // 2000 wakes have been posted; until then more may be on the way. Without the second condition a
  // lost wake would keep the loop turning for ever instead of failing the count below.
  while (woken < kThreads * kWakesEach) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    } else if (posted == kThreads * kWakesEach) {
      break;
    }
  }
  // The threads use locals of this test by reference and must end before it does. Messages still
  // waiting are dispatched afterwards.
  for (auto& poster : posters) poster.join();
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(posted.load(), kThreads * kWakesEach);
  // One run for each wake: wakes that come close together are not merged into one.
  EXPECT_EQ(woken, kThreads * kWakesEach);
  EXPECT_FALSE(elsewhere);
}

TEST(LoopWaker, AGoneWakerRunsNothing) {
  int woken = 0;
  auto waker = LoopWaker::create([&] { ++woken; });
  ASSERT_TRUE(waker.has_value());
  ASSERT_TRUE((*waker)->wake());
  // Destroys the waker while its message is still undelivered. The pump that follows must then
  // find nothing that calls the callback.
  waker->reset();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(woken, 0);
}

// --- System boundary -----------------------------------------------------

// What the program's code throws where the system called it goes to the
// failure handler, and the system gets its answer for a failure.
TEST(SystemBoundary, WhatAWindowProcedureOrATimerThrowsIsToldAndKeptFromTheSystem) {
  std::vector<std::string> told;
  // The handler is set for the whole process and refers to a local of this test, so it has to be
  // taken out again before the test returns.
  set_system_boundary_failure([&](std::string_view what) { told.emplace_back(what); });
  constexpr UINT kThrowing = WM_APP + 6;
  HWND window = CreateWindowExW(0, L"STATIC", L"throwing", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(subclass_window(window, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == kThrowing) throw std::runtime_error("the subclass failed");
    return std::nullopt;
  }));
  // The exception must not come out of SendMessageW. The message is treated as one the handler did
  // not answer, and the window's own procedure gives 0 for it.
  EXPECT_EQ(SendMessageW(window, kThrowing, 0, 0), 0) << "the window's own procedure answered";
  DestroyWindow(window);

  auto waker = LoopWaker::create([] { throw std::runtime_error("the wake failed"); });
  ASSERT_TRUE(waker.has_value());
  bool timer_ran = false;
  (*waker)->run_after(std::chrono::milliseconds(1), [&] {
    timer_ran = true;
    throw std::runtime_error("the timer failed");
  });
  ASSERT_TRUE((*waker)->wake());
  MSG message;
  // Gives the timer five seconds, so one that never runs fails the comparison at the end instead
  // of hanging the test.
  const ULONGLONG deadline = GetTickCount64() + 5000;
  while (!timer_ran && GetTickCount64() < deadline) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  set_system_boundary_failure(nullptr);
  // The exact list checks the order and that each failure is told once. The subclass comes first
  // because SendMessageW runs it at once, while the other two wait for the message loop.
  EXPECT_EQ(told, (std::vector<std::string>{"the subclass failed", "the wake failed", "the timer failed"}));
}

// --- Message box ---------------------------------------------------------

TEST(YesNoQuestion, TextThatIsNotUtf8ShowsNoBox) {
  // The title is valid, so the refusal must come from the text. It has to come before a box opens,
  // since a box would wait for an answer nobody gives.
  const auto answer = ask_yes_no(nullptr, "Ready to Restart", "\xff");
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().find("UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace vidloom::win32
