// Needs ole32 (RegisterDragDrop, RevokeDragDrop, ReleaseStgMedium), shell32
// (DragQueryFileW) and user32 (EnumChildWindows).
#include "host/win32/file_drop_target.hpp"

#include <shellapi.h>

#include <optional>

#include "host/win32/com_object.hpp"
#include "host/win32/system_boundary.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

// Reads file lists out of OLE drags and passes them to a listener as notices. The target decides
// on entry whether a drag carries a file list and remembers it, because DragOver gets no data
// object and must still answer with an effect. Drop reads the list afresh from its own data
// object. Installation registers one target on a window's descendants, so they all share that
// remembered state.
struct Medium {
  STGMEDIUM value{};
  bool held = false;
  ~Medium() {
    if (held) ReleaseStgMedium(&value);
  }
};

// The file list of the dragged data; nothing when it carries none.
std::optional<std::vector<std::string>> dragged_paths(IDataObject* data) {
  if (data == nullptr) return std::nullopt;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  Medium medium;
  if (FAILED(data->GetData(&format, &medium.value))) return std::nullopt;
  // Set only after GetData succeeded, so the destructor releases a filled medium on every later
  // return, including a failed lock.
  medium.held = true;
  auto* drop = static_cast<HDROP>(GlobalLock(medium.value.hGlobal));
  if (drop == nullptr) return std::nullopt;
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    // The length leaves out the terminator, which the call still writes: for "C:\a.txt" it is 8,
    // the buffer holds 9 and is cut back to 8.
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    if (auto text = to_utf8(path)) paths.push_back(std::move(*text));
  }
  // Unlocked before the medium goes out of scope and releases this memory.
  GlobalUnlock(medium.value.hGlobal);
  return paths;
}

class FileDropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit FileDropTarget(FileDropListener listener) : m_listener(std::move(listener)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    auto paths = dragged_paths(data);
    // An empty list still counts as carrying files; only a missing one does not.
    m_carries_files = paths.has_value();
    set_effect(effect);
    notify(FileDropNotice::Hover, std::move(paths).value_or(std::vector<std::string>()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    set_effect(effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    // A drag without files was announced by Hover with no paths, but its leaving is not reported.
    if (m_carries_files) notify(FileDropNotice::Cancelled, {});
    m_carries_files = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    auto paths = dragged_paths(data);
    m_carries_files = paths.has_value();
    // Must come before the flag is cleared, or the drop source would be told DROPEFFECT_NONE.
    set_effect(effect);
    m_carries_files = false;
    notify(FileDropNotice::Drop, std::move(paths).value_or(std::vector<std::string>()));
    return S_OK;
  }

 private:
  ~FileDropTarget() override = default;

  void set_effect(DWORD* effect) const {
    if (effect != nullptr) *effect = m_carries_files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  // No exception leaves through OLE.
  void notify(FileDropNotice notice, std::vector<std::string> paths) {
    at_system_boundary([&] { m_listener(notice, std::move(paths)); });
  }

  FileDropListener m_listener;
  bool m_carries_files = false;
};

struct Installation {
  IDropTarget* target;
  int installed = 0;
};

BOOL CALLBACK install_on(HWND child, LPARAM context) {
  auto* installation = reinterpret_cast<Installation*>(context);
  if (!IsWindow(child)) return TRUE;
  // RegisterDragDrop refuses a window that already has a target, so the old one goes first. A
  // window without one just makes this call fail, which is harmless.
  RevokeDragDrop(child);
  if (SUCCEEDED(RegisterDragDrop(child, installation->target))) ++installation->installed;
  return TRUE;
}

}  // namespace

ComPtr<IDropTarget> make_file_drop_target(FileDropListener listener) {
  return ComPtr<IDropTarget>::adopt(new FileDropTarget(std::move(listener)));
}

int install_file_drop_target(HWND window, IDropTarget* target) {
  Installation installation{target};
  // The enumeration finishes before this returns, so passing the address of a local is fine.
  EnumChildWindows(window, install_on, reinterpret_cast<LPARAM>(&installation));
  return installation.installed;
}

}  // namespace vidloom::win32
