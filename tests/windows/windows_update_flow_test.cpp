// The whole update flow on Windows, under Wine: the check against a loopback
// release server through WinHTTP, the offer answered Yes, the download, the
// minisign check of packages signed at build time by the minisign command,
// the extraction and the installer started as a real program with its exact
// arguments. Only ending the process is recorded instead of done.
// Winsock before windows.h, which the other headers include.
#include "tests/windows/winsock_loopback_server.hpp"
// After the server:
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf16.hpp"
#include "tests/windows/probe_files.hpp"
#include "updater/flow/update_flow.hpp"
#include "updater/install/path_text.hpp"
#include "updater/install/update_install_defaults.hpp"
#include "updater/install/update_installation.hpp"
#include "updater/net/http_client.hpp"
#include "updater/signature/update_verify.hpp"

namespace vidloom {
namespace {

namespace fs = std::filesystem;
using win32::testing::lines_of;
using win32::testing::own_folder;
using win32::testing::read_text;
using win32::testing::Replies;
using win32::testing::utf8_path;
using win32::testing::wait_for_lines;
using win32::testing::WinsockLoopbackServer;

constexpr std::string_view kOfferTitle = "A new version of Vidloom is available! ";
constexpr std::string_view kNotes = "Fixes \"quoted\" things\nand more";

fs::path fixtures() {
  return own_folder() / "update-fixtures";
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::string reply(const std::string& body, const std::string& type) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string json_text(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

// The real launcher, except that ending the process is only recorded.
class ExitRecordingLauncher final : public ProcessLauncher {
 public:
  [[nodiscard]] std::expected<void, std::string> start(const ProcessInvocation& invocation) override {
    started.push_back(invocation.program);
    if (without_powershell && invocation.program.ends_with("\\powershell.exe")) {
      return std::unexpected("The system cannot find the file specified.");
    }
    return system_process_launcher().start(invocation);
  }
  [[nodiscard]] std::expected<int, std::string> run(const ProcessInvocation& invocation) override {
    started.push_back(invocation.program);
    return system_process_launcher().run(invocation);
  }
  void exit_now(int status) override { exits.push_back(status); }
  std::vector<std::string> started;
  std::vector<int> exits;
  // As on a system without PowerShell: the installation starts the Windows
  // Installer itself.
  bool without_powershell = false;
};

// How the package server answers for the offered package.
enum class Served : std::uint8_t { as_signed, one_byte_changed, not_found };

struct Question {
  std::string title;
  std::string message;
};

// A release 1.3.0 on a loopback server whose package is a test's choice; a
// temporary folder and a system folder of their own, with paths that hold
// spaces and a letter outside ASCII, the system folder holding a stand-in
// for PowerShell.
class WindowsUpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    scratch = fs::temp_directory_path() / utf8_path("vidloom flow \xC3\xA9 " + std::to_string(random()));
    temporary = scratch / "Temp dir";
    system_root = scratch / "Sys Root";
    fs::create_directories(temporary);
    const fs::path powershell = system_root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
    fs::create_directories(powershell.parent_path());
    fs::copy_file(own_folder() / "argument_probe.exe", powershell);
    SetEnvironmentVariableW(L"VIDLOOM_PROBE_OUTPUT", probe_output().c_str());
  }
  void TearDown() override {
    if (keep_scratch) return;
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  fs::path probe_output() const { return scratch / "probe.txt"; }

  // Offers the package `package` (a file of the fixtures) with the signature
  // file `signature`, serves it as `served` says, and runs one flow.
  void offer(const std::string& package, const std::string& signature, Served served = Served::as_signed) {
    std::string bytes = read_text(fixtures() / package);
    ASSERT_FALSE(bytes.empty()) << "no fixture " << package;
    if (served == Served::one_byte_changed) bytes[bytes.size() / 2] ^= 0x01;
    m_package_path = "/packages/" + package;
    Replies replies;
    if (served != Served::not_found) replies[m_package_path] = reply(bytes, "application/zip");
    m_server = std::make_unique<WinsockLoopbackServer>(std::move(replies));
    const std::string document = "{\"version\": \"v1.3.0\", \"notes\": " + json_text(kNotes) +
                                 ", \"pub_date\": \"2026-12-01T12:00:00Z\", \"platforms\": {\"windows-x86_64\": "
                                 "{\"url\": \"" +
                                 m_server->url(m_package_path) + "\", \"signature\": \"" +
                                 base64(read_text(fixtures() / signature)) + "\"}}}";
    // The release document needs the package's address, so it is a second server.
    m_release = std::make_unique<WinsockLoopbackServer>(
        Replies{{"/update/windows/x86_64/1.2.2", reply(document, "application/json")}});
    run_flow();
  }

  // Serves a release that scripts/release wrote into `folder` for
  // `base_address`, from a loopback server of its own, and runs one flow
  // with the endpoint that release was built for. The document is served as
  // written, with the loopback server's address in place of `base_address`.
  void offer_release(const fs::path& folder, const std::string& base_address) {
    Replies replies;
    std::string document = read_text(folder / "latest.json");
    ASSERT_FALSE(document.empty()) << "no release document in " << path_text(folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".zip") {
        replies["/releases/" + entry.path().filename().string()] = reply(read_text(entry.path()), "application/zip");
      }
    }
    m_server = std::make_unique<WinsockLoopbackServer>(std::move(replies));
    const std::string served_from = m_server->url("/releases/");
    for (std::size_t at = document.find(base_address); at != std::string::npos;
         at = document.find(base_address, at + served_from.size())) {
      document.replace(at, base_address.size(), served_from);
    }
    m_release = std::make_unique<WinsockLoopbackServer>(
        Replies{{"/releases/latest.json?current_version=1.2.2", reply(document, "application/json")}});
    m_endpoint_path = "/releases/latest.json?current_version={{current_version}}";
    run_flow();
  }

  void run_flow() {
    UpdaterSettings settings;
    settings.endpoints.push_back(*Url::parse(m_release->url(m_endpoint_path)));
    settings.public_key = read_text(fixtures() / "public-key.txt");
    UpdateFlowHost host{
        .spawn_task = [](std::function<void()> task) { task(); },
        .emit_to_all = [this](std::string_view event,
                              std::string payload) { events.push_back(std::string(event) + " " + payload); },
        .listen_global = [](std::string_view, std::function<void()>) {},
        .ask_yes_no =
            [this](std::string title, std::string message) {
              questions.push_back({std::move(title), std::move(message)});
              return answer;
            },
    };
    auto installation = make_update_installation([this] {
      auto system = system_install_environment();
      return InstallEnvironment{
          .temporary_folder = temporary,
          .executable = std::move(system.executable),
          .arguments = std::move(system.arguments),
          .system_root = path_text(system_root),
          .rules = system.rules,
          .privilege = system.privilege,
          .package_tools = {},
          .launcher = launcher,
          .diagnostics = diagnostics,
          .create_work_folder = std::move(system.create_work_folder),
          .extract_update = std::move(system.extract_update),
          .give_up_instance = {},
      };
    });
    start_update_checks(settings, "Vidloom", *Version::parse("1.2.2"), std::move(host),
                        system_http_client(user_agent_for("Vidloom", *Version::parse("1.2.2"))),
                        UpdateSteps{.download = {},
                                    .verify = verify_update,
                                    .install = std::move(installation.install),
                                    .restart = [this] { ++restarts; }});
  }

  // The one work folder the installation made in the temporary folder.
  fs::path work_folder() const {
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(temporary)) made.push_back(entry.path());
    EXPECT_EQ(made.size(), 1u);
    return made.empty() ? fs::path() : made.front();
  }

  bool package_requested() const {
    for (const auto& head : m_server->requests()) {
      if (head.starts_with("GET " + m_package_path + " ")) return true;
    }
    return false;
  }

  fs::path scratch;
  fs::path temporary;
  fs::path system_root;
  // For an installer that goes on reading the package after the test.
  bool keep_scratch = false;
  bool answer = true;
  std::vector<Question> questions;
  std::vector<std::string> events;
  int restarts = 0;
  ExitRecordingLauncher launcher;
  std::ostringstream diagnostics;

 private:
  std::string m_package_path;
  std::string m_endpoint_path = "/update/{{target}}/{{arch}}/{{current_version}}";
  std::unique_ptr<WinsockLoopbackServer> m_server;
  std::unique_ptr<WinsockLoopbackServer> m_release;
};

TEST_F(WindowsUpdateFlow, yes_to_a_signed_installer_package_hands_it_to_powershell_and_ends_the_process) {
  offer("msi.zip", "msi.zip.minisig");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, kOfferTitle);
  EXPECT_EQ(questions[0].message,
            "Vidloom 1.3.0 is now available -- you have 1.2.2.\n\nWould you like to install it now?\n\n"
            "Release Notes:\n" +
                std::string(kNotes));
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  EXPECT_EQ(restarts, 0);

  const fs::path package = work_folder() / "setup.msi";
  EXPECT_TRUE(work_folder().filename().string().starts_with(".tmp"));
  EXPECT_EQ(work_folder().filename().string().size(), 10u);
  EXPECT_TRUE(fs::exists(work_folder() / "readme.txt"));
  const auto lines = wait_for_lines(probe_output());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(utf8_path(lines[0]), system_root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
  const std::string executable = path_text(own_folder() / "windows_update_flow_test.exe");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"-NoProfile", "-windowstyle", "hidden", "Start-Process", "-Wait", "-FilePath",
                                      "$env:SYSTEMROOT\\System32\\msiexec.exe", "-ArgumentList", "/i,",
                                      "'\"" + path_text(package) + "\"'", ", /qb+, /promptrestart;", "Start-Process",
                                      "'" + executable + "'"}));
}

TEST_F(WindowsUpdateFlow, yes_to_an_installer_program_in_a_legacy_signed_bzip2_package_starts_it_without_arguments) {
  offer("exe.zip", "exe.zip.minisig");
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  const fs::path installer = work_folder() / "setup.exe";
  EXPECT_EQ(read_text(installer), read_text(own_folder() / "argument_probe.exe"));
  const auto lines = wait_for_lines(probe_output());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(utf8_path(lines[0]), installer);
  EXPECT_EQ(lines.size(), 2u) << "arguments were passed";
}

struct RefusedCase {
  const char* name;
  const char* signature;
  Served served;
  const char* error;
};

TEST_F(WindowsUpdateFlow, a_package_that_fails_its_download_or_signature_check_starts_nothing_and_writes_nothing) {
  const std::vector<RefusedCase> cases = {
      {"one byte changed", "msi.zip.minisig", Served::one_byte_changed, "Verify signature error: Invalid signature"},
      {"signed with another key", "msi.zip.other-key.minisig", Served::as_signed,
       "Verify signature error: Unexpected key identifier"},
      {"not found", "msi.zip.minisig", Served::not_found,
       "Network error: Download request failed with status: 404 Not Found"},
  };
  for (const auto& c : cases) {
    questions.clear();
    events.clear();
    offer("msi.zip", c.signature, c.served);
    EXPECT_TRUE(package_requested()) << c.name;
    EXPECT_EQ(questions.size(), 1u) << c.name;
    EXPECT_EQ(events, std::vector<std::string>{"vidloom://update-status {\"status\":\"ERROR\",\"error\":\"" +
                                               std::string(c.error) + "\"}"})
        << c.name;
    EXPECT_EQ(launcher.started, std::vector<std::string>{}) << c.name;
    EXPECT_EQ(launcher.exits, std::vector<int>{}) << c.name;
    EXPECT_TRUE(fs::is_empty(temporary)) << c.name;
    EXPECT_FALSE(fs::exists(probe_output())) << c.name;
  }
}

TEST_F(WindowsUpdateFlow, no_to_the_offer_downloads_nothing_and_sends_nothing) {
  answer = false;
  offer("msi.zip", "msi.zip.minisig");
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_FALSE(package_requested());
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_EQ(launcher.started, std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(temporary));
}

// The whole chain with the real Windows Installer: a release made by
// scripts/release and signed with the tests' key, offered to 1.2.2, installed
// by the system's msiexec (as where PowerShell cannot be started). Run by
// tests/windows/test_msi_install.py, which makes the release, installs 1.2.2
// first and then waits for 1.3.0 to be the one product installed; skipped
// without VIDLOOM_RELEASE_FOLDER.
TEST_F(WindowsUpdateFlow, a_release_made_by_the_release_script_goes_to_the_windows_installer) {
  const wchar_t* release = _wgetenv(L"VIDLOOM_RELEASE_FOLDER");
  const char* base_address = std::getenv("VIDLOOM_RELEASE_BASE_ADDRESS");
  const wchar_t* real_system_root = _wgetenv(L"SYSTEMROOT");
  if (release == nullptr || base_address == nullptr) GTEST_SKIP() << "run by tests/windows/test_msi_install.py";
  ASSERT_NE(real_system_root, nullptr);
  system_root = real_system_root;
  launcher.without_powershell = true;
  keep_scratch = true;
  offer_release(release, base_address);

  ASSERT_EQ(questions.size(), 1u) << (events.empty() ? diagnostics.str() : events.front());
  EXPECT_EQ(questions[0].message.substr(0, 48), "Vidloom 1.3.0 is now available -- you have 1.2.2");
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  EXPECT_EQ(launcher.started, (std::vector<std::string>{
                                  path_text(system_root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe"),
                                  path_text(system_root / "System32" / "msiexec.exe")}));
  EXPECT_TRUE(fs::exists(work_folder() / "vidloom_1.3.0_x64.msi"));
}

}  // namespace
}  // namespace vidloom
