// read_release_document: reads a release document file the way the update
// check reads an endpoint's answer, and prints what the check would take from
// it for one platform key (this build's own by default):
//
//   read_release_document <latest.json> [<platform key>]
//   version: 1.3.0
//   pub_date: 2026-01-02T03:04:05Z
//   url: https://example.com/vidloom_1.3.0_amd64.deb.zip
//   signature: dW50cnVzdGVk...
//   notes: ...
//
// The notes come last, since they may run over several lines.
//
// Exits with status 1 and a line on standard error when the file cannot be
// read or is not a release document with a package for the platform key.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "updater/release/build_target.hpp"
#include "updater/release/date_time.hpp"
#include "updater/release/json_reader.hpp"
#include "updater/release/release_document.hpp"

namespace {

int fail(const std::string& message) {
  std::cerr << "read_release_document: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return fail("usage: read_release_document <latest.json> [<platform key>]");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot open ") + argv[1]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::string("cannot read ") + argv[1]);

  std::string platform_key;
  if (argc == 3) {
    platform_key = argv[2];
  } else {
    auto own_key = vidloom::build_platform_key();
    if (!own_key) return fail(own_key.error().message());
    platform_key = *own_key;
  }

  auto json = vidloom::read_json(text);
  if (!json) return fail("JSON error: " + json.error());
  auto document = vidloom::read_release_document(*json);
  if (!document) return fail("JSON error: " + document.error());
  auto entry = vidloom::select_platform(*document, platform_key);
  if (!entry) return fail(entry.error().message());

  std::cout << "version: " << document->version.to_string() << "\n";
  if (document->pub_date) std::cout << "pub_date: " << vidloom::to_rfc3339(*document->pub_date) << "\n";
  std::cout << "url: " << entry->url.href() << "\n"
            << "signature: " << entry->signature << "\n";
  if (document->notes) std::cout << "notes: " << *document->notes << "\n";
  return 0;
}
