// Extracts an update package as the installation does: reads the archive
// into memory, creates a work folder in the given folder, extracts into it.
//   extract_bench ARCHIVE FOLDER
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>

#include "updater/archive/update_unpack.hpp"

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
  const auto size = static_cast<std::size_t>(in.tellg());
  // Left uninitialised, as a download buffer is filled straight away.
  const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size));
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::span<const std::uint8_t> package(bytes.get(), size);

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
