/*
 * Chooses a content type from a file's leading bytes, falling back on its name.
 * resolve_content_type lets a ".svg" name decide at once, then tries sniff_content_type, then
 * extension_content_type, which has an answer for every name. Sniffing goes from the cheap test to
 * the costly: a table of fixed prefixes, then one function per format that needs offsets or a
 * search, with markup last. Each sniffer returns nothing when the bytes are not its own, which
 * passes control to the next. There is no state beyond constant tables, and the returned views
 * refer to string literals, so they stay valid.
 */
#include "content/content_type.hpp"

#include <algorithm>
#include <array>

namespace vidloom {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A buffer too short to hold the prefix at `at` is a plain mismatch, so callers may probe offset 8
// of a five-byte file.
bool has_prefix(Bytes bytes, std::string_view prefix, std::size_t at = 0) {
  if (bytes.size() < at + prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char p, std::uint8_t b) { return static_cast<std::uint8_t>(p) == b; });
}

bool contains(Bytes bytes, std::string_view needle, std::size_t limit) {
  // first() must not be asked for more bytes than there are, hence the clamp to the buffer's size.
  const auto window = bytes.first(std::min(limit, bytes.size()));
  return !std::ranges::search(window, needle, {}, {}, [](char c) { return static_cast<std::uint8_t>(c); }).empty();
}

struct Signature {
  // Written as sv literals so that NULs count: "II*\x00"sv has four bytes, where a view made from
  // the plain literal would stop after three.
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Fixed leading bytes; the formats that need more than a prefix follow in
// sniff_content_type.
constexpr std::array kSignatures{
    Signature{"\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{"GIF87a"sv, "image/gif"},
    Signature{"GIF89a"sv, "image/gif"},
    Signature{"\xff\xd8\xff"sv, "image/jpeg"},
    Signature{"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{"II*\x00"sv, "image/tiff"},
    Signature{"MM\x00*"sv, "image/tiff"},
    Signature{"%PDF-"sv, "application/pdf"},
    Signature{"{\\rtf"sv, "application/rtf"},
    Signature{"PK\x03\x04"sv, "application/zip"},
    Signature{"PK\x05\x06"sv, "application/zip"},
    Signature{"\x1f\x8b\x08"sv, "application/gzip"},
    Signature{"BZh"sv, "application/x-bzip2"},
    Signature{"\xfd"
              "7zXZ\x00"sv,
              "application/x-xz"},
    Signature{"\x28\xb5\x2f\xfd"sv, "application/zstd"},
    Signature{"7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    Signature{"Rar!\x1a\x07"sv, "application/vnd.rar"},
    Signature{"OggS"sv, "audio/ogg"},
    Signature{"fLaC"sv, "audio/x-flac"},
    Signature{"ID3"sv, "audio/mpeg"},
    Signature{"wOFF"sv, "font/woff"},
    Signature{"wOF2"sv, "font/woff2"},
    Signature{"OTTO"sv, "font/otf"},
    Signature{"\x00\x01\x00\x00\x00"sv, "font/ttf"},
    Signature{"\x00"
              "asm"sv,
              "application/wasm"},
    Signature{"\x7f"
              "ELF"sv,
              "application/x-executable"},
    Signature{"SQLite format 3\x00"sv, "application/vnd.sqlite3"},
};

// Whether some signature of the table begins with the byte: text, the usual
// case, mostly begins with none of them and skips the table.
constexpr std::array<bool, 256> kSignatureLeads = [] {
  std::array<bool, 256> leads{};
  // The cast matters where char is signed: 0x89, which begins the PNG entry, would otherwise be a
  // negative index.
  for (const auto& signature : kSignatures) leads[static_cast<std::uint8_t>(signature.magic.front())] = true;
  return leads;
}();

std::optional<std::string_view> sniff_riff(Bytes bytes) {
  if (!has_prefix(bytes, "RIFF")) return std::nullopt;
  // Bytes 4 to 7 hold the chunk size, which varies, so the form name is looked for at offset 8.
  if (has_prefix(bytes, "WEBP", 8)) return "image/webp";
  if (has_prefix(bytes, "WAVE", 8)) return "audio/x-wav";
  if (has_prefix(bytes, "AVI ", 8)) return "video/x-msvideo";
  return std::nullopt;
}

// ISO base media files: "ftyp" at offset 4, then the major brand.
std::optional<std::string_view> sniff_iso_media(Bytes bytes) {
  // Twelve bytes are needed for the brand at offsets 8 to 11 to be complete. A brand not listed
  // below, such as "isom", counts as MP4.
  if (!has_prefix(bytes, "ftyp", 4) || bytes.size() < 12) return std::nullopt;
  if (has_prefix(bytes, "M4A ", 8)) return "audio/mp4";
  if (has_prefix(bytes, "qt  ", 8)) return "video/quicktime";
  if (has_prefix(bytes, "avif", 8)) return "image/avif";
  if (has_prefix(bytes, "heic", 8) || has_prefix(bytes, "heix", 8)) return "image/heic";
  return "video/mp4";
}

// EBML files: WebM unless the document type says Matroska.
std::optional<std::string_view> sniff_ebml(Bytes bytes) {
  if (!has_prefix(bytes, "\x1a\x45\xdf\xa3")) return std::nullopt;
  // The document type has no fixed offset in the header, so the first 64 bytes are searched for
  // it.
  if (contains(bytes, "matroska", 64)) return "video/x-matroska";
  return "video/webm";
}

// An MS-DOS stub is a Windows program when its header points at a "PE" signature.
std::optional<std::string_view> sniff_portable_executable(Bytes bytes) {
  // The header must reach byte 63, the last one read for the offset below.
  if (!has_prefix(bytes, "MZ") || bytes.size() < 64) return std::nullopt;
  // Little-endian: 80 00 00 00 gives 128. Each byte is widened before its shift, since a byte
  // promoted to int could overflow when shifted by 24.
  const std::size_t pe_offset = static_cast<std::size_t>(bytes[60]) | static_cast<std::size_t>(bytes[61]) << 8 |
                                static_cast<std::size_t>(bytes[62]) << 16 | static_cast<std::size_t>(bytes[63]) << 24;
  // The explicit length keeps the two NULs in the comparison.
  if (has_prefix(bytes, std::string_view("PE\0\0", 4), pe_offset))
    return "application/vnd.microsoft.portable-executable";
  return std::nullopt;
}

bool is_html_space(std::uint8_t b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f';
}

std::uint8_t ascii_lower(std::uint8_t b) {
  // Changes ASCII letters alone, whatever the locale: 'A' (65) becomes 'a' (97), and bytes from
  // 0x80 up stay as they are.
  return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 32) : b;
}

// `prefix` is lower case.
bool has_prefix_ignoring_case(Bytes bytes, std::string_view prefix, std::size_t at) {
  if (bytes.size() < at + prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(bytes[at + i]) != static_cast<std::uint8_t>(prefix[i])) return false;
  }
  return true;
}

// The openings by which HTML is recognised, as browsers sniff it: each must be
// followed by a space or ">" so "<bold" is no "<b".
constexpr std::array<std::string_view, 17> kHtmlOpenings{
    "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
    "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--",
};

std::optional<std::string_view> sniff_text(Bytes bytes) {
  // Tested at byte 0, before a byte order mark or white space is skipped; those are allowed before
  // markup only.
  if (has_prefix(bytes, "#!")) return "text/x-shellscript";
  std::size_t at = 0;
  if (has_prefix(bytes, "\xef\xbb\xbf")) at = 3;
  while (at < bytes.size() && is_html_space(bytes[at])) ++at;
  if (at == bytes.size() || bytes[at] != '<') return std::nullopt;
  for (const auto opening : kHtmlOpenings) {
    if (!has_prefix_ignoring_case(bytes, opening, at)) continue;
    const std::size_t end = at + opening.size();
    // "<body>" first matches "<b", but the next byte is "o", so the loop goes on until "<body"
    // matches with ">" after it. An opening that ends the buffer does not count.
    if (end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '>')) return "text/html";
  }
  if (has_prefix(bytes, "<?xml", at)) return "text/xml";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  // front() below needs at least one byte.
  if (bytes.empty()) return std::nullopt;
  if (has_prefix(bytes, "BM")) return "image/bmp";
  // A lead byte that matches only opens the table, it does not settle the type: "RIFF" shares its
  // "R" with "Rar!", matches no entry and goes on to sniff_riff.
  if (kSignatureLeads[bytes.front()]) {
    for (const auto& signature : kSignatures) {
      if (has_prefix(bytes, signature.magic)) return signature.type;
    }
  }
  for (const auto sniff : {sniff_riff, sniff_iso_media, sniff_ebml, sniff_portable_executable, sniff_text}) {
    if (auto type = sniff(bytes)) return type;
  }
  return std::nullopt;
}

std::string_view extension_content_type(std::string_view name) {
  const auto dot = name.rfind('.');
  // "app.min.js" gives "js". A name without a dot is itself taken as the extension, so plain "css"
  // gives text/css.
  const auto extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  struct Extension {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array kExtensions{
      Extension{"js", "text/javascript"},
      Extension{"mjs", "text/javascript"},
      Extension{"css", "text/css"},
      Extension{"html", "text/html"},
      Extension{"svg", "image/svg+xml"},
      Extension{"json", "application/json"},
      Extension{"jsonld", "application/ld+json"},
      Extension{"csv", "text/csv"},
      Extension{"ico", "image/vnd.microsoft.icon"},
      Extension{"rtf", "application/rtf"},
      Extension{"mp4", "video/mp4"},
      Extension{"bin", "application/octet-stream"},
  };
  for (const auto& entry : kExtensions) {
    // The comparison is case-sensitive: "JS" matches no entry and gets the HTML default.
    if (entry.extension == extension) return entry.type;
  }
  return "text/html";
}

std::string resolve_content_type(std::span<const std::uint8_t> bytes, std::string_view name) {
  // Must come before sniffing: an SVG file that opens with "<?xml" would otherwise be reported as
  // text/xml.
  if (name.ends_with(".svg")) return std::string(extension_content_type(name));
  if (const auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain") {
    return std::string(*sniffed);
  }
  // Reached by formats without a signature, such as scripts and style sheets. Recognised bytes win
  // over the name, so PNG data called "a.js" is still image/png.
  return std::string(extension_content_type(name));
}

}  // namespace vidloom
