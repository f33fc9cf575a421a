/*
 * Writes shell scripts that leave their arguments and process facts in files, and reads those
 * files back. A script and the test share nothing but the records folder, where the appearance of
 * a record under its final name signals that it is complete. The constructor changes PATH for the
 * whole process and the destructor restores it, so overlapping objects must be destroyed in
 * reverse order of creation.
 */
#include "tests/updater/stub_programs.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace vidloom::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

StubPrograms::StubPrograms() {
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and `pattern` holds the real
  // folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "vidloom-stubs-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_root = pattern;
  m_bin = m_root / "bin";
  m_elsewhere = m_root / "elsewhere";
  m_records = m_root / "records";
  fs::create_directories(m_bin);
  fs::create_directories(m_elsewhere);
  fs::create_directories(m_records);
  // Stays empty when PATH was not set at all, so that the destructor unsets it again instead of
  // leaving an empty value.
  if (const char* path = ::getenv("PATH")) m_old_path = path;
  const std::string path = m_bin.string() + (m_old_path ? ":" + *m_old_path : std::string());
  ::setenv("PATH", path.c_str(), 1);
}

StubPrograms::~StubPrograms() {
  if (m_old_path) {
    ::setenv("PATH", m_old_path->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  std::error_code ignored;
  fs::remove_all(m_root, ignored);
}

fs::path StubPrograms::add(const std::string& name, const std::string& tail, bool by_first_argument) {
  return write(m_bin, name, tail, by_first_argument);
}

fs::path StubPrograms::add_elsewhere(const std::string& name, const std::string& tail) {
  return write(m_elsewhere, name, tail, false);
}

fs::path StubPrograms::write(const fs::path& folder, const std::string& name, const std::string& tail,
                             bool by_first_argument) {
  const auto path = folder / name;
  // The info file is complete before the arguments file appears under its
  // final name, so a reader that sees the one sees both.
  std::ofstream script(path);
  script << "#!/bin/sh\n"
         << "out='" << (m_records / name).string() << "'\n";
  // With name "tool" and first argument "/run" the record is "toolrun". Slashes are removed
  // because the result is a file name.
  if (by_first_argument) script << "out=\"$out$(printf %s \"$1\" | tr -d /)\"\n";
  // Field 6 of the stat line is the session id. It is put in front of the arguments and shifted
  // off again, which leaves "$@" as the program received it.
  script << "set -- $(cut -d' ' -f6 /proc/$$/stat) \"$@\"\n"
         << "session=$1\nshift\n"
         << "printf '%s\\n%s\\n%s\\n' \"$$\" \"$session\" \"$(readlink /proc/$$/fd/1)\" > \"$out.info\"\n"
         << ": > \"$out.part\"\n"
         << "for argument in \"$@\"; do printf '%s\\0' \"$argument\" >> \"$out.part\"; done\n"
         << "mv \"$out.part\" \"$out\"\n"
         << tail << '\n';
  script.close();
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return path;
}

bool StubPrograms::recorded(const std::string& name) const {
  return fs::exists(m_records / name);
}

std::optional<StubRecord> StubPrograms::record(const std::string& name, std::chrono::seconds patience) const {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!recorded(name)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StubRecord record;
  const auto arguments = read_file(m_records / name);
  // A NUL ends each argument, so "a\0\0" reads back as "a" and an empty argument, and an empty
  // file as no arguments.
  for (std::size_t begin = 0; begin < arguments.size();) {
    const auto end = arguments.find('\0', begin);
    record.arguments.push_back(arguments.substr(begin, end - begin));
    begin = end + 1;
  }
  std::ifstream info(m_records / (name + ".info"));
  info >> record.pid >> record.session;
  // Skips the newline left after the session number; without this getline would return an empty
  // line.
  info.ignore();
  std::getline(info, record.output);
  return record;
}

}  // namespace vidloom::testing
