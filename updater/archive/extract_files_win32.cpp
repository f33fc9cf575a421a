// Windows file-system calls of update extraction: CreateDirectoryW for the
// work folder, then NtCreateFile relative to an open folder handle (the
// system's counterpart of openat), never through a reparse point, and
// WriteFile. Needs kernel32 and ntdll.
#include <windows.h>
// After windows.h:
#include <winternl.h>

#include <algorithm>
#include <limits>

#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"
#include "updater/archive/extract_files.hpp"
#include "updater/install/path_text.hpp"

namespace vidloom {
namespace {

HANDLE handle_of(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

NativeHandle native(HANDLE handle) {
  return reinterpret_cast<NativeHandle>(handle);
}

// kNoHandle has the same value as INVALID_HANDLE_VALUE, -1, so moved-from and already closed
// objects are skipped.
void close_handle(NativeHandle handle) {
  if (handle != kNoHandle) CloseHandle(handle_of(handle));
}

std::string joined(std::span<const std::string> components) {
  std::string path;
  for (const auto& component : components) {
    if (!path.empty()) path += '\\';
    path += component;
  }
  return path;
}

std::unexpected<std::string> failure(std::string_view what, std::string_view name, const std::string& reason) {
  return std::unexpected(std::string(what) + " `" + std::string(name) + "`: " + reason);
}

// The Nt calls return an NTSTATUS rather than setting GetLastError, so it is turned into a Win32
// error code before its text is looked up.
std::string status_text(NTSTATUS status) {
  return win32::system_error_text(RtlNtStatusToDosError(status));
}

enum class Creation : std::uint8_t { folder, file };

// The handle may be used only when NT_SUCCESS(status) holds, and then the caller must close it.
struct Opened {
  NTSTATUS status;
  HANDLE handle;
};

// Opens or creates `name` directly inside `parent`. A reparse point (a
// symbolic link or a junction) is opened itself, not what it points to.
Opened open_inside(HANDLE parent, const std::wstring& name, Creation creation) {
  // The length counts bytes, not characters: "bin" gives 6. The cast cannot cut it short because
  // component_name has already refused names that do not fit a USHORT.
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING text{.Length = bytes, .MaximumLength = bytes, .Buffer = const_cast<wchar_t*>(name.c_str())};
  OBJECT_ATTRIBUTES attributes;
  // Passing `parent` as the root directory makes the name relative to that open handle, so
  // renaming or replacing a folder higher up cannot redirect the call.
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const bool folder = creation == Creation::folder;
  // SYNCHRONIZE is required by the synchronous option below, and FILE_READ_ATTRIBUTES lets
  // is_reparse_point query the handle. FILE_TRAVERSE lets a folder serve as the parent of the next
  // call.
  const ACCESS_MASK access =
      (folder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : FILE_GENERIC_WRITE) | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  // Both choices open or create in one call, so no separate creation step is needed: an existing
  // folder is opened as it is, an existing file is emptied.
  const ULONG disposition = folder ? FILE_OPEN_IF : FILE_OVERWRITE_IF;
  // The directory options make the call fail when the name exists as the other kind. Synchronous
  // mode keeps a file position in the handle, which lets WriteFile run without an OVERLAPPED and
  // continue where the last chunk ended.
  const ULONG options =
      (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
  const NTSTATUS status =
      NtCreateFile(&handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition, options, nullptr, 0);
  return {status, handle};
}

// Asks the open handle rather than the path, so the answer is about the very object that was
// opened, even if the name has been replaced since.
bool is_reparse_point(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return false;
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Converts one component to UTF-16 for open_inside. A failure names the path up to and including
// that component, so the message shows where it stopped.
std::expected<std::wstring, std::string> component_name(std::span<const std::string> components, std::size_t index) {
  auto name = win32::to_utf16(components[index]);
  if (!name) return failure("cannot name", joined(components.first(index + 1)), name.error());
  // UNICODE_STRING holds its length in a 16-bit byte count: 32767 characters make 65534 bytes and
  // fit, 32768 make 65536 and do not.
  if (name->size() * sizeof(wchar_t) > std::numeric_limits<USHORT>::max()) {
    return failure("cannot name", joined(components.first(index + 1)), "the name is too long");
  }
  return std::move(*name);
}

}  // namespace

std::expected<FolderCreation, std::string> create_private_folder(const std::filesystem::path& path) {
  // The folder takes the access rules of the user's temporary folder, which
  // lies in the user's profile and is open to the user, the system and
  // administrators only; the elevated installer task reads from it.
  if (CreateDirectoryW(path.c_str(), nullptr)) return FolderCreation::created;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return FolderCreation::name_taken;
  return std::unexpected(win32::system_error_text(error));
}

ExtractedFile::~ExtractedFile() {
  close_handle(m_handle);
}

std::expected<void, std::string> ExtractedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so larger spans go out in pieces of at most 1 GiB. The loop
    // then advances by what was really written.
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(m_handle), bytes.data(), count, &written, nullptr)) {
      return std::unexpected("could not be written: " + win32::system_error_text(GetLastError()));
    }
    bytes = bytes.subspan(written);
  }
  return {};
}

std::expected<void, std::string> ExtractedFile::close() {
  // The member is cleared before closing, so the destructor does not close the handle a second
  // time, even when CloseHandle reports an error.
  const HANDLE handle = handle_of(std::exchange(m_handle, kNoHandle));
  if (!CloseHandle(handle)) return std::unexpected("could not be written: " + win32::system_error_text(GetLastError()));
  return {};
}

std::expected<ExtractionRoot, std::string> ExtractionRoot::open(const std::filesystem::path& folder) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. OPEN_EXISTING means that the
  // root must already be there, as create_work_folder leaves it.
  const HANDLE handle = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return failure("cannot open the folder", path_text(folder), win32::system_error_text(GetLastError()));
  }
  return ExtractionRoot(native(handle));
}

ExtractionRoot::ExtractionRoot(ExtractionRoot&& other) noexcept
    : m_root(std::exchange(other.m_root, kNoHandle)),
      m_cached_path(std::move(other.m_cached_path)),
      m_cached(std::exchange(other.m_cached, kNoHandle)) {}

ExtractionRoot::~ExtractionRoot() {
  close_handle(m_cached);
  close_handle(m_root);
}

// The returned handle is borrowed: this object closes it when another folder replaces it in the
// cache or when the root is destroyed. An empty list gives the root handle itself.
std::expected<NativeHandle, std::string> ExtractionRoot::open_folder(std::span<const std::string> components) {
  if (components.empty()) return m_root;
  if (m_cached != kNoHandle && std::ranges::equal(components, m_cached_path)) return m_cached;

  HANDLE parent = handle_of(m_root);
  // The root handle must outlive the walk, so only handles opened along the way are closed.
  auto close_parent = [&] {
    if (parent != handle_of(m_root)) CloseHandle(parent);
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto name = component_name(components, i);
    if (!name) {
      close_parent();
      return std::unexpected(name.error());
    }
    const auto opened = open_inside(parent, *name, Creation::folder);
    // The parent is no longer needed, whether or not the child opened. On failure the function
    // returns at once, and on success `parent` is replaced before its next use.
    close_parent();
    const std::string path = joined(components.first(i + 1));
    if (!NT_SUCCESS(opened.status)) return failure("cannot open the folder", path, status_text(opened.status));
    parent = opened.handle;
    // open_inside opens a link itself instead of failing, so the refusal has to come here, before
    // the handle becomes the parent of the next component.
    if (is_reparse_point(parent)) {
      CloseHandle(parent);
      return std::unexpected("the folder `" + path + "` is a symbolic link, which is never followed");
    }
  }
  // Reached only after every component has opened, so a failed walk keeps the earlier cached
  // folder usable.
  close_handle(m_cached);
  m_cached = native(parent);
  m_cached_path.assign(components.begin(), components.end());
  return m_cached;
}

std::expected<void, std::string> ExtractionRoot::create_folders(std::span<const std::string> components) {
  auto folder = open_folder(components);
  if (!folder) return std::unexpected(folder.error());
  return {};
}

// Windows keeps no executable bit: every file is created the same way.
std::expected<ExtractedFile, std::string> ExtractionRoot::create_file(std::span<const std::string> components,
                                                                      FileMode) {
  // The list must hold at least the file name, which extract_entry checks. The parent handle stays
  // with the cache and is not closed here.
  auto parent = open_folder(components.first(components.size() - 1));
  if (!parent) return std::unexpected(parent.error());
  auto name = component_name(components, components.size() - 1);
  if (!name) return std::unexpected(name.error());
  const auto opened = open_inside(handle_of(*parent), *name, Creation::file);
  if (!NT_SUCCESS(opened.status)) {
    return failure("cannot create the file", joined(components), status_text(opened.status));
  }
  // As with folders, a link opens successfully as itself and is turned away before anything is
  // written through the handle.
  if (is_reparse_point(opened.handle)) {
    CloseHandle(opened.handle);
    return std::unexpected("the file `" + joined(components) + "` is a symbolic link, which is never followed");
  }
  return ExtractedFile(native(opened.handle));
}

}  // namespace vidloom
