// Needs kernel32 (CreateProcessW, CreatePipe, WaitForSingleObject, ExitProcess).
#include "updater/install/process_launcher_win32.hpp"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

struct HandleDeleter {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleDeleter>;

struct StartedProcess {
  OwnedHandle process;
  OwnedHandle thread;
};

std::string last_error_text() {
  return system_error_text(GetLastError());
}

// The child inherits exactly the handles listed, never another thread's
// inheritable pipe end, which would keep that thread's reader waiting.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    m_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      m_list = list;
      if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                     m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
        DeleteProcThreadAttributeList(list);
        m_list = nullptr;
      }
    }
  }
  ~InheritedHandles() {
    if (m_list != nullptr) DeleteProcThreadAttributeList(m_list);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // Null when the system could not build the list.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_list; }

 private:
  std::vector<HANDLE> m_handles;
  std::vector<unsigned char> m_storage;
  LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

// CreateProcessW may write into the command line, so it gets a copy of its
// own. A program given by its full path is also named as the application, so
// that the system never reads it off the command line, where a path with a
// space (C:\Users\John Smith\...) could name another program first; a bare
// name is left to the system's program search.
std::expected<StartedProcess, std::string> create_process(const std::string& program, const std::string& command_line,
                                                          STARTUPINFOEXW& startup, BOOL inherit_handles, DWORD flags) {
  auto wide = to_utf16(command_line);
  if (!wide) return std::unexpected("the command line " + wide.error());
  std::wstring writable = *wide;
  auto application = to_utf16(program);
  if (!application) return std::unexpected("the program's name " + application.error());
  const bool by_path = std::filesystem::path(*application).is_absolute();
  if (startup.lpAttributeList != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(by_path ? application->c_str() : nullptr, writable.data(), nullptr, nullptr, inherit_handles,
                      flags, nullptr, nullptr, &startup.StartupInfo, &info)) {
    return std::unexpected(last_error_text());
  }
  return StartedProcess{OwnedHandle(info.hProcess), OwnedHandle(info.hThread)};
}

}  // namespace

std::expected<void, std::string> Win32ProcessLauncher::start(const ProcessInvocation& invocation) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  auto started =
      create_process(invocation.program, m_join(invocation.program, invocation.arguments), startup, FALSE, 0);
  if (!started) return std::unexpected(started.error());
  return {};
}

std::expected<int, std::string> Win32ProcessLauncher::run(const ProcessInvocation& invocation) {
  SECURITY_ATTRIBUTES inheritable{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::unexpected(last_error_text());
  OwnedHandle reader(read_end);
  OwnedHandle writer(write_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (input.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());

  const InheritedHandles inherited({input.get(), write_end});
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = inherited.list() != nullptr ? sizeof startup : sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = write_end;
  startup.lpAttributeList = inherited.list();
  auto started = create_process(invocation.program, m_join(invocation.program, invocation.arguments), startup, TRUE,
                                CREATE_NO_WINDOW);
  // Only the child holds the write end now, so the reads below end with it.
  writer.reset();
  input.reset();
  if (!started) return std::unexpected(started.error());

  char chunk[4096];
  DWORD received = 0;
  while (ReadFile(reader.get(), chunk, sizeof chunk, &received, nullptr) && received > 0) {
  }
  if (WaitForSingleObject(started->process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(last_error_text());
  }
  DWORD status = 0;
  if (!GetExitCodeProcess(started->process.get(), &status)) return std::unexpected(last_error_text());
  return static_cast<int>(status);
}

void Win32ProcessLauncher::exit_now(int status) {
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace vidloom::win32
