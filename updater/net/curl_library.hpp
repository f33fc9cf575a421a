// libcurl, loaded when the first request is made instead of when the program
// starts: its TLS stack and the libraries it pulls in cost every start time
// and memory for a check that runs in the background. Only what the HTTP
// client calls is looked up; the types and constants come from the header.
//
//   auto curl = load_curl_library();
//   if (!curl) return std::unexpected(curl.error());
//   CURL* easy = (*curl)->easy_init();
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace vidloom {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Loads the library and initialises it, once for the whole process; later
// calls give the same table, or the same error. Any thread.
[[nodiscard]] std::expected<const CurlLibrary*, std::string> load_curl_library();

}  // namespace vidloom
