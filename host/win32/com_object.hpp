// The IUnknown part of the program's own COM objects: one interface, a
// reference count that starts at one for the creator, and deletion when the
// last reference goes. Needs: ole32 (the interface identifiers).
//
//   class Target final : public ComObject<IDropTarget, IID_IDropTarget> { ... };
//   ComPtr<IDropTarget> target(new Target(...));  // takes the first reference
#pragma once

#include <unknwn.h>

#include <atomic>

namespace vidloom::win32 {

template <typename Interface, const IID& kInterfaceId>
class ComObject : public Interface {
 public:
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

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> m_references{1};
};

}  // namespace vidloom::win32
