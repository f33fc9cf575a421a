// The file-system calls of update extraction, the part that differs between
// platforms: a private folder created only if its name is free, and folders
// and files created below a root folder one path component at a time, never
// through a symbolic link. Errors are the system's texts.
//
//   auto root = ExtractionRoot::open(work_folder);
//   auto file = root->create_file({"bin", "setup.msi"}, FileMode::regular);
//   auto written = file->write(chunk);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vidloom {

// A file or folder of the system: a descriptor on POSIX, a HANDLE on
// Windows. -1 is none on both.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

enum class FolderCreation : std::uint8_t { created, name_taken };

// Creates `path` readable and writable by its owner only; a name that
// already exists is reported, never reused.
[[nodiscard]] std::expected<FolderCreation, std::string> create_private_folder(const std::filesystem::path& path);

enum class FileMode : std::uint8_t { regular, executable };

class ExtractedFile {
 public:
  explicit ExtractedFile(NativeHandle handle) : m_handle(handle) {}
  ExtractedFile(ExtractedFile&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoHandle)) {}
  ExtractedFile& operator=(ExtractedFile&&) = delete;
  ~ExtractedFile();

  [[nodiscard]] std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // Closing reports what a delayed write failed with.
  [[nodiscard]] std::expected<void, std::string> close();

 private:
  NativeHandle m_handle;
};

class ExtractionRoot {
 public:
  [[nodiscard]] static std::expected<ExtractionRoot, std::string> open(const std::filesystem::path& folder);
  ExtractionRoot(ExtractionRoot&& other) noexcept;
  ExtractionRoot& operator=(ExtractionRoot&&) = delete;
  ~ExtractionRoot();

  // Creates every missing folder of the path below the root.
  [[nodiscard]] std::expected<void, std::string> create_folders(std::span<const std::string> components);
  // Creates the file's missing parent folders, then creates or truncates it.
  [[nodiscard]] std::expected<ExtractedFile, std::string> create_file(std::span<const std::string> components,
                                                                      FileMode mode);

 private:
  explicit ExtractionRoot(NativeHandle handle) : m_root(handle) {}
  // The folder of the given components below the root, opened; the last one
  // opened is kept, since archives list a folder's files together.
  [[nodiscard]] std::expected<NativeHandle, std::string> open_folder(std::span<const std::string> components);

  NativeHandle m_root;
  std::vector<std::string> m_cached_path;
  NativeHandle m_cached = kNoHandle;
};

}  // namespace vidloom
