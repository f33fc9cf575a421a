// The host step of URL parsing for names that hold non-ASCII characters or
// "xn--" labels: UTS 46 processing (non-transitional, no STD3 rules) into the
// ASCII form that is sent on the wire, the labels checked as IDNA2008 says.
//
//   domain_to_ascii("B\xC3\xBC" "cher.example");  // "xn--bcher-kva.example"
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vidloom {

// `domain` is UTF-8 text, already percent-decoded. Fails with a message
// naming the domain and what is wrong with it.
[[nodiscard]] std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace vidloom
