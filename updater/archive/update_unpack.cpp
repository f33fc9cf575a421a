/*
 * Unpacks an update package, a zip held in memory, into a freshly made work folder, or hands a
 * single top-level file of it to a sink. create_work_folder comes first and yields the folder that
 * extract_update then fills. extract_update checks the names and declared sizes of the whole
 * archive before it writes, then extracts entry by entry through one ExtractionRoot. Entry names
 * become component lists in one place, entry_components, so checking, extracting and looking up a
 * file agree on what a name means.
 */
#include "updater/archive/update_unpack.hpp"

#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/archive/extract_files.hpp"
#include "updater/archive/zip_archive.hpp"

namespace vidloom {
namespace {

// A drawn folder name is this prefix and six characters of the alphabet, such as `.tmpa7Qx0Z`.
constexpr std::string_view kWorkFolderPrefix = ".tmp";
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 62^6 names leave collisions rare; this many in a row means the folder is
// full of them, or the random source is broken.
constexpr int kMaxDraws = 1 << 16;
constexpr std::string_view kTooManyTemporaryFiles = "too many temporary files exist";

// std::random_device cannot be copied, so the lambda holds it through a shared pointer; copies of
// the lambda draw from the same device.
RandomCharacter system_random() {
  auto device = std::make_shared<std::random_device>();
  return [device] {
    // Both bounds are inclusive, hence the minus one: 62 characters give indexes 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    return kAlphabet[pick(*device)];
  };
}

UpdateError shell_api(std::string detail) {
  return UpdateError{UpdateErrorKind::shell_api, {std::move(detail)}};
}

std::string refused(std::string_view name, std::string_view why) {
  return "the entry `" + std::string(name) + "` is refused: " + std::string(why);
}

// Both slashes separate on every platform, so a name like `..\x` is split and refused on POSIX
// too.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The path components of an entry name, or why it cannot be extracted
// inside the work folder.
std::expected<std::vector<std::string>, std::string> entry_components(std::string_view name) {
  if (name.empty()) return std::unexpected(refused(name, "its name is empty"));
  if (is_separator(name.front())) return std::unexpected(refused(name, "its name is an absolute path"));
  const auto letter = static_cast<unsigned char>(name.front());
  // Setting bit 0x20 folds ASCII capitals to small letters, so `C:` and `c:` are both caught: 0x43
  // becomes 0x63.
  if (name.size() >= 2 && name[1] == ':' && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z')) {
    return std::unexpected(refused(name, "its name carries a drive prefix"));
  }
  std::vector<std::string> components;
  // `start` may equal the size, which gives an empty last component: `bin/` yields "bin" and then
  // an empty piece that is dropped. Likewise `bin//./a.msi` yields "bin" and "a.msi".
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    // Refused wherever it stands, even in `a/../b`, which would stay inside the folder.
    if (component == "..") return std::unexpected(refused(name, "its name climbs out of the folder"));
    if (!component.empty() && component != ".") components.emplace_back(component);
    start = end + 1;
  }
  // The list can be empty, as for `./`. That means the work folder itself, which suits a folder
  // entry but not a file.
  return components;
}

// The path extraction gives an entry, as one text to compare with others.
std::string path_key(std::span<const std::string> components) {
  std::string key;
  for (const auto& component : components) {
    if (!key.empty()) key += '/';
    // ASCII letters are folded because Windows would treat `Bin/A.msi` and `bin\a.MSI` as one
    // file; both give the key `bin/a.msi`. Other bytes are compared as they are.
    for (const char c : component) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

// What must hold of the archive as a whole before its first entry is
// written: no path named twice, and room for everything it declares.
std::expected<void, std::string> check_entries(const ZipArchive& archive, std::uint64_t max_size) {
  std::set<std::string> paths;
  std::uint64_t total = 0;
  for (const auto& entry : archive.entries()) {
    auto components = entry_components(entry.name);
    if (!components) return std::unexpected(components.error());
    if (!paths.insert(path_key(*components)).second) {
      return std::unexpected(refused(entry.name, "another entry has the same path"));
    }
    if (entry.kind == ZipEntryKind::folder) continue;
    // Written as a subtraction because total + size could overflow with a huge declared size.
    // `total` never exceeds max_size, so the difference cannot wrap: with a limit of 100 and 70
    // used, an entry of 40 is over the 30 left.
    if (entry.uncompressed_size > max_size - total) {
      return std::unexpected("the package unpacks to more than " + std::to_string(max_size) + " bytes");
    }
    total += entry.uncompressed_size;
  }
  return {};
}

std::expected<void, std::string> extract_entry(const ZipArchive& archive, const ZipEntry& entry, ExtractionRoot& root) {
  if (entry.kind == ZipEntryKind::symbolic_link) {
    return std::unexpected(refused(entry.name, "symbolic links are not extracted"));
  }
  auto components = entry_components(entry.name);
  if (!components) return std::unexpected(components.error());
  if (entry.kind == ZipEntryKind::folder) return root.create_folders(*components);
  if (components->empty()) return std::unexpected(refused(entry.name, "its name has no file name"));

  // One execute bit, for owner, group or others, is enough. Entries without a Unix mode become
  // regular files.
  const bool executable = entry.unix_mode && (*entry.unix_mode & 0111) != 0;
  auto file = root.create_file(*components, executable ? FileMode::executable : FileMode::regular);
  if (!file) return std::unexpected(file.error());
  // Chunks go straight to the file as they are read. On an error the file's destructor closes it,
  // and what was written so far stays in the folder.
  if (auto read = archive.read(entry, [&](std::span<const std::uint8_t> chunk) { return file->write(chunk); }); !read) {
    return read;
  }
  // close() is called explicitly because the destructor has no way to report a late write error.
  // Its message lacks a subject, so the entry's name is put in front.
  if (auto closed = file->close(); !closed) return std::unexpected("the entry `" + entry.name + "` " + closed.error());
  return {};
}

}  // namespace

// Draws names until one is free. Only a taken name leads to another draw; any other error ends the
// loop at once, since a new name would not cure it. A caller may pass its own character source,
// and an empty one selects the system's.
std::expected<std::filesystem::path, UpdateError> create_work_folder(const std::filesystem::path& temporary_folder,
                                                                     RandomCharacter random) {
  if (!random) random = system_random();
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    std::string name(kWorkFolderPrefix);
    for (std::size_t i = 0; i < kRandomLength; ++i) name += random();
    auto folder = temporary_folder / name;
    auto created = create_private_folder(folder);
    if (!created) return std::unexpected(UpdateError{UpdateErrorKind::io, {created.error()}});
    if (*created == FolderCreation::created) return folder;
  }
  return std::unexpected(UpdateError{UpdateErrorKind::io, {std::string(kTooManyTemporaryFiles)}});
}

std::expected<void, UpdateError> extract_update(std::span<const std::uint8_t> package,
                                                const std::filesystem::path& folder, std::uint64_t max_size) {
  auto archive = ZipArchive::open(package);
  if (!archive) return std::unexpected(shell_api(archive.error()));
  // Must come before the first extract_entry, so that a duplicate path or an excessive total
  // leaves the folder untouched. Errors found later, during extraction, leave the earlier entries
  // on disk.
  if (auto checked = check_entries(*archive, max_size); !checked) return std::unexpected(shell_api(checked.error()));
  auto root = ExtractionRoot::open(folder);
  if (!root) return std::unexpected(shell_api(root.error()));
  for (const auto& entry : archive->entries()) {
    if (auto extracted = extract_entry(*archive, entry, *root); !extracted) {
      return std::unexpected(shell_api(extracted.error()));
    }
  }
  return {};
}

std::expected<void, UpdateError> read_top_level_file(std::span<const std::uint8_t> package, std::string_view file_name,
                                                     const ZipChunkSink& sink) {
  auto archive = ZipArchive::open(package);
  if (!archive) return std::unexpected(shell_api(archive.error()));
  for (const auto& entry : archive->entries()) {
    if (entry.kind != ZipEntryKind::file) continue;
    const auto components = entry_components(entry.name);
    // Names that cannot be extracted are passed over here rather than reported. `./setup.msi`
    // matches "setup.msi", `bin/setup.msi` does not, and case must agree exactly. The first match
    // is read and the search ends.
    if (!components || components->size() != 1 || components->front() != file_name) continue;
    if (auto read = archive->read(entry, sink); !read) return std::unexpected(shell_api(read.error()));
    return {};
  }
  return std::unexpected(shell_api("the installer `" + std::string(file_name) + "` is not in the update package"));
}

}  // namespace vidloom
