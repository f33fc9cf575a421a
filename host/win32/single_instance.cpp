/*
 * Lets the first process with an identifier act as the running instance and hands it the arguments
 * of later ones. `claim` creates a named mutex; the process that made it also opens a message-only
 * window titled with the identifier. A later process finds that window by class and title and
 * sends its packed arguments, which `handle` unpacks and passes to `m_later_start`. The first
 * process must run a message loop to answer. `give_up` clears the shared mutex handle, after which
 * `handle` refuses arguments.
 */
#include "host/win32/single_instance.hpp"

#include <chrono>
#include <iostream>
#include <thread>

#include "host/instance_message.hpp"

namespace vidloom::win32 {
namespace {

constexpr wchar_t kInstanceWindowClass[] = L"VidloomInstance";
// Marks a WM_COPYDATA block as a later start's arguments.
constexpr ULONG_PTR kArgumentsMessage = 0x564c4131;  // "VLA1"
// How long a later start looks for the running instance's window, which it
// makes right after the mutex: long enough for an instance that is starting.
constexpr auto kFindWindowFor = std::chrono::seconds(5);
constexpr UINT kSendTimeoutMilliseconds = 5000;

LRESULT CALLBACK instance_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* instance = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages from before WM_NCCREATE or after WM_NCDESTROY have no object to go to.
  if (instance == nullptr) return DefWindowProcW(window, message, w, l);
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return instance->handle(window, message, w, l);
}

std::wstring mutex_name(const std::wstring& identifier) {
  // The session's own namespace: another user's session runs its own instance.
  return L"Local\\" + identifier + L".instance";
}

}  // namespace

SingleInstance::SingleInstance(std::wstring identifier, LaterStart later_start)
    : m_identifier(std::move(identifier)), m_later_start(std::move(later_start)) {}

SingleInstance::~SingleInstance() {
  give_up();
  if (m_window != nullptr) DestroyWindow(m_window);
}

InstanceClaim SingleInstance::claim(const std::vector<std::string>& arguments) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(m_identifier).c_str());
  // Read at once, before another call can change it. For a mutex that exists CreateMutexW still
  // returns a valid handle, so only this code tells a first start from a later one.
  const DWORD created = GetLastError();
  if (mutex != nullptr && created != ERROR_ALREADY_EXISTS) {
    m_mutex = mutex;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = instance_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kInstanceWindowClass;
    if (RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
      m_window = CreateWindowExW(0, kInstanceWindowClass, m_identifier.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), this);
    }
    if (m_window == nullptr) std::cerr << "later starts cannot reach this instance: no window for them\n";
    return InstanceClaim::first;
  }
  // An open handle would keep the name alive after the running instance has ended.
  if (mutex != nullptr) CloseHandle(mutex);

  const auto deadline = std::chrono::steady_clock::now() + kFindWindowFor;
  HWND running = nullptr;
  // Looks at least once, then every 50 ms until the deadline.
  while ((running = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, m_identifier.c_str())) == nullptr &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (running != nullptr) {
    // The running instance may bring its window to the front for this start.
    DWORD owner = 0;
    GetWindowThreadProcessId(running, &owner);
    if (owner != 0) AllowSetForegroundWindow(owner);
    // Must outlive the send below, as the block only points into it.
    const std::string bytes = pack_arguments(arguments);
    COPYDATASTRUCT block{};
    block.dwData = kArgumentsMessage;
    block.cbData = static_cast<DWORD>(bytes.size());
    block.lpData = const_cast<char*>(bytes.data());
    DWORD_PTR taken = 0;
    // A nonzero return only says that the window replied in time; `taken` holds its answer. A
    // timeout or a refusal both end in this process running on its own.
    if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block), SMTO_ABORTIFHUNG,
                            kSendTimeoutMilliseconds, &taken) != 0 &&
        taken == TRUE) {
      return InstanceClaim::handed_over;
    }
  }
  std::cerr << "the running instance did not answer: this one runs on its own\n";
  return InstanceClaim::first;
}

void SingleInstance::give_up() {
  // The exchange gives the handle to one caller only, so it is closed once even when the
  // destructor follows an earlier call.
  if (const HANDLE mutex = m_mutex.exchange(nullptr)) CloseHandle(mutex);
}

LRESULT SingleInstance::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, w, l);
  const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(l);
  if (block == nullptr || block->dwData != kArgumentsMessage || (block->cbData > 0 && block->lpData == nullptr)) {
    return FALSE;
  }
  auto arguments = unpack_arguments(std::string_view(static_cast<const char*>(block->lpData), block->cbData));
  if (!arguments) return FALSE;
  // A given-up instance is ending: the later start runs on its own.
  if (m_mutex.load() == nullptr) return FALSE;
  // The sender waits while this runs. If it takes longer than the 5 seconds allowed there, the
  // later start runs on its own although its arguments arrived.
  m_later_start(*std::move(arguments));
  return TRUE;
}

}  // namespace vidloom::win32
