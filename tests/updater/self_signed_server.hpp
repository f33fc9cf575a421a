// A throwaway self-signed certificate for 127.0.0.1 and a TLS server using it
// (tls_server.py): it answers every path with a release document, and paths
// under /redirect with a 302 to `redirect_to` when one is given.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/updater/child_process.hpp"

namespace vidloom::testing {

class SelfSignedServer {
 public:
  explicit SelfSignedServer(std::string redirect_to = {}) {
    char pattern[] = "/tmp/vidloom-tls-XXXXXX";
    m_folder = ::mkdtemp(pattern);
    m_cert = (m_folder / "cert.pem").string();
    const auto key = (m_folder / "key.pem").string();
    m_made = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", m_cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1"});
    if (!m_made) return;
    std::vector<std::string> argv{"python3", VIDLOOM_TLS_SERVER_SCRIPT, m_cert, key};
    if (!redirect_to.empty()) argv.push_back(redirect_to);
    m_server.emplace(std::move(argv));
    if (auto line = m_server->read_line(std::chrono::seconds(20))) m_port = std::stoi(*line);
  }
  ~SelfSignedServer() {
    m_server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  SelfSignedServer(const SelfSignedServer&) = delete;
  SelfSignedServer& operator=(const SelfSignedServer&) = delete;

  [[nodiscard]] bool ready() const { return m_made && m_port != 0; }
  [[nodiscard]] std::string url(std::string_view path = "/latest.json") const {
    return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  }
  // The certificate, for a client that is to trust this server.
  [[nodiscard]] const std::string& certificate() const { return m_cert; }
  [[nodiscard]] std::optional<std::string> next_line() { return m_server->read_line(std::chrono::seconds(20)); }

 private:
  std::filesystem::path m_folder;
  std::string m_cert;
  bool m_made = false;
  std::optional<ChildProcess> m_server;
  int m_port = 0;
};

}  // namespace vidloom::testing
