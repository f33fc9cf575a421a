// Needs kernel32 (LoadLibraryExW, GetProcAddress), user32 (the message pump)
// and the WebView2 SDK headers; WebView2Loader.dll is found at run time.
#include "host/win32/webview2_loader.hpp"

#include <memory>

#include "host/win32/com_handler.hpp"
#include "host/win32/message_pump.hpp"
#include "platform/system_error_text.hpp"

namespace vidloom::win32 {
namespace {

// Keeps the code beside its text, so a caller can still test the number.
EngineFailure failure(HRESULT code, const std::string& what) {
  return {code, what + ": " + hresult_text(code)};
}

}  // namespace

std::expected<WebView2Loader, EngineFailure> WebView2Loader::load() {
  ModuleHandle module(LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  // The Win32 error is wrapped as an HRESULT, so both kinds of failure share one type: a missing
  // DLL, error 126, becomes 0x8007007E.
  if (!module) return std::unexpected(failure(HRESULT_FROM_WIN32(GetLastError()), "cannot load WebView2Loader.dll"));
  auto create = find_export<CreateEnvironment>(module.get(), "CreateCoreWebView2EnvironmentWithOptions");
  if (create == nullptr) {
    return std::unexpected(failure(HRESULT_FROM_WIN32(GetLastError()),
                                   "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"));
  }
  // The function's address is valid only while the DLL stays loaded, so the handle moves into the
  // loader with it.
  return WebView2Loader(std::move(module), create);
}

std::expected<ComPtr<ICoreWebView2Environment>, EngineFailure> create_engine_environment(
    const WebView2Loader& loader, const std::optional<std::filesystem::path>& user_data_folder,
    ICoreWebView2EnvironmentOptions* options) {
  // The engine may complete after a quit ended the wait, so the handler owns what it fills in.
  struct Completion {
    // Separate from `result`, because a failed completion must end the wait too.
    bool arrived = false;
    HRESULT result = E_FAIL;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto completion = std::make_shared<Completion>();
  auto handler = make_com_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [completion](HRESULT result, ICoreWebView2Environment* created) {
        completion->arrived = true;
        completion->result = result;
        completion->environment = ComPtr<ICoreWebView2Environment>::share(created);
        // A failed creation is still a handled callback; the waiting function reports the failure
        // from `result`.
        return S_OK;
      });
  // Named so that the characters outlive the call below. Without a folder the call gets null, not
  // this empty string.
  const std::wstring folder = user_data_folder ? user_data_folder->wstring() : std::wstring();
  const HRESULT started =
      loader.create_environment()(nullptr, user_data_folder ? folder.c_str() : nullptr, options, handler.get());
  // Must come before the wait: when the start itself fails, no completion can be counted on to end
  // it.
  if (FAILED(started)) return std::unexpected(failure(started, "cannot create the WebView2 environment"));
  // The completion is delivered through this thread's message queue, so blocking here instead of
  // pumping would keep it from arriving.
  if (!pump_messages_until([&] { return completion->arrived; })) {
    return std::unexpected(
        EngineFailure{E_ABORT, "the WebView2 environment was still being created when the program was asked to quit"});
  }
  if (FAILED(completion->result)) {
    return std::unexpected(failure(completion->result, "cannot create the WebView2 environment"));
  }
  // Success with a null pointer becomes a failure, so a caller that gets a value can use it
  // without a null check.
  if (!completion->environment) return std::unexpected(failure(E_POINTER, "the WebView2 environment came back empty"));
  return completion->environment;
}

}  // namespace vidloom::win32
