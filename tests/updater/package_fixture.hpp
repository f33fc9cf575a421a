// Small update packages made in memory for the installation's tests: a ZIP
// archive of stored entries, and a Debian package of the fewest members
// dpkg reads (debian-binary, an uncompressed control.tar with the control
// file, an empty data.tar).
//
//   auto deb = debian_package("1.3.0-1");
//   auto package = stored_zip({{"vidloom_1.3.0-1_amd64.deb", deb}});
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vidloom::testing {

// Writes the low byte first, as ZIP numbers are stored, and keeps just the low 16 bits: 0x0800
// becomes the bytes 00 08.
inline void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

// The low half goes first as well, so 0x04034b50 becomes 50 4b 03 04, which begins with the
// letters "PK".
inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// Headers and data go straight into the output, while the directory records are gathered aside and
// appended after the last entry. Sizes and offsets are cut to 32 bits and the entry count to 16,
// so this suits small archives.
inline std::vector<std::uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  std::string directory;
  for (const auto& [name, data] : entries) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Taken before the header is written, because the directory must point at the start of that
    // header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    put32(out, 0x04034b50);
    // Version, flags, method, time and date. Method 0 is stored, which is why the data follows
    // unchanged and the same size is written twice below.
    for (const std::uint32_t field : {20u, 0x800u, 0u, 0u, 0x21u}) put16(out, field);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    out += name + data;

    put32(directory, 0x02014b50);
    // The directory record begins with one field more than the local header, the system that made
    // the entry. Its high byte 3 means Unix and gives the file mode below its meaning.
    for (const std::uint32_t field : {(3u << 8) | 30u, 20u, 0x800u, 0u, 0u, 0x21u}) put16(directory, field);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(name.size()));
    for (int i = 0; i < 4; ++i) put16(directory, 0);
    // The Unix mode of a regular file belongs in the upper 16 bits of this field.
    put32(directory, 0100644u << 16);
    put32(directory, offset);
    directory += name;
  }
  // The directory begins where the entries end, so this is read before it is appended. With no
  // entries it is 0.
  const auto start = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, start);
  put16(out, 0);
  return {out.begin(), out.end()};
}

// One ustar member, padded to whole blocks.
inline std::string tar_member(const std::string& name, const std::string& data) {
  // Numbers in this header are octal text at fixed offsets, and the zero bytes already here end
  // those fields. The name must fit in the first 100 bytes, where the mode begins.
  std::string header(512, '\0');
  header.replace(0, name.size(), name);
  char field[13];
  std::snprintf(field, sizeof field, "%07o", 0644);
  header.replace(100, 7, field);
  std::snprintf(field, sizeof field, "%011o", static_cast<unsigned>(data.size()));
  header.replace(124, 11, field);
  header.replace(136, 11, "00000000000");
  header[156] = '0';
  header.replace(257, 6, std::string("ustar\0", 6));
  header.replace(263, 2, "00");
  // The checksum is defined with its own field read as spaces, so the field is blanked once all
  // the others are set.
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  std::snprintf(field, sizeof field, "%06o", sum);
  header.replace(148, 7, field);
  std::string padded = data;
  // Rounds up to whole blocks: 5 bytes become 512, 512 stay 512, and empty data adds no block.
  padded.resize((data.size() + 511) / 512 * 512, '\0');
  return header + padded;
}

// The column widths and the two closing characters add up to 60, which holds just for names of up
// to 16 characters. Data of odd length gets a line feed that the size field does not count, as
// members start at even offsets.
inline std::string ar_member(const std::string& name, const std::string& data) {
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "100644",
                data.size());
  std::string member = std::string(header, 60) + data;
  if (data.size() % 2 != 0) member += '\n';
  return member;
}

// The members must come in this order. The 1024 zero bytes are the two empty blocks that end a tar
// archive, so alone they make an empty data.tar.
inline std::string debian_package(const std::string& version) {
  const std::string control = "Package: vidloom\nVersion: " + version + "\nArchitecture: amd64\n";
  const std::string control_tar = tar_member("./control", control) + std::string(1024, '\0');
  return "!<arch>\n" + ar_member("debian-binary", "2.0\n") + ar_member("control.tar", control_tar) +
         ar_member("data.tar", std::string(1024, '\0'));
}

}  // namespace vidloom::testing
