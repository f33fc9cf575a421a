/*
 * Reads a Debian package's version straight from its bytes and compares such a version with a
 * program's own. The package is split into ar members, the control archive among them is unpacked
 * if it is compressed, the control file is found in the resulting tar, and its Version field is
 * looked up. Each stage hands the next a view instead of a copy, so the package bytes and the
 * unpacked buffer must outlive the stages that follow. The first stage that fails ends the read,
 * and its message goes to the caller unchanged.
 */
#include "updater/install/debian_package_control.hpp"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace vidloom {
namespace {

constexpr std::string_view kArMagic = "!<arch>\n";
constexpr std::size_t kArHeaderSize = 60;
constexpr std::size_t kTarBlock = 512;
// A control archive holds the control file and a few small scripts and
// lists; past this it is not one.
constexpr std::size_t kControlArchiveMaxSize = std::size_t{64} << 20;

std::unexpected<std::string> failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Text made only of padding, or empty text, gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view padding = " ") {
  const auto first = text.find_first_not_of(padding);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(padding) - first + 1);
}

// A decimal or octal number field as ar and tar write them: digits, padded
// with spaces or NULs.
std::optional<std::uint64_t> number(std::string_view field, unsigned base) {
  // The length is passed because a plain literal would end at the NUL, and only spaces would then
  // be trimmed.
  field = trimmed(field, std::string_view(" \0", 2));
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : field) {
    const auto digit = static_cast<unsigned>(c - '0');
    // The bound is tested before multiplying, so a value past 64 bits gives none instead of
    // wrapping. In base 8, "0000644" yields 420, while an "8" anywhere refuses the field.
    if (c < '0' || digit >= base || value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// Both members are views into the package bytes and stay valid only as long as those do.
struct ArMember {
  std::string_view name;
  std::span<const std::uint8_t> data;
};

std::expected<std::vector<ArMember>, std::string> ar_members(std::span<const std::uint8_t> bytes) {
  if (!text_of(bytes).starts_with(kArMagic)) return failure("the Debian package is not an ar archive");
  std::vector<ArMember> members;
  for (std::size_t at = kArMagic.size(); at < bytes.size();) {
    // Comparing with the bytes left, instead of adding to `at`, cannot overflow; the same holds
    // for the size check below.
    if (bytes.size() - at < kArHeaderSize) return failure("the Debian package is cut short");
    const auto header = text_of(bytes.subspan(at, kArHeaderSize));
    // The size is decimal text at offset 48 of the header, and the two bytes at 58 close every ar
    // header, so a wrong offset shows up here.
    const auto size = number(header.substr(48, 10), 10);
    if (!size || header.substr(58, 2) != "`\n") return failure("the Debian package's ar archive is damaged");
    at += kArHeaderSize;
    if (*size > bytes.size() - at) return failure("the Debian package is cut short");
    auto name = trimmed(header.substr(0, 16));
    // Some ar writers end names with "/". A name that is just "/" is kept whole.
    if (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    members.push_back({name, bytes.subspan(at, static_cast<std::size_t>(*size))});
    // Members start on even offsets: one of 5 bytes is followed by a padding byte, so the position
    // moves by 6. If that byte is absent after the last member, the position passes the end and
    // the loop stops.
    at += static_cast<std::size_t>(*size) + (*size % 2);
  }
  return members;
}

struct InflateEnd {
  void operator()(z_stream* stream) const {
    inflateEnd(stream);
    delete stream;
  }
};

std::expected<std::vector<std::uint8_t>, std::string> gunzip(std::span<const std::uint8_t> compressed) {
  auto owned = std::make_unique<z_stream>();
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(owned.get(), 16 + MAX_WBITS) != Z_OK) return failure("zlib could not start inflating");
  // The deleter that calls inflateEnd takes over only after initialisation has succeeded; until
  // then the plain owner just frees the memory.
  const std::unique_ptr<z_stream, InflateEnd> stream(owned.release());
  // This limit also keeps the narrowing of the size to uInt below from losing bits.
  if (compressed.size() > kControlArchiveMaxSize) return failure("the package's control archive is too large");
  stream->next_in = const_cast<Bytef*>(compressed.data());
  stream->avail_in = static_cast<uInt>(compressed.size());
  std::vector<std::uint8_t> out;
  for (;;) {
    const std::size_t before = out.size();
    if (before >= kControlArchiveMaxSize) return failure("the package's control archive is too large");
    // The buffer starts at 64 KiB and doubles up to the cap, so a small input that expands
    // enormously cannot exhaust memory.
    out.resize(std::min(kControlArchiveMaxSize, std::max<std::size_t>(before * 2, 65536)));
    // Set anew each round, because the resize may have moved the buffer.
    stream->next_out = out.data() + before;
    stream->avail_out = static_cast<uInt>(out.size() - before);
    const int status = inflate(stream.get(), Z_NO_FLUSH);
    // Drops the unwritten tail, so that the size is again the count of bytes produced, which the
    // next round starts from.
    out.resize(out.size() - stream->avail_out);
    if (status == Z_STREAM_END) return out;
    // Input that ends early lands here too: with nothing left to read, inflate reports a buffer
    // error instead of Z_OK.
    if (status != Z_OK) return failure("the package's control archive is not valid gzip data");
  }
}

struct FreeDecompressor {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

std::expected<std::vector<std::uint8_t>, std::string> unzstd(std::span<const std::uint8_t> compressed) {
  const std::unique_ptr<ZSTD_DCtx, FreeDecompressor> context(ZSTD_createDCtx());
  if (!context) return failure("libzstd could not start decompressing");
  ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
  std::vector<std::uint8_t> out;
  // Any nonzero value gets the loop started; afterwards it holds libzstd's result, which is 0 once
  // a frame is fully decoded and flushed.
  std::size_t pending = 1;
  while (pending != 0) {
    const std::size_t before = out.size();
    if (before >= kControlArchiveMaxSize) return failure("the package's control archive is too large");
    out.resize(std::min(kControlArchiveMaxSize, std::max<std::size_t>(before * 2, 65536)));
    ZSTD_outBuffer output{out.data() + before, out.size() - before, 0};
    const std::size_t consumed_before = input.pos;
    pending = ZSTD_decompressStream(context.get(), &output, &input);
    out.resize(before + output.pos);
    if (ZSTD_isError(pending)) return failure("the package's control archive is not valid Zstandard data");
    // The frame is unfinished, yet the round neither read nor wrote anything, so further rounds
    // would loop forever.
    if (pending != 0 && input.pos == input.size && output.pos == 0 && consumed_before == input.pos) {
      return failure("the package's control archive is cut short");
    }
  }
  return out;
}

// The contents of the tar member named "control" or "./control".
std::expected<std::string_view, std::string> tar_control_file(std::span<const std::uint8_t> tar) {
  for (std::size_t at = 0; tar.size() - at >= kTarBlock;) {
    const auto header = text_of(tar.subspan(at, kTarBlock));
    // A block of zeros marks the end of a tar archive.
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const auto size = number(header.substr(124, 12), 8);
    if (!size) return failure("the package's control archive is damaged");
    at += kTarBlock;
    if (*size > tar.size() - at) return failure("the package's control archive is cut short");
    // A name that fills all 100 bytes has no NUL; find then gives npos and the minimum makes it
    // 100.
    const auto name = header.substr(0, std::min<std::size_t>(header.substr(0, 100).find('\0'), 100));
    const char type = header[156];
    // Both '0' and NUL mark a regular file, NUL being the older form, so a folder or link named
    // "control" is passed over.
    if ((type == '0' || type == '\0') && (name == "control" || name == "./control")) {
      return text_of(tar.subspan(at, static_cast<std::size_t>(*size)));
    }
    at += static_cast<std::size_t>((*size + kTarBlock - 1) / kTarBlock * kTarBlock);
  }
  return failure("the package has no control file");
}

// The value of a field of the control file's one paragraph. Field names
// compare without regard to case; continuation lines are not part of a
// simple field such as `Version`.
std::optional<std::string_view> control_field(std::string_view control, std::string_view field) {
  for (std::size_t at = 0; at < control.size();) {
    auto end = control.find('\n', at);
    if (end == std::string_view::npos) end = control.size();
    const auto line = control.substr(at, end - at);
    at = end + 1;
    // A blank line ends the paragraph; leaving here also ensures that `line.front()` below has a
    // character to read.
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t') continue;
    const auto name = line.substr(0, colon);
    // Setting bit 0x20 folds ASCII letters: 'V' (0x56) and 'v' (0x76) both become 0x76.
    if (std::ranges::equal(name, field, [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
      // Only the first colon splits the line, so an epoch stays in the value: "Version: 1:2.0-1"
      // gives "1:2.0-1".
      return trimmed(line.substr(colon + 1), " \t\r");
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> debian_package_version(std::span<const std::uint8_t> package) {
  auto members = ar_members(package);
  if (!members) return std::unexpected(members.error());
  // The format requires this member to come first; any 2.x format version is accepted.
  if (members->empty() || members->front().name != "debian-binary" ||
      !text_of(members->front().data).starts_with("2.")) {
    return failure("the file is not a Debian binary package");
  }
  const auto control =
      std::ranges::find_if(*members, [](const ArMember& m) { return m.name.starts_with("control.tar"); });
  if (control == members->end()) return failure("the Debian package has no control archive");

  // Declared outside the branch because `tar`, and later the control file's text and the version,
  // point into it.
  std::vector<std::uint8_t> decompressed;
  std::span<const std::uint8_t> tar = control->data;
  if (control->name == "control.tar.gz" || control->name == "control.tar.zst") {
    auto unpacked = control->name.ends_with(".gz") ? gunzip(control->data) : unzstd(control->data);
    if (!unpacked) return std::unexpected(unpacked.error());
    decompressed = std::move(*unpacked);
    tar = decompressed;
  } else if (control->name != "control.tar") {
    // Other compressions, such as control.tar.xz, are refused by name.
    return failure("the Debian package's " + std::string(control->name) + " is not read");
  }
  auto file = tar_control_file(tar);
  if (!file) return std::unexpected(file.error());
  const auto version = control_field(*file, "Version");
  if (!version || version->empty()) return failure("the Debian package's control file has no Version field");
  // Copied, since the view would dangle once the unpacked buffer is gone.
  return std::string(*version);
}

bool debian_version_matches(std::string_view package_version, std::string_view program_version) {
  const auto revision = package_version.rfind('-');
  // A version with no "-", or with nothing after the last one, has no revision and never matches.
  if (revision == std::string_view::npos || revision + 1 == package_version.size()) return false;
  std::string upstream(program_version);
  const auto release_end = upstream.find_first_not_of("0123456789.");
  // Only a "-" directly after the leading digits and dots changes, so 1.3.0-rc-1 becomes
  // 1.3.0~rc-1, and 1.3.0+a-b stays as it is.
  if (release_end != std::string::npos && upstream[release_end] == '-') upstream[release_end] = '~';
  return package_version.substr(0, revision) == upstream;
}

}  // namespace vidloom
