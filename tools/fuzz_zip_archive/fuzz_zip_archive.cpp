// Feeds arbitrary bytes to the ZIP reader as a downloaded package would
// arrive, reads every entry to a sink and checks what must hold for whatever
// it accepts; then extracts it as an update would, into a fresh work folder
// below a scratch folder of the run, and checks that nothing was written
// outside that work folder and that no link was made.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "updater/archive/update_unpack.hpp"
#include "updater/archive/zip_archive.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Archives that declare more than this are only read, not extracted: every
// entry writes at most its declared size, so this bounds what one input can
// put on the disk.
constexpr std::uint64_t kExtractionBudget = 8U << 20U;

std::filesystem::path& scratch_root() {
  static std::filesystem::path root = [] {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/vidloom-fuzz-zip-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_root(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return root;
}

// The path an entry name leads to below the work folder, as extraction reads
// it: "/" and "\" separate, empty and "." components add nothing.
std::filesystem::path entry_path(std::string_view name) {
  std::filesystem::path path;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && name[end] != '/' && name[end] != '\\') ++end;
    const std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") path /= std::string(component);
    start = end + 1;
  }
  return path;
}

void check_extraction(std::span<const std::uint8_t> bytes, const vidloom::ZipArchive& archive) {
  auto folder = vidloom::create_work_folder(scratch_root());
  require(folder.has_value());
  const auto extracted = vidloom::extract_update(bytes, *folder);

  // Nothing beside the work folder, and nothing in it that links elsewhere.
  std::size_t beside = 0;
  for (const auto& item : std::filesystem::directory_iterator(scratch_root())) {
    require(item.path() == *folder);
    ++beside;
  }
  require(beside == 1);
  for (const auto& item : std::filesystem::recursive_directory_iterator(*folder)) {
    require(!item.is_symlink());
  }

  if (extracted) {
    // The last entry of each path is what stays there.
    std::map<std::filesystem::path, const vidloom::ZipEntry*> last;
    for (const auto& entry : archive.entries()) last[entry_path(entry.name)] = &entry;
    for (const auto& [path, entry] : last) {
      const auto status = std::filesystem::symlink_status(*folder / path);
      if (entry->kind == vidloom::ZipEntryKind::folder) {
        require(std::filesystem::is_directory(status));
      } else {
        require(std::filesystem::is_regular_file(status));
        require(std::filesystem::file_size(*folder / path) == entry->uncompressed_size);
      }
    }
  } else {
    require(!extracted.error().message().empty());
  }
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto archive = vidloom::ZipArchive::open(bytes);
  if (!archive) {
    require(!archive.error().empty());
    return 0;
  }
  // Each entry's header takes 46 bytes of the central directory.
  require(archive->entries().size() <= size / 46);
  std::uint64_t declared = 0;
  for (const auto& entry : archive->entries()) {
    std::uint64_t produced = 0;
    auto read = archive->read(entry, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
      require(!chunk.empty());
      produced += chunk.size();
      return {};
    });
    if (read) {
      require(produced == entry.uncompressed_size);
    } else {
      require(!read.error().empty());
      require(produced <= entry.uncompressed_size);
    }
    declared += entry.uncompressed_size <= kExtractionBudget ? entry.uncompressed_size : kExtractionBudget + 1;
  }
  if (declared <= kExtractionBudget) check_extraction(bytes, *archive);
  return 0;
}
