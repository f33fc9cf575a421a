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

#include <atomic>
#include <functional>
#include <utility>

#include "host/win32/com_ptr.hpp"

namespace vidloom::win32 {

template <typename Interface, const IID& kInterfaceId, typename Invoke = decltype(&Interface::Invoke)>
class ComHandler;

template <typename Interface, const IID& kInterfaceId, typename... Arguments>
class ComHandler<Interface, kInterfaceId, HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> final
    : public Interface {
 public:
  using Function = std::function<HRESULT(Arguments...)>;

  explicit ComHandler(Function function) : m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kInterfaceId)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  // No exception leaves through the engine: a throwing function reports a failure.
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
    try {
      return m_function(arguments...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~ComHandler() = default;

  Function m_function;
  std::atomic<ULONG> m_references{1};
};

template <typename Interface, const IID& kInterfaceId, typename Function>
[[nodiscard]] ComPtr<Interface> make_com_handler(Function&& function) {
  return ComPtr<Interface>::adopt(new ComHandler<Interface, kInterfaceId>(std::forward<Function>(function)));
}

}  // namespace vidloom::win32
