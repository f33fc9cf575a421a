// Downloads one package with the program's own download step and reports
// its size, for the download benchmark (`run-download` beside this file).
//
//   download_bench http://127.0.0.1:8000/package.bin
#include <cstdio>
#include <memory>

#include "updater/net/http_client.hpp"
#include "updater/net/update_download.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: download_bench URL\n", stderr);
    return 2;
  }
  auto url = vidloom::Url::parse(argv[1]);
  if (!url) {
    std::fprintf(stderr, "download_bench: %s\n", url.error().c_str());
    return 2;
  }
  vidloom::PendingUpdate update;
  update.download_url = *url;
  // The system's client: libcurl on Linux, WinHTTP in the Windows build.
  const auto http = vidloom::system_http_client("vidloom/bench");
  auto package = vidloom::download_update(update, *http);
  if (!package) {
    std::fprintf(stderr, "download_bench: %s\n", package.error().message().c_str());
    return 1;
  }
  std::printf("%zu\n", package->size());
  return 0;
}
