// Fetches one address with the WinHTTP client and prints the outcome:
//   http_get_probe.exe <url>
// "status <code>" and the body on success (exit 0); "failed <kind>: <message>"
// otherwise (exit 1).
#include <cstdio>
#include <string>

#include "platform/utf16.hpp"
#include "updater/net/http_client_win32.hpp"

int wmain(int count, wchar_t** arguments) {
  if (count != 2) return 2;
  const auto text = vidloom::win32::to_utf8(arguments[1]);
  if (!text) return 2;
  const auto url = vidloom::Url::parse(*text);
  if (!url) {
    std::printf("failed address: %s\n", url.error().c_str());
    return 1;
  }
  vidloom::win32::WinHttpClient http("vidloom/1.2.2");
  auto response = http.get(*url, {});
  if (!response) {
    const char* kinds[] = {"invalid_address", "invalid_header", "client_unavailable", "no_response"};
    std::printf("failed %s: %s\n", kinds[static_cast<int>(response.error().kind)], response.error().message.c_str());
    return 1;
  }
  const auto body = vidloom::read_whole_body(**response);
  std::printf("status %d\n%s\n", (*response)->status(), body.value_or("<body failed: " + body.error() + ">").c_str());
  return 0;
}
