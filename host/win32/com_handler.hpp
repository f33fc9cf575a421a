// A COM object for any of the engine's one-method callback interfaces
// (completion handlers and event handlers: IUnknown plus Invoke), backed by a
// function. Plain reference counting; the object deletes itself with its last
// reference.
//
//   auto handler = make_com_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
//                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
//       [&](HRESULT result, ICoreWebView2Environment* environment) { ...; return S_OK; });
//   create_environment(..., handler.get());
#pragma once

#include <unknwn.h>

#include <functional>
#include <utility>

#include "host/win32/com_object.hpp"
#include "host/win32/com_ptr.hpp"
#include "host/win32/system_boundary.hpp"

namespace vidloom::win32 {

template <typename Interface, const IID& kInterfaceId, typename Invoke = decltype(&Interface::Invoke)>
class ComHandler;

template <typename Interface, const IID& kInterfaceId, typename... Arguments>
class ComHandler<Interface, kInterfaceId, HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> final
    : public ComObject<Interface, kInterfaceId> {
 public:
  using Function = std::function<HRESULT(Arguments...)>;

  explicit ComHandler(Function function) : m_function(std::move(function)) {}

  // No exception leaves through the engine: a throwing function fails the call.
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
    return at_system_boundary(HRESULT{E_FAIL}, [&] { return m_function(arguments...); });
  }

 private:
  ~ComHandler() override = default;

  Function m_function;
};

template <typename Interface, const IID& kInterfaceId, typename Function>
[[nodiscard]] ComPtr<Interface> make_com_handler(Function&& function) {
  return ComPtr<Interface>::adopt(new ComHandler<Interface, kInterfaceId>(std::forward<Function>(function)));
}

}  // namespace vidloom::win32
