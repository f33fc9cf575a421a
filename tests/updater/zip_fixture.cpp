/*
 * Writes a source tree into a temporary folder, has make_zip.py pack it there and returns the
 * archive's bytes. A test calls write_tree before make when the kind of archive reads the source
 * folder. Each fixture has one folder, created by its constructor and removed by its destructor,
 * and each call of make replaces the archive in it.
 */
#include "tests/updater/zip_fixture.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/updater/build_machine.hpp"

namespace vidloom::testing {

std::vector<TreeItem> sample_tree() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of a compressible text file\n";
  // The seed is fixed and the standard defines this generator's sequence, so the noise is the same
  // in every run.
  std::mt19937 generator(7);
  std::string noise(2'500'000, '\0');
  for (auto& c : noise) c = static_cast<char>(generator());
  // Folders are listed as items of their own because the tests compare every archive entry,
  // folders included, with this list.
  return {
      {"empty", ""},
      {"empty-folder/", ""},
      {"noise.bin", noise},
      {"setup.msi", text},
      {"sub/", ""},
      {"sub/deeper/", ""},
      {"sub/deeper/caf\xc3\xa9.txt", "caf\xc3\xa9\n"},
      {"sub/small.txt", "small\n"},
  };
}

ZipFixture::ZipFixture() : m_folder(make_shared_temporary_folder("vidloom-zip")) {}

ZipFixture::~ZipFixture() {
  // The overloads that take an error code do not throw for file system errors, which must not
  // leave a destructor.
  std::error_code ignored;
  // Without the owner's write and search rights on the folder, its contents could not be removed.
  std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(m_folder, ignored);
}

void ZipFixture::write_tree(const std::vector<TreeItem>& items) const {
  const auto source = m_folder / "source";
  std::filesystem::create_directories(source);
  for (const auto& item : items) {
    // Names are UTF-8 on every system, whatever its narrow encoding.
    const auto path = source / std::u8string_view(reinterpret_cast<const char8_t*>(item.name.data()), item.name.size());
    if (item.name.ends_with('/')) {
      std::filesystem::create_directories(path);
    } else {
      write_file(path, item.contents);
    }
  }
}

std::vector<std::uint8_t> ZipFixture::make(const std::vector<std::string>& arguments) const {
  const auto out = m_folder / "archive.zip";
  // Info-ZIP adds to an archive that exists, so one left by an earlier call would mix its entries
  // into this one.
  std::filesystem::remove(out);
  std::vector<std::string> argv{"python3", VIDLOOM_MAKE_ZIP_SCRIPT, arguments.at(0), build_machine_path(out)};
  // The order is kind, output, source if any, then options: {"infozip", "-y"} becomes infozip OUT
  // SOURCE -y. An empty list has already thrown at at(0).
  const auto& kind = arguments.at(0);
  if (kind == "infozip" || kind == "python" || kind == "raw") argv.push_back(build_machine_path(m_folder / "source"));
  argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
  if (!run_on_build_machine(argv)) throw std::runtime_error("make_zip.py " + kind + " failed");
  const std::string bytes = read_file(out);
  return {bytes.begin(), bytes.end()};
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream contents;
  // For an empty file this sets the stream's fail bit, but str() still gives the empty string.
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace vidloom::testing
