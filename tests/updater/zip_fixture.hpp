// ZIP archives for the updater's tests, made at test time by real tools
// (Info-ZIP `zip`, Python's zipfile, the `zstd` command) through
// make_zip.py, inside a temporary folder that goes with the test.
//
//   ZipFixture fixture;
//   fixture.write_tree({{"docs/", ""}, {"docs/a.txt", "hello"}});
//   auto bytes = fixture.make({"infozip", "-Z", "bzip2"});
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vidloom::testing {

struct TreeItem {
  // A trailing "/" makes a folder.
  std::string name;
  std::string contents;
};

// Files of every kind the reader must handle: compressible text, random
// bytes over several output chunks, an empty file, nested and empty folders,
// a UTF-8 name.
[[nodiscard]] std::vector<TreeItem> sample_tree();

class ZipFixture {
 public:
  ZipFixture();
  ~ZipFixture();
  ZipFixture(const ZipFixture&) = delete;
  ZipFixture& operator=(const ZipFixture&) = delete;

  [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }
  // The source tree that `make` archives, below folder()/source.
  void write_tree(const std::vector<TreeItem>& items) const;
  // Runs make_zip.py KIND OUT [SOURCE] ARGS... and returns the archive. The
  // source folder is passed for the kinds that read one. Throws on failure.
  [[nodiscard]] std::vector<std::uint8_t> make(const std::vector<std::string>& arguments) const;

 private:
  std::filesystem::path m_folder;
};

[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace vidloom::testing
