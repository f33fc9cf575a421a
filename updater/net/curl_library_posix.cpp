// POSIX: dlopen of the library's run-time name.
#include <dlfcn.h>

#include <mutex>

#include "updater/net/curl_library.hpp"

namespace vidloom {
namespace {

// This is the library's run-time name with its ABI number; the plain `libcurl.so` is usually a
// link that only development packages install.
constexpr const char* kLibraryName = "libcurl.so.4";

// `Function` is deduced from the pointer passed in, so each address is cast to the type its
// destination declares. Nothing checks that type against the library. `error` is written only on
// failure.
template <typename Function>
bool look_up(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) error = std::string("libcurl has no `") + name + "`";
  return function != nullptr;
}

std::expected<const CurlLibrary*, std::string> load() {
  // The library stays loaded for the rest of the run: libcurl and its TLS
  // stack do not support being unloaded.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  // `dlerror` clears its message when called, so the result is kept: a second call in the
  // expression below would return null.
  if (library == nullptr) {
    const char* reason = dlerror();
    return std::unexpected(std::string("cannot load ") + kLibraryName + ": " + (reason ? reason : "unknown error"));
  }
  // Static storage keeps the returned pointer valid for the rest of the run. A table left partly
  // filled by a failed lookup is not handed out.
  static CurlLibrary curl{};
  std::string error;
  // `&&` stops at the first missing function, so `error` names that one and the later pointers
  // stay null.
  const bool found = look_up(library, "curl_easy_init", curl.easy_init, error) &&
                     look_up(library, "curl_easy_cleanup", curl.easy_cleanup, error) &&
                     look_up(library, "curl_easy_setopt", curl.easy_setopt, error) &&
                     look_up(library, "curl_easy_pause", curl.easy_pause, error) &&
                     look_up(library, "curl_easy_strerror", curl.easy_strerror, error) &&
                     look_up(library, "curl_multi_init", curl.multi_init, error) &&
                     look_up(library, "curl_multi_cleanup", curl.multi_cleanup, error) &&
                     look_up(library, "curl_multi_add_handle", curl.multi_add_handle, error) &&
                     look_up(library, "curl_multi_remove_handle", curl.multi_remove_handle, error) &&
                     look_up(library, "curl_multi_perform", curl.multi_perform, error) &&
                     look_up(library, "curl_multi_info_read", curl.multi_info_read, error) &&
                     look_up(library, "curl_multi_poll", curl.multi_poll, error) &&
                     look_up(library, "curl_multi_strerror", curl.multi_strerror, error) &&
                     look_up(library, "curl_slist_append", curl.slist_append, error) &&
                     look_up(library, "curl_slist_free_all", curl.slist_free_all, error);
  if (!found) return std::unexpected(error);
  // Needed only here, so it stays out of the table. `decltype` does not evaluate its operand, so
  // naming the function creates no link-time dependency on libcurl.
  decltype(&::curl_global_init) global_init = nullptr;
  if (!look_up(library, "curl_global_init", global_init, error)) return std::unexpected(error);
  // Runs before a caller can get the table, so no handle is created earlier. `easy_strerror` is
  // already resolved and can word the failure.
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(std::string("libcurl could not start: ") + curl.easy_strerror(code));
  }
  return &curl;
}

}  // namespace

// Threads that arrive during the first call wait in `call_once` and then see its result. A failure
// is kept too: later calls return the same error without another attempt.
std::expected<const CurlLibrary*, std::string> load_curl_library() {
  static std::once_flag once;
  static std::expected<const CurlLibrary*, std::string> loaded = std::unexpected(std::string());
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace vidloom
