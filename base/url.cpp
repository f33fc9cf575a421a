/*
 * Splits an absolute URL into its components from left to right, rewrites each in serialised form
 * and joins them into the one string that equality compares. Url::parse owns a cleaned copy of the
 * input and moves a view across it: scheme, authority, path, query, fragment. The scheme comes
 * first because it decides which separators, encode sets and default port the later steps use. The
 * host goes through parse_host, which picks between IPv6, plain percent-encoding and domain
 * processing, and hands number-like domains to parse_ipv4. Failures travel back as message text in
 * std::expected.
 */
#include "base/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "base/domain_to_ascii.hpp"
#include "base/percent_decoding.hpp"
#include "base/quoted_excerpt.hpp"

namespace vidloom {
namespace {

// One row of the table below. An empty default_port means the scheme has none to drop; parse
// rejects a port on a file URL before it would compare.
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Compares exactly, so the scheme must already be lower case, as parse makes it. The result points
// into the static table and never dangles; nullptr marks a non-special scheme.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 sequence pass through
// untouched.
char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Tells whether a byte must be escaped. The larger sets build on the smaller ones: userinfo
// includes path, which includes query. '%' belongs to none of them, so an escape already in the
// input, such as %20, is kept and not encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  // Reached only if set holds a value outside the enumeration; encoding is the fallback.
  return true;
}

// Bytes at or above 0x80 are the UTF-8 form of the input and are encoded one
// by one, which is what encoding the code point as UTF-8 yields.
void percent_encode_into(std::string& out, std::string_view text, EncodeSet set) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const char ch : text) {
    // Without the unsigned cast a byte such as 0xC3 could be negative, and the shift below would
    // index outside kHex. As unsigned it gives digits 12 and 3, so "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  percent_encode_into(out, text, set);
  return out;
}

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Checked after percent-decoding, so a '%' seen here did not belong to a valid escape, or was
// itself written as %25.
bool is_forbidden_domain_code_point(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || u < 0x20 || c == '%' || u == 0x7F;
}

// IPv4 parts may be written in decimal, octal (leading 0) or hex (0x).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero. A plain "0" never gets here, because one character is too short
  // for either prefix and is read as decimal.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      // The radix test refuses 8 and 9 in octal, so "08" is no number while "010" is 8.
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Anything above 2^32 is already out of range; stop before overflowing.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return value;
}

// Returns at least one part, even for empty text, so callers may use back() unchecked. Separators
// at the ends or side by side give empty parts: "1.2." becomes "1", "2", "". The parts are views
// into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// Decides whether a domain has to be an IPv4 address. Only the last label counts, after one
// trailing dot is dropped, so "a.1" is sent to parse_ipv4 and fails there instead of passing as a
// name.
bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::ranges::all_of(last.substr(2), is_hex);
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(std::string("IPv4 address with more than four parts"));
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected("invalid IPv4 address part `" + quoted_excerpt(part) + "`");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(std::string("IPv4 address part out of range"));
  }
  // With n parts the last one covers 5 - n bytes: 2^32 for a single part, 256 for four. A number
  // that parse_ipv4_number capped at 2^32 fails here for every n.
  const auto limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(std::string("IPv4 address out of range"));
  std::uint64_t address = numbers.back();
  // For "127.1" this adds 127 << 24 to 1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

// Fills address from the left and remembers where "::" stood; the pieces after it are moved to the
// right end once their number is known. Takes the text without its brackets.
std::expected<std::array<std::uint16_t, 8>, std::string> parse_ipv6(std::string_view input) {
  const auto fail = [](std::string_view why) { return std::unexpected("invalid IPv6 address: " + std::string(why)); };
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // Reads past the end as '\0', which is neither a digit, a colon nor a dot, so the look-ahead
  // below needs no bounds checks of its own.
  const auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
  if (at(i) == ':') {
    if (at(i + 1) != ':') return fail("leading single colon");
    i += 2;
    // One piece is skipped and stays zero, so "::" stands for at least one zero piece. compress
    // holds the index just after it.
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return fail("too many pieces");
    if (at(i) == ':') {
      // The first colon of "::" was consumed together with the piece before it, so a colon at the
      // start of a round is the second one.
      if (compress) return fail("more than one `::`");
      ++i;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && i < input.size() && is_hex(at(i))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(i)));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      if (length == 0) return fail("empty IPv4 part");
      // The digits were read as hexadecimal, but an IPv4 part is decimal, so go back and read them
      // again.
      i -= length;
      // The four IPv4 bytes take two pieces, so index 6 is the last that can hold them.
      if (piece > 6) return fail("embedded IPv4 address too late");
      std::size_t numbers_seen = 0;
      while (i < input.size()) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(i) == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return fail("bad embedded IPv4 address");
          }
        }
        if (!is_digit(at(i))) return fail("bad embedded IPv4 address");
        while (is_digit(at(i))) {
          const auto number = static_cast<std::uint32_t>(at(i) - '0');
          // The optional tells "no digit yet" from a value of zero: a lone "0" is accepted, but
          // another digit after it is refused.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail("leading zero in embedded IPv4 address");
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail("embedded IPv4 part out of range");
          ++i;
        }
        // Two IPv4 parts share one piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index therefore
        // moves on only after the second and fourth part.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail("embedded IPv4 address too short");
      // An embedded IPv4 address must end the text; the loop above has consumed it all or failed.
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single colon promises another piece, so "1:" fails. In "1::" the second colon is still
      // unread here, and the next round takes it as the compression.
      if (i >= input.size()) return fail("trailing colon");
    } else if (i < input.size()) {
      return fail("unexpected character");
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, swapping in the zeros. For "1::2",
    // compress is 2 and piece is 3, so one swap takes the 2 from index 2 to index 7.
    auto swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("too few pieces");
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 keeps a single zero piece from being shortened, and the strict comparison below
  // lets the first of several equally long runs win.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string text = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // Past the first position, the piece before has already written one colon, so a second
      // completes the "::". The rest of the run is then skipped.
      text += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    char buffer[8];
    // Four hexadecimal digits are the most a 16-bit piece needs, so the buffer cannot be too
    // small. to_chars writes lower case without leading zeros.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
    (void)error;
    text.append(buffer, end);
    if (i != 7) text += ':';
  }
  return text + "]";
}

// An ASCII name without "xn--" labels comes out of UTS 46 processing only
// lower-cased, which the loop below does; everything else goes through it.
bool needs_domain_to_ascii(std::string_view domain) {
  if (std::ranges::any_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return true;
  for (const auto label : split(domain, '.')) {
    if (label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return true;
    }
  }
  return false;
}

// Turns the host text, without its port, into serialised form. Brackets mean IPv6 for any scheme;
// otherwise special schemes get a domain or IPv4 address, and others keep their text with its
// case, escaping only control and non-ASCII bytes.
std::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::unexpected(std::string("unterminated IPv6 address"));
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return serialize_ipv6(*address);
  }
  if (!special) {
    for (const char c : input) {
      if (is_forbidden_host_code_point(c)) {
        return std::unexpected("invalid character `" + std::string(1, c) + "` in host");
      }
    }
    return percent_encode(input, EncodeSet::c0_control);
  }
  std::string domain = percent_decode(input);
  if (needs_domain_to_ascii(domain)) {
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::unexpected(ascii.error());
    domain = *std::move(ascii);
  }
  // Runs on the output of domain_to_ascii too, so both routes end with the same character check
  // and lower case.
  for (char& c : domain) {
    if (is_forbidden_domain_code_point(c)) {
      return std::unexpected("invalid character `" + std::string(1, c) + "` in host");
    }
    c = to_lower(c);
  }
  // Tested only now because the steps above work on a new string, not on the input that the caller
  // found non-empty.
  if (domain.empty()) return std::unexpected(std::string("empty host"));
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

// Escaped dots count as dots, in either case. The accepted escaped forms are 4 or 6 characters
// long, so other segments are turned away before the copy is made.
bool is_double_dot(std::string_view segment) {
  if (segment == "..") return true;
  if (segment.size() != 4 && segment.size() != 6) return false;
  std::string lower(segment);
  for (char& c : lower) c = to_lower(c);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// `input` is everything after the authority up to the query or fragment.
std::string parse_path(std::string_view input, bool special) {
  const auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
  // Only a non-special scheme may have an empty path; for a special one the loop below adds one
  // empty segment, which gives "/".
  if (!special && input.empty()) return {};
  // The loop writes a '/' before each segment, so the first separator is dropped here to avoid an
  // empty segment in front.
  if (!input.empty() && is_separator(input.front())) input.remove_prefix(1);

  std::vector<std::string> segments;
  while (true) {
    const auto end = std::ranges::find_if(input, is_separator);
    const auto length = static_cast<std::size_t>(end - input.begin());
    const std::string_view segment = input.substr(0, length);
    const bool last = end == input.end();
    if (is_double_dot(segment)) {
      // A ".." with nothing left to remove is ignored, so a path cannot climb above its root.
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves a trailing slash: "/a/b/.." becomes "/a/" and "/a/."
      // becomes "/a/".
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, EncodeSet::path));
    }
    if (last) break;
    input.remove_prefix(length + 1);
  }
  std::string path;
  for (const auto& segment : segments) path += '/' + segment;
  return path;
}

std::string_view trim_c0_and_space(std::string_view text) {
  const auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view raw) {
  // The views taken below (rest, authority, host_text, port_text) all point into this string, so
  // it must not change after the loop. Tabs and line breaks are dropped anywhere in the URL, not
  // only at its ends.
  std::string text;
  for (const char c : trim_c0_and_space(raw)) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  std::string_view rest = text;

  const auto colon = rest.find(':');
  // The order matters: a colon that was found proves rest is not empty, so front() may be read.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest.front()) ||
      !std::ranges::all_of(rest.substr(0, colon),
                           [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::unexpected(std::string("relative URL without a base"));
  }
  Url url;
  for (const char c : rest.substr(0, colon)) url.m_scheme += to_lower(c);
  rest.remove_prefix(colon + 1);

  const SpecialScheme* special = find_special(url.m_scheme);
  const bool is_file = url.m_scheme == "file";
  const auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };

  bool has_authority = true;
  if (special && !is_file) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
  } else if (is_file) {
    // "file:/x" and "file:x" name a path on the local host.
    has_authority = false;
  } else {
    return std::unexpected("URL of scheme `" + quoted_excerpt(url.m_scheme) + "` has no authority");
  }

  std::string_view authority;
  if (has_authority) {
    const auto end = std::ranges::find_if(rest, [&](char c) { return c == '?' || c == '#' || is_slash(c); });
    const auto length = static_cast<std::size_t>(end - rest.begin());
    authority = rest.substr(0, length);
    rest.remove_prefix(length);
  }

  // The last '@' ends the credentials and the first ':' inside them splits name from password, so
  // "a@b:c:d@host" has user "a%40b" and password "c%3Ad".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (is_file) return std::unexpected(std::string("file URL with credentials"));
    const auto userinfo = authority.substr(0, at);
    const auto split_at = userinfo.find(':');
    url.m_username = percent_encode(userinfo.substr(0, split_at), EncodeSet::userinfo);
    if (split_at != std::string_view::npos) {
      url.m_password = percent_encode(userinfo.substr(split_at + 1), EncodeSet::userinfo);
    }
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::unexpected(std::string("credentials without a host"));
  }

  std::string_view host_text = authority;
  std::optional<std::string_view> port_text;
  {
    // Colons inside an IPv6 address are not port separators: in "[::1]:80" only the one after the
    // bracket counts.
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
      if (authority[i] == '[') in_brackets = true;
      if (authority[i] == ']') in_brackets = false;
      if (authority[i] == ':' && !in_brackets) {
        host_text = authority.substr(0, i);
        port_text = authority.substr(i + 1);
        break;
      }
    }
  }

  if (host_text.empty()) {
    if (special && !is_file) return std::unexpected(std::string("empty host"));
    if (port_text || !url.m_username.empty() || !url.m_password.empty()) {
      return std::unexpected(std::string("port or credentials without a host"));
    }
  } else {
    auto host = parse_host(host_text, special != nullptr);
    if (!host) return std::unexpected(host.error());
    url.m_host = *std::move(host);
    if (is_file && url.m_host == "localhost") url.m_host.clear();
  }

  // A colon with no digits after it is treated as if no port were given.
  if (port_text && !port_text->empty()) {
    if (is_file) return std::unexpected(std::string("file URL with a port"));
    if (!std::ranges::all_of(*port_text, is_digit)) {
      return std::unexpected("invalid port `" + quoted_excerpt(*port_text) + "`");
    }
    // Leading zeros go first, so "00080" is 80. For all zeros the search gives npos, which min
    // turns into the size, leaving no digits and port 0.
    const auto digits = port_text->substr(std::min(port_text->find_first_not_of('0'), port_text->size()));
    std::uint32_t value = 0;
    // Five digits at most keep the sum below far from overflowing 32 bits; the range test then
    // settles values such as 70000.
    if (digits.size() > 5) return std::unexpected("port `" + quoted_excerpt(*port_text) + "` out of range");
    for (const char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::unexpected("port `" + quoted_excerpt(*port_text) + "` out of range");
    if (!special || special->default_port != value) url.m_port = static_cast<std::uint16_t>(value);
  }

  const auto query_or_fragment = rest.find_first_of("?#");
  url.m_path = parse_path(rest.substr(0, query_or_fragment), special != nullptr);
  rest.remove_prefix(query_or_fragment == std::string_view::npos ? rest.size() : query_or_fragment);

  if (rest.starts_with('?')) {
    const auto hash = rest.find('#');
    // The length leaves out the '?': in "?q=1#f" the hash is at 4, so 3 characters are taken. A
    // lone "?" stores an empty query, which is not the same as none and keeps its '?' in href.
    url.m_query = percent_encode(rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                                 special ? EncodeSet::special_query : EncodeSet::query);
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (rest.starts_with('#')) url.m_fragment = percent_encode(rest.substr(1), EncodeSet::fragment);

  url.m_href = url.m_scheme + ":";
  url.m_href += "//";
  if (!url.m_username.empty() || !url.m_password.empty()) {
    url.m_href += url.m_username;
    if (!url.m_password.empty()) url.m_href += ':' + url.m_password;
    url.m_href += '@';
  }
  url.m_href += url.m_host;
  if (url.m_port) url.m_href += ':' + std::to_string(*url.m_port);
  url.m_href += url.m_path;
  if (url.m_query) url.m_href += '?' + *url.m_query;
  if (url.m_fragment) url.m_href += '#' + *url.m_fragment;
  return url;
}

// The view points into this Url and must not outlive it. An empty but present query gives an empty
// view, not nullopt.
std::optional<std::string_view> Url::query() const {
  if (!m_query) return std::nullopt;
  return *m_query;
}

// Follows the same lifetime and empty-value rules as query().
std::optional<std::string_view> Url::fragment() const {
  if (!m_fragment) return std::nullopt;
  return *m_fragment;
}

// Leaves out the credentials, and needs no default-port check because parse never stores one.
std::string Url::origin() const {
  std::string text = m_scheme + "://" + m_host;
  if (m_port) text += ':' + std::to_string(*m_port);
  return text;
}

}  // namespace vidloom
