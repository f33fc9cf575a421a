// An owning pointer to a COM object: releases its reference when it goes,
// and hands out its slot for the out-parameters of COM calls.
//
//   ComPtr<ICoreWebView2Settings> settings;
//   webview->get_Settings(settings.put());
#pragma once

#include <unknwn.h>

#include <utility>

namespace vidloom::win32 {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  static ComPtr adopt(Interface* object) {
    ComPtr owner;
    owner.m_object = object;
    return owner;
  }
  // Adds a reference of its own.
  static ComPtr share(Interface* object) {
    if (object != nullptr) object->AddRef();
    return adopt(object);
  }

  ComPtr(const ComPtr& other) : m_object(other.m_object) {
    if (m_object != nullptr) m_object->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(m_object, nullptr)) object->Release();
  }
  // Releases what it holds and gives the slot for a call to fill.
  Interface** put() {
    reset();
    return &m_object;
  }
  Interface* get() const { return m_object; }
  Interface* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  Interface* m_object = nullptr;
};

}  // namespace vidloom::win32
