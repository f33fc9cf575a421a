// POSIX file-system calls of update extraction: mkdir, openat with
// O_NOFOLLOW, write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "updater/archive/extract_files.hpp"

namespace vidloom {
namespace {

int descriptor(NativeHandle handle) {
  return static_cast<int>(handle);
}

std::string system_text(int error) {
  return std::system_category().message(error);
}

// Takes the error number as an argument, since a caller that has to close descriptors first must
// save errno before those calls can change it.
std::unexpected<std::string> failure(std::string_view what, std::string_view name, int error) {
  return std::unexpected(std::string(what) + " `" + std::string(name) + "`: " + system_text(error));
}

std::string joined(std::span<const std::string> components) {
  std::string path;
  for (const auto& component : components) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

}  // namespace

std::expected<FolderCreation, std::string> create_private_folder(const std::filesystem::path& path) {
  // mkdir tests the name and creates the folder in one step, so of two processes drawing the same
  // name only one gets `created`. A file or a symbolic link of that name also counts as taken. The
  // umask can only remove bits from 0700, never open the folder to others.
  if (::mkdir(path.c_str(), 0700) == 0) return FolderCreation::created;
  if (errno == EEXIST) return FolderCreation::name_taken;
  return std::unexpected(system_text(errno));
}

ExtractedFile::~ExtractedFile() {
  // Covers the paths that leave before close(), such as a failed write. After close() the handle
  // is kNoHandle and nothing happens here.
  if (m_handle != kNoHandle) ::close(descriptor(m_handle));
}

std::expected<void, std::string> ExtractedFile::write(std::span<const std::uint8_t> bytes) {
  // write may take fewer bytes than asked: of 100 bytes it may accept 60, and the next round
  // passes the remaining 40. An empty span succeeds without a system call.
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor(m_handle), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("could not be written: " + system_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> ExtractedFile::close() {
  // The handle is given up before closing, whatever the result, so the destructor cannot close the
  // same number again after the system has handed it to another file.
  const int handle = descriptor(std::exchange(m_handle, kNoHandle));
  // EINTR counts as closed: on Linux the descriptor is already released then, and a second close
  // could hit someone else's.
  if (::close(handle) != 0 && errno != EINTR) return std::unexpected("could not be written: " + system_text(errno));
  return {};
}

std::expected<ExtractionRoot, std::string> ExtractionRoot::open(const std::filesystem::path& folder) {
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return failure("cannot open the folder", folder.native(), errno);
  return ExtractionRoot(handle);
}

// The source is left with no handles, so each descriptor is closed by one object only.
ExtractionRoot::ExtractionRoot(ExtractionRoot&& other) noexcept
    : m_root(std::exchange(other.m_root, kNoHandle)),
      m_cached_path(std::move(other.m_cached_path)),
      m_cached(std::exchange(other.m_cached, kNoHandle)) {}

ExtractionRoot::~ExtractionRoot() {
  if (m_cached != kNoHandle) ::close(descriptor(m_cached));
  if (m_root != kNoHandle) ::close(descriptor(m_root));
}

// Walks from the root one component at a time, creating what is missing, and returns a borrowed
// descriptor. It belongs to this object and stays valid until the next call that opens a different
// folder, so callers must not close it or keep it.
std::expected<NativeHandle, std::string> ExtractionRoot::open_folder(std::span<const std::string> components) {
  if (components.empty()) return m_root;
  if (m_cached != kNoHandle && std::ranges::equal(components, m_cached_path)) return m_cached;

  const int root = descriptor(m_root);
  int parent = root;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const char* name = components[i].c_str();
    int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0 && errno == ENOENT) {
      // EEXIST is no failure: something else may have created the name since the first openat. The
      // second openat, again with O_NOFOLLOW, decides whether it is a usable folder.
      if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        if (parent != root) ::close(parent);
        return failure("cannot create the folder", joined(components.first(i + 1)), error);
      }
      folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Saved here because fstatat and close below may overwrite errno.
    const int error = errno;
    if (folder < 0) {
      struct stat status {};
      // The errno for a link refused by O_NOFOLLOW together with O_DIRECTORY can be the same as
      // for a plain file, so the link is looked up to give the clearer message.
      const bool link = ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
      if (parent != root) ::close(parent);
      const std::string path = joined(components.first(i + 1));
      if (link) return std::unexpected("the folder `" + path + "` is a symbolic link, which is never followed");
      return failure("cannot open the folder", path, error);
    }
    if (parent != root) ::close(parent);
    parent = folder;
  }
  // The old cached folder is closed only once the whole walk has succeeded; a failed walk leaves
  // the cache as it was.
  if (m_cached != kNoHandle) ::close(descriptor(m_cached));
  m_cached = parent;
  m_cached_path.assign(components.begin(), components.end());
  return m_cached;
}

std::expected<void, std::string> ExtractionRoot::create_folders(std::span<const std::string> components) {
  auto folder = open_folder(components);
  if (!folder) return std::unexpected(folder.error());
  return {};
}

std::expected<ExtractedFile, std::string> ExtractionRoot::create_file(std::span<const std::string> components,
                                                                      FileMode mode) {
  // Needs at least one component, the file name; extract_entry refuses an empty list before
  // calling. With just one, the parent is the root itself.
  auto parent = open_folder(components.first(components.size() - 1));
  if (!parent) return std::unexpected(parent.error());
  // The umask narrows these: with 022, 0777 becomes 0755 and 0666 becomes 0644. They apply only
  // when the file is created; an existing one keeps its mode.
  const mode_t permissions = mode == FileMode::executable ? 0777 : 0666;
  const int handle = ::openat(descriptor(*parent), components.back().c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (handle < 0) {
    const int error = errno;
    if (error == ELOOP) {
      return std::unexpected("the file `" + joined(components) + "` is a symbolic link, which is never followed");
    }
    return failure("cannot create the file", joined(components), error);
  }
  return ExtractedFile(handle);
}

}  // namespace vidloom
