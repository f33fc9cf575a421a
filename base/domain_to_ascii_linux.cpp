// libidn2: UTS 46 mapping and IDNA2008 label checks.
#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "base/domain_to_ascii.hpp"
#include "base/quoted_excerpt.hpp"

namespace vidloom {
namespace {

// The library allocates the result, so it must be released with idn2_free, not delete.
struct IdnFree {
  void operator()(std::uint8_t* text) const { idn2_free(text); }
};

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  const std::string input(domain);
  // The library reads up to the first NUL, so text after an embedded one would go unchecked and be
  // dropped.
  if (input.find('\0') != std::string::npos) return std::unexpected(std::string("invalid character NUL in host"));
  std::uint8_t* raw = nullptr;
  const int code =
      idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()), &raw, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // Takes ownership before the code is tested, so the error return frees the buffer too.
  const std::unique_ptr<std::uint8_t, IdnFree> output(raw);
  if (code != IDN2_OK) {
    return std::unexpected("invalid international domain name `" + quoted_excerpt(domain) +
                           "`: " + idn2_strerror(code));
  }
  std::string ascii(reinterpret_cast<const char*>(output.get()));
  // An empty result counts as an error even when the library reports success.
  if (ascii.empty()) return std::unexpected(std::string("empty host"));
  return ascii;
}

}  // namespace vidloom
