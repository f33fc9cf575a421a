// The engine's loader, WebView2Loader.dll, loaded at run time from the
// program's folder, and the creation of an engine environment through it.
// Without the DLL, or without an installed WebView2 runtime, creation fails
// with the loader's HRESULT; start-up then ends on its fatal path.
//
//   auto loader = WebView2Loader::load();
//   auto environment = loader ? create_engine_environment(*loader, folder, options.get())
//                             : std::unexpected(loader.error());
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "host/win32/com_ptr.hpp"
#include "host/win32/module_handle.hpp"
#include "host/win32/webview2.hpp"

namespace vidloom::win32 {

// What the loader or the engine reported, with its failure code.
struct EngineFailure {
  HRESULT code;
  std::string description;
};

class WebView2Loader {
 public:
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                     ICoreWebView2EnvironmentOptions* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

  // Looks in the program's folder and the system folder, never in the
  // current folder.
  [[nodiscard]] static std::expected<WebView2Loader, EngineFailure> load();

  CreateEnvironment create_environment() const { return m_create; }

 private:
  WebView2Loader(ModuleHandle module, CreateEnvironment create) : m_module(std::move(module)), m_create(create) {}

  ModuleHandle m_module;
  CreateEnvironment m_create;
};

// Creates the environment with the installed runtime, the user data folder
// (none: the engine's default) and the options, and waits for the completion
// by pumping this thread's messages; a quit message ends the wait with a
// failure. The thread must have entered a single-threaded COM apartment.
[[nodiscard]] std::expected<ComPtr<ICoreWebView2Environment>, EngineFailure> create_engine_environment(
    const WebView2Loader& loader, const std::optional<std::filesystem::path>& user_data_folder,
    ICoreWebView2EnvironmentOptions* options);

}  // namespace vidloom::win32
