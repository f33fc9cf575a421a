// Needs user32, gdi32 and comctl32 (the progress bar control).
#include "host/win32/progress_window.hpp"

#include <commctrl.h>

#include <cmath>

#include "host/win32/monitor_placement.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

constexpr wchar_t kProgressClass[] = L"VidloomProgress";
// The bar counts in thousandths.
constexpr int kBarRange = 1000;
// Logical sizes, scaled for the monitor.
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 132;
constexpr int kMargin = 12;
constexpr int kLineHeight = 18;
constexpr int kBarHeight = 16;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kMarqueeStep = 30;

// Leads the window's messages to its object. The constructor passes `this` to CreateWindowExW,
// WM_NCCREATE brings it here, and the window keeps it for the later messages.
LRESULT CALLBACK progress_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // While CreateWindowExW is still running, `m_window` is null and differs from `window`, so early
  // messages get the default handling. The object takes over once the constructor has stored the
  // handle.
  if (self == nullptr || self->handle() != window) return DefWindowProcW(window, message, w, l);
  // The last message of a window: the pointer goes now, while `self` still gets this one message
  // to forget its handle.
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return self->handle_message(message, w, l);
}

void register_class() {
  // A function-local static, so the registration runs once, at the first progress window, however
  // many follow.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = progress_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour is given here as its index plus one, which keeps index 0 apart from a null
    // brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kProgressClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  (void)registered;
}

// Text that cannot be converted shows as empty, so a bad string does not stop the window.
std::wstring wide(const std::string& text) {
  return to_utf16(text).value_or(std::wstring());
}

}  // namespace

ProgressWindow::ProgressWindow(HWND owner, const std::string& title, const ProgressView& view,
                               std::function<void()> cancelled)
    : m_cancelled(std::move(cancelled)) {
  register_class();
  const double scale = monitor_placement(owner != nullptr ? owner : GetDesktopWindow()).scale_factor;
  // Each logical length is rounded on its own: at a scale of 1.5 the client area of 380 by 132
  // becomes 570 by 198 pixels.
  const auto px = [scale](int logical) { return static_cast<int>(std::lround(logical * scale)); };
  constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT outer{0, 0, px(kClientWidth), px(kClientHeight)};
  // Grows the client rectangle by the caption and the frame. Left and top may turn negative, hence
  // the differences below.
  AdjustWindowRectEx(&outer, kStyle, FALSE, WS_EX_DLGMODALFRAME);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // In the middle of the owner, or of the screen without one.
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner != nullptr && IsWindowVisible(owner)) GetWindowRect(owner, &around);
  // An owner from 100 to 1100 and a width of 400 give 100 + (1000 - 400) / 2 = 400.
  const int x = around.left + (around.right - around.left - width) / 2;
  const int y = around.top + (around.bottom - around.top - height) / 2;

  const std::wstring wide_title = wide(title);
  m_window = CreateWindowExW(WS_EX_DLGMODALFRAME, kProgressClass, wide_title.c_str(), kStyle, x, y, width, height,
                             owner, nullptr, GetModuleHandleW(nullptr), this);
  // The object stays usable without a window: `handle` gives null, and `show` and `set_owner` do
  // nothing.
  if (m_window == nullptr) return;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    metrics.lfMessageFont.lfHeight = static_cast<LONG>(std::lround(metrics.lfMessageFont.lfHeight * scale));
    m_font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const int inner = px(kClientWidth - 2 * kMargin);
  int top = px(kMargin);
  m_heading = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS,
                              px(kMargin), top, inner, px(kLineHeight), m_window, nullptr, instance, nullptr);
  // In logical units the heading starts at 12, the bar at 12 + 18 + 6 = 36 and the detail line at
  // 36 + 16 + 6 = 58, ending at 76. The button starts at 132 - 12 - 26 = 94, clear of it.
  top += px(kLineHeight + 6);
  m_bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, px(kMargin), top, inner, px(kBarHeight),
                          m_window, nullptr, instance, nullptr);
  // The control counts to 100 unless told otherwise, and would then look full at a tenth of
  // `kBarRange`.
  SendMessageW(m_bar, PBM_SETRANGE32, 0, kBarRange);
  top += px(kBarHeight + 6);
  m_detail = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, px(kMargin),
                             top, inner, px(kLineHeight), m_window, nullptr, instance, nullptr);
  // For a child window the menu argument is the control's id, so a click arrives as WM_COMMAND
  // with IDCANCEL in the low word.
  m_cancel = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                             px(kClientWidth - kMargin - kButtonWidth), px(kClientHeight - kMargin - kButtonHeight),
                             px(kButtonWidth), px(kButtonHeight), m_window, reinterpret_cast<HMENU>(IDCANCEL), instance,
                             nullptr);
  for (HWND child : {m_heading, m_detail, m_cancel}) {
    // The bar shows no text and needs no font. The controls only borrow it; the destructor deletes
    // it.
    if (m_font != nullptr) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  }
  // Filled before it is shown, so the window does not appear empty.
  show(view);
  ShowWindow(m_window, SW_SHOWNORMAL);
  // The window keeps the keyboard, so that Escape and Enter reach it.
  SetFocus(m_window);
}

ProgressWindow::~ProgressWindow() {
  // The window goes before the font that its controls use. This call sends WM_NCDESTROY back to
  // `handle_message` while the object's members are still alive.
  if (m_window != nullptr) DestroyWindow(m_window);
  if (m_font != nullptr) DeleteObject(m_font);
}

void ProgressWindow::show(const ProgressView& view) {
  if (m_window == nullptr) return;
  SetWindowTextW(m_heading, wide(view.heading).c_str());
  SetWindowTextW(m_detail, wide(view.detail).c_str());
  if (view.fraction) {
    // Kept within 0 to 1; a NaN becomes 0, as fmax prefers the number. A fraction of 0.4567 then
    // sets position 457.
    const double fraction = std::fmin(1.0, std::fmax(0.0, *view.fraction));
    SendMessageW(m_bar, PBM_SETPOS, static_cast<WPARAM>(std::lround(fraction * kBarRange)), 0);
  } else {
    // Without a total the bar goes round, one step for each view.
    const auto position = static_cast<int>(SendMessageW(m_bar, PBM_GETPOS, 0, 0));
    // The control itself holds the position, so no counter is needed: 990 + 30 wraps round to 20.
    SendMessageW(m_bar, PBM_SETPOS, static_cast<WPARAM>((position + kMarqueeStep) % kBarRange), 0);
  }
}

void ProgressWindow::set_owner(HWND owner) {
  // For a top-level window this index sets the owner, not a parent; null leaves it without one.
  if (m_window != nullptr) SetWindowLongPtrW(m_window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

LRESULT ProgressWindow::handle_message(UINT message, WPARAM w, LPARAM l) {
  // `cancelled` may destroy this object: nothing of it is touched after.
  const HWND window = m_window;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(w) == IDCANCEL) {
        if (m_cancelled) m_cancelled();
        return 0;
      }
      break;
    case WM_KEYDOWN:
      // These keys arrive here only while the window itself has the focus. Enter counts as
      // pressing Cancel, the only button.
      if (w == VK_ESCAPE || w == VK_RETURN) {
        if (m_cancelled) m_cancelled();
        return 0;
      }
      break;
    case WM_CLOSE:
      // The owner of the window takes it down.
      if (m_cancelled) m_cancelled();
      // DefWindowProcW would destroy the window on WM_CLOSE; returning here leaves it standing.
      return 0;
    case WM_NCDESTROY:
      // Windows also destroys an owned window along with its owner. With the handle forgotten, the
      // destructor does not destroy it again; the local copy still serves the call below.
      m_window = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace vidloom::win32
