/*
 * Feeds resolve_content_type pairs of file bytes and name and compares the MIME type it gives
 * back. Together the tables pin an order of decision: a name ending in exactly .svg wins outright,
 * then a known opening in the bytes, then the text after the name's last dot, and text/html when
 * nothing matches. The last test sends files from the content folder through the same order.
 */
#include "content/content_type.hpp"

#include <gtest/gtest.h>

#include "tests/content/test_store.hpp"

namespace vidloom {
namespace {

using testing::bytes_of;

// The bytes are an owning string because many openings contain zeros, which the s literals keep
// and a conversion from a plain literal would stop at.
struct TypeCase {
  std::string bytes;
  std::string_view name;
  std::string_view type;
};

// Pads with zero bytes up to size; a longer head would be cut instead.
std::string with_zeros(std::string head, std::size_t size) {
  head.resize(size, '\0');
  return head;
}

// A DOS stub whose header points at a "PE" signature at offset 64.
std::string portable_executable() {
  std::string stub = with_zeros("MZ", 68);
  // The header field at offset 60 is a little-endian 32-bit offset, so 64 in its low byte and
  // zeros after it read as 64.
  stub[60] = 64;
  // The explicit length 4 keeps the signature's two zeros, which fill the stub's last bytes, 66
  // and 67.
  stub.replace(64, 4, std::string("PE\0\0", 4));
  return stub;
}

TEST(ResolveContentType, SniffsSignaturesBeforeTheExtension) {
  using namespace std::string_literals;
  // Several names contradict their bytes, such as PNG bytes under a.js, so a lookup by name first
  // would fail here. The MP4 and ELF literals are split because the hex escape would take the
  // following f or E as another digit. The last row is 15 bytes, too short to hold the offset
  // field at 60, so the name decides.
  const TypeCase cases[] = {
      {"BM\x36\x4f\x01\x00"s, "banner.bmp", "image/bmp"},
      {"BM\x36\x4f\x01\x00"s, "banner.js", "image/bmp"},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "a.js", "image/png"},
      {"GIF89a\x01\x00"s, "a", "image/gif"},
      {"GIF87a\x01\x00"s, "a", "image/gif"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"s, "a", "image/jpeg"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "a", "image/webp"},
      {"\0\0\x01\0\x01\0\x10\x10"s, "favicon", "image/vnd.microsoft.icon"},
      {"%PDF-1.7\n"s, "a.html", "application/pdf"},
      {"PK\x03\x04\x14\0"s, "a.json", "application/zip"},
      {"\x1f\x8b\x08\0\0\0\0\0"s, "a.tar.gz", "application/gzip"},
      {"\0\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       "a", "video/mp4"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"s, "a", "video/webm"},
      {"\0asm\x01\0\0\0"s, "a.js", "application/wasm"},
      {"\x7f"
       "ELF\x02\x01\x01\0"s,
       "a", "application/x-executable"},
      {portable_executable(), "setup", "application/vnd.microsoft.portable-executable"},
      // Text by its opening: case, leading white space and the tag's end all count.
      {"<!DOCTYPE html>\r\n<html>", "page", "text/html"},
      {"<!doctype html>", "page.js", "text/html"},
      {"  \r\n\t<HTML lang=\"en\">", "page.css", "text/html"},
      {"<body>", "x", "text/html"},
      {"<!-- note -->", "x", "text/html"},
      {"<p>hi</p>", "x", "text/html"},
      {"<?xml version=\"1.0\"?><a/>", "x", "text/xml"},
      {"#!/bin/sh\necho hi\n", "run.js", "text/x-shellscript"},
      // Openings that only look alike are not HTML.
      {"<bold>", "x.css", "text/css"},
      {"<html", "x.css", "text/css"},
      {"MZ this is text", "x.js", "text/javascript"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_content_type(bytes_of(c.bytes), c.name), c.type) << "name: " << c.name;
  }
}

TEST(ResolveContentType, SvgNamesGoByTheirExtension) {
  // HTML bytes under missing.svg are what a request for an absent image yields once the index page
  // stands in for it.
  const TypeCase cases[] = {
      {"<!DOCTYPE html><html>", "missing.svg", "image/svg+xml"},
      {"\x89PNG\r\n\x1a\n", "assets/logo-text.svg", "image/svg+xml"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "logo.svg", "image/svg+xml"},
      // The rule is exact: another case is just another extension, and the sniffer decides.
      {"<!DOCTYPE html>", "logo.SVG", "text/html"},
      {"<svg/>", "logo.SVG", "text/html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_content_type(bytes_of(c.bytes), c.name), c.type) << "name: " << c.name;
  }
}

TEST(ResolveContentType, UnrecognisedBytesGoByTheExtensionTable) {
  // The lone x matches no signature, which leaves the name to decide. A name without a dot counts
  // as its own extension, so js matches; a.b/c gives b/c, which does not.
  const TypeCase cases[] = {
      {"x", "main.js", "text/javascript"},
      {"x", "worker.mjs", "text/javascript"},
      {"x", "style.css", "text/css"},
      {"x", "page.html", "text/html"},
      {"x", "data.json", "application/json"},
      {"x", "data.jsonld", "application/ld+json"},
      {"x", "table.csv", "text/csv"},
      {"x", "favicon.ico", "image/vnd.microsoft.icon"},
      {"x", "letter.rtf", "application/rtf"},
      {"x", "clip.mp4", "video/mp4"},
      {"x", "blob.bin", "application/octet-stream"},
      // The text after the last ".", compared exactly; anything else is HTML.
      {"x", "archive.tar.js", "text/javascript"},
      {"x", "main.js.map", "text/html"},
      {"x", "MAIN.JS", "text/html"},
      {"x", "js", "text/javascript"},
      {"x", "assets", "text/html"},
      {"x", "name.", "text/html"},
      {"x", "a.b/c", "text/html"},
      {"", "", "text/html"},
      {"* { margin: 0; }", "style.css", "text/css"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_content_type(bytes_of(c.bytes), c.name), c.type) << "name: " << c.name;
  }
}

TEST(ResolveContentType, TheStoresOwnFilesGetTheirServedTypes) {
  const std::pair<std::string_view, std::string_view> files[] = {
      {"splashscreen.html", "text/html"},
      {"index.html", "text/html"},
      {"style.css", "text/css"},
      {"script.js", "text/javascript"},
      {"main.js", "text/javascript"},
      {"assets/adguard.js", "text/javascript"},
      {"assets/logo-text.svg", "image/svg+xml"},
      {"assets/banner.bmp", "image/bmp"},
      {"assets/dialogImage.bmp", "image/bmp"},
  };
  for (const auto& [file, type] : files) {
    EXPECT_EQ(resolve_content_type(testing::read_content_file(file), file), type) << file;
  }
}

}  // namespace
}  // namespace vidloom
