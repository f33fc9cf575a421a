// Extracts an update package as the installation does: reads the archive
// into memory, creates a work folder in the given folder, extracts into it.
//   extract_bench ARCHIVE FOLDER
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "updater/update_unpack.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: extract_bench ARCHIVE FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  in.seekg(0, std::ios::end);
  std::vector<std::uint8_t> package(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()));

  auto folder = vidloom::create_work_folder(argv[2]);
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().message().c_str());
    return 1;
  }
  if (auto extracted = vidloom::extract_update(package, *folder); !extracted) {
    std::fprintf(stderr, "%s\n", extracted.error().message().c_str());
    return 1;
  }
  return 0;
}
