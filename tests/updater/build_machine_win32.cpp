// Under Wine the build machine's programs are asked for through the runner
// that started the tests (tests/windows/build_machine_runner.py): its address,
// key and shared folder come in VIDLOOM_BUILD_MACHINE_RUNNER as
// "<port> <key> <folder>", the folder being reached through Wine's drive Z:,
// which stands for the build machine's root.
#include <winsock2.h>
// After winsock2.h:
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/updater/build_machine.hpp"

namespace vidloom::testing {
namespace {

// The build machine's /tmp/a is Z:/tmp/a here: make_shared_temporary_folder puts this prefix on
// and build_machine_path takes it off.
constexpr std::string_view kRootDrive = "Z:";

struct Runner {
  unsigned short port = 0;
  std::string key;
  std::string folder;  // the build machine's path
};

Runner runner() {
  const char* text = std::getenv("VIDLOOM_BUILD_MACHINE_RUNNER");
  if (text == nullptr) {
    throw std::runtime_error(
        "VIDLOOM_BUILD_MACHINE_RUNNER is not set: run the tests through tests/windows/build_machine_runner.py");
  }
  std::istringstream in(text);
  Runner found;
  in >> found.port >> found.key;
  // Takes the rest of the line, so the folder may contain spaces; std::ws first drops the blank
  // after the key.
  std::getline(in >> std::ws, found.folder);
  if (!in && !in.eof()) throw std::runtime_error("VIDLOOM_BUILD_MACHINE_RUNNER is not \"<port> <key> <folder>\"");
  return found;
}

// Ties Winsock's start and cleanup to one connection. Copying is deleted because two owners would
// close the same handle twice.
class Socket {
 public:
  Socket() {
    WSADATA data;
    // A throw here skips the destructor, so WSACleanup is not called for a start that failed.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    // A failed call is not reported here; run_on_build_machine checks for INVALID_SOCKET before it
    // connects.
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    WSACleanup();
  }
  [[nodiscard]] SOCKET get() const { return m_socket; }

 private:
  SOCKET m_socket = INVALID_SOCKET;
};

std::string random_suffix() {
  std::random_device device;
  // Both bounds are included: 0 to 35 are the indexes of the 36 characters below.
  std::uniform_int_distribution<int> digit(0, 35);
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(device)];
  return suffix;
}

}  // namespace

std::filesystem::path make_shared_temporary_folder(std::string_view prefix) {
  // The folder must begin with a slash, since Z:tmp would mean a path relative to the drive's
  // current directory.
  const std::filesystem::path base = std::string(kRootDrive) + runner().folder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto folder = base / (std::string(prefix) + "-" + random_suffix());
    // False means the name is already taken, so another suffix is tried; other errors leave as
    // filesystem_error.
    if (std::filesystem::create_directory(folder)) return folder;
  }
  throw std::runtime_error("no new folder could be made in " + base.string());
}

std::string build_machine_path(const std::filesystem::path& path) {
  // Forward slashes first, then the drive goes: Z:\tmp\a becomes Z:/tmp/a and is returned as
  // /tmp/a.
  std::string text = path.generic_string();
  if (text.size() < kRootDrive.size() || _strnicmp(text.c_str(), kRootDrive.data(), kRootDrive.size()) != 0) {
    throw std::runtime_error(text + " is not on drive " + std::string(kRootDrive));
  }
  return text.substr(kRootDrive.size());
}

bool run_on_build_machine(const std::vector<std::string>& argv) {
  const Runner found = runner();
  Socket connection;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(found.port);
  if (connection.get() == INVALID_SOCKET ||
      connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("the build machine's runner does not answer on port " + std::to_string(found.port));
  }
  // Two lines, the key and the arguments as a JSON array. JSON escapes a line feed inside an
  // argument, so it cannot end the second line early.
  const std::string request = found.key + "\n" + nlohmann::json(argv).dump() + "\n";
  // send may take only part of the request, so the loop goes on from the first unsent byte.
  for (std::size_t sent = 0; sent < request.size();) {
    const int count = send(connection.get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  // The answer is the exit status, then the runner closes the connection.
  std::string answer;
  char buffer[64];
  for (int count; (count = recv(connection.get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, count);
  // The whole answer must match, so a connection that ends without an answer counts as failure.
  return answer == "0\n";
}

}  // namespace vidloom::testing
