// Needs shell32 (SHGetKnownFolderPath), ole32 (CoTaskMemFree) and kernel32 (GetTempPathW).
#include "platform/known_folders.hpp"

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

struct CoTaskMemDeleter {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
  // The buffer is the caller's to free even when the call fails.
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> owner(path);
  if (FAILED(result) || path == nullptr || *path == L'\0') return std::nullopt;
  return std::filesystem::path(path);
}

std::optional<std::filesystem::path> resolve_browsing_data_folder(std::string_view identifier) {
  auto base = local_app_data_folder();
  if (!base) return std::nullopt;
  auto name = to_utf16(identifier);
  if (!name || name->empty()) return std::nullopt;
  return *base / *name;
}

std::expected<std::filesystem::path, std::string> temporary_folder() {
  // MAX_PATH + 1 is the documented bound of what GetTempPathW returns.
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0) return std::unexpected(system_error_text(GetLastError()));
  if (length > MAX_PATH) return std::unexpected("the temporary folder's path is too long");
  return std::filesystem::path(std::wstring_view(buffer, length));
}

}  // namespace vidloom::win32
