// Needs comctl32 (SetWindowSubclass, DefSubclassProc, RemoveWindowSubclass).
#include "host/win32/window_subclass.hpp"

#include <commctrl.h>

#include <memory>
#include <optional>

#include "host/win32/system_boundary.hpp"

namespace vidloom::win32 {
namespace {

// The handler of a followed window, found again when the window is
// subclassed a second time.
constexpr wchar_t kHandlerProperty[] = L"vidloom.subclass-handler";

// data is the heap handler that subclass_window released, so this procedure owns it until
// WM_NCDESTROY.
LRESULT CALLBACK follow(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR data) {
  auto* handler = reinterpret_cast<SubclassHandler*>(data);
  if (message == WM_NCDESTROY) {
    // The subclass and the property both go before the handler is deleted, so no later message or
    // lookup can reach its address.
    RemoveWindowSubclass(window, follow, id);
    RemovePropW(window, kHandlerProperty);
    std::unique_ptr<SubclassHandler> owned(handler);
    // The answer is discarded, so the window's own procedure gets WM_NCDESTROY whatever the
    // handler returns.
    at_system_boundary([&] { (void)(*owned)(window, message, w, l); });
    return DefSubclassProc(window, message, w, l);
  }
  // No exception leaves through the window procedure.
  const auto answer = at_system_boundary(std::optional<LRESULT>(), [&] { return (*handler)(window, message, w, l); });
  return answer ? *answer : DefSubclassProc(window, message, w, l);
}

}  // namespace

bool subclass_window(HWND window, SubclassHandler handler) {
  if (!IsWindow(window)) return false;
  if (auto* existing = static_cast<SubclassHandler*>(GetPropW(window, kHandlerProperty))) {
    *existing = std::move(handler);
    return true;
  }
  auto owned = std::make_unique<SubclassHandler>(std::move(handler));
  if (!SetPropW(window, kHandlerProperty, owned.get())) return false;
  if (!SetWindowSubclass(window, follow, kWindowSubclassId, reinterpret_cast<DWORD_PTR>(owned.get()))) {
    // owned frees the handler on return, and the property would otherwise keep its address.
    RemovePropW(window, kHandlerProperty);
    return false;
  }
  owned.release();
  return true;
}

}  // namespace vidloom::win32
