// Verifies one file against its minisign signature the way the updater does,
// so the whole process can be timed beside `minisign -V` on the same file:
//
//   verify_bench [--copy] FILE SIG_FILE PUB_FILE
//
// Brings FILE into memory whole, reads the signature and public-key files and
// encodes them in Base64 as the updater is given them, then calls
// verify_update once over the whole buffer. By default FILE is mapped with
// its pages read in up front (the bytes are in memory before verifying
// starts, nothing copied); with --copy it is read() into a fresh buffer, as
// a download fills one, which adds the cost of faulting that buffer in.
// Prints the time spent loading and verifying to standard error; exits 0
// when the file verifies.
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "updater/signature/update_verify.hpp"

namespace {

enum class Load { map, copy };

// The file's bytes, mapped or copied; unmapped or freed when it goes.
class LoadedFile {
 public:
  LoadedFile(const char* path, Load load) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
      m_size = static_cast<std::size_t>(info.st_size);
      m_ok = load == Load::map ? map(fd) : copy(fd);
    }
    ::close(fd);
  }
  ~LoadedFile() {
    if (m_mapped != nullptr) ::munmap(m_mapped, m_size);
  }
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;

  [[nodiscard]] bool ok() const { return m_ok; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {m_mapped != nullptr ? static_cast<const std::uint8_t*>(m_mapped) : m_copy.get(), m_size};
  }

 private:
  bool map(int fd) {
    void* mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    m_mapped = mapped;
    return true;
  }
  bool copy(int fd) {
    m_copy = std::make_unique_for_overwrite<std::uint8_t[]>(m_size);
    std::size_t done = 0;
    while (done < m_size) {
      const auto count = ::read(fd, m_copy.get() + done, m_size - done);
      if (count <= 0) return false;
      done += static_cast<std::size_t>(count);
    }
    return true;
  }

  std::size_t m_size = 0;
  void* m_mapped = nullptr;
  std::unique_ptr<std::uint8_t[]> m_copy;
  bool m_ok = false;
};

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(const std::string& text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Load load = Load::map;
  if (argc == 5 && std::string_view(argv[1]) == "--copy") {
    load = Load::copy;
    ++argv;
    --argc;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: verify_bench [--copy] FILE SIG_FILE PUB_FILE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const LoadedFile package(argv[1], load);
  if (!package.ok()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string signature = base64(read_text(argv[2]));
  const std::string public_key = base64(read_text(argv[3]));
  const double load_ms = milliseconds_since(start);

  const auto verify_start = std::chrono::steady_clock::now();
  const auto verified = vidloom::verify_update(package.bytes(), signature, public_key);
  const double verify_ms = milliseconds_since(verify_start);

  std::fprintf(stderr, "load %.1f ms, verify_update %.1f ms\n", load_ms, verify_ms);
  if (!verified) {
    std::fprintf(stderr, "%s\n", verified.error().message().c_str());
    return 1;
  }
  return 0;
}
