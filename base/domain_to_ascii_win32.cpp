// Windows: the system's IDN conversion (IdnToAscii) maps and checks the name,
// with RFC 3492 Punycode of our own beside it for what the system does
// differently: it follows the older transitional rules, which turn "ß" and
// "ς" into "ss" and "σ", and it passes "xn--" labels through unchecked.
// Needs: normaliz (kernel32 on current systems).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/domain_to_ascii.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kAcePrefix = "xn--";

// The first call asks for the size and the second fills the buffer. Empty text is answered
// beforehand because the system call treats length 0 as an error. The flag makes malformed UTF-8
// fail instead of being replaced.
std::expected<std::wstring, std::string> widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::unexpected(std::string("not UTF-8"));
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Nothing means that the system refused the name. The length is passed explicitly, so the result
// carries no terminating NUL.
std::optional<std::wstring> system_to_ascii(const std::wstring& text) {
  if (text.empty()) return std::wstring();
  const int size = IdnToAscii(0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(size), L'\0');
  if (IdnToAscii(0, text.data(), static_cast<int>(text.size()), ascii.data(), size) <= 0) return std::nullopt;
  return ascii;
}

// Lower-cases first, then composes. Empty text makes the first call fail and gives nothing, in
// which case the caller keeps the system's label.
std::optional<std::wstring> lower_case_nfc(const std::wstring& text) {
  const int lower_size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
  if (lower_size <= 0) return std::nullopt;
  std::wstring lower(static_cast<std::size_t>(lower_size), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()), lower.data(),
                lower_size, nullptr, nullptr, 0);
  const int guess = NormalizeString(NormalizationC, lower.data(), static_cast<int>(lower.size()), nullptr, 0);
  if (guess <= 0) return std::nullopt;
  std::wstring normal(static_cast<std::size_t>(guess), L'\0');
  const int size = NormalizeString(NormalizationC, lower.data(), static_cast<int>(lower.size()), normal.data(), guess);
  if (size <= 0) return std::nullopt;
  // The first NormalizeString call gives only an estimate, so the text is cut to the length really
  // written.
  normal.resize(static_cast<std::size_t>(size));
  return normal;
}

std::optional<std::u32string> code_points(const std::wstring& text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00) {
      // A high surrogate needs a low one right after it. D83D and DE00 join as 10000 + F400 + 200
      // = 1F600 in hex, and the increment below skips the second unit.
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return std::nullopt;
      points.push_back(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00));
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      return std::nullopt;
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

// The reverse of code_points: 1F600 splits into D83D and DE00 again. The points are taken to be
// valid and are not checked here.
std::wstring utf16(const std::u32string& points) {
  std::wstring text;
  for (const char32_t point : points) {
    if (point < 0x10000) {
      text.push_back(static_cast<wchar_t>(point));
    } else {
      text.push_back(static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10)));
      text.push_back(static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    }
  }
  return text;
}

// --- RFC 3492 Punycode ---------------------------------------------------------

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 0x80;
constexpr std::uint32_t kMaxPoint = 0x10FFFF;

// Sets the bias for the next number from the size of the last one. points must not be zero; both
// callers pass the count including the new character. The first step is damped far more strongly
// because it is usually much larger than the following ones.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Values 0 to 25 become `a` to `z` and 26 to 35 become `0` to `9`; the caller keeps digit below
// 36.
char encode_digit(std::uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

std::optional<std::uint32_t> decode_digit(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return std::nullopt;
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  // Clamps k - bias to the range 1 to 26. Testing k against bias first keeps the unsigned
  // subtraction from wrapping. With bias 72, the steps 36, 72 and 108 give 1, 1 and 26.
  return k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
}

// Writes the ASCII characters first, then the others in rising order as variable-length numbers.
// For `bücher` that is `bcher-`, then delta (252 - 128) * 6 + 1 = 745, written as digits 10, 21
// and 0: `kva`. The prefix is left to the caller.
std::optional<std::string> punycode_encode(const std::u32string& input) {
  std::string output;
  for (const char32_t point : input) {
    if (point < 0x80) output.push_back(static_cast<char>(point));
  }
  const auto basic = static_cast<std::uint32_t>(output.size());
  if (basic > 0) output.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
  while (handled < input.size()) {
    // Starts above the highest code point, so the search finds the smallest one not yet handled.
    // The loop condition ensures that there is one.
    std::uint32_t next = kMaxPoint + 1;
    for (const char32_t point : input) {
      if (point >= n && point < next) next = point;
    }
    // Dividing before the multiplication detects an overflow that the product itself would hide.
    if (next - n > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (next - n) * (handled + 1);
    n = next;
    for (const char32_t point : input) {
      // Each smaller character is one insertion position passed over; a wrap to zero means
      // overflow.
      if (point < n && ++delta == 0) return std::nullopt;
      if (point != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        output.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      output.push_back(encode_digit(q));
      // The bias changes only after the number is written, in step with the decoder.
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return output;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  // The last hyphen ends the ASCII part, since that part may hold hyphens itself.
  const auto delimiter = input.rfind('-');
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (const char c : input.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      output.push_back(static_cast<unsigned char>(c));
    }
    in = delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      // Input that stops in the middle of a number is refused.
      if (in == input.size()) return std::nullopt;
      const auto digit = decode_digit(input[in++]);
      if (!digit || *digit > (UINT32_MAX - i) / w) return std::nullopt;
      i += *digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (*digit < t) break;
      if (w > UINT32_MAX / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto length = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > kMaxPoint - n) return std::nullopt;
    // i holds both the code point step and the position. In `bcher-kva` it is 745 with length 6:
    // 745 / 6 = 124 raises n from 128 to 252 (`ü`), and the remainder 1 puts it after the `b`.
    n += i / length;
    i %= length;
    // ASCII belongs before the hyphen, and surrogates are not characters, so neither may come out
    // of a number.
    if (n < 0x80 || n > kMaxPoint || (n >= 0xD800 && n < 0xE000)) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    // The next insertion counts from behind this character.
    ++i;
  }
  return output;
}

// --- labels --------------------------------------------------------------------

bool is_label_separator(wchar_t c) {
  // The ideographic, fullwidth and halfwidth full stops separate labels just as the ASCII dot
  // does.
  return c == L'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

template <typename Text>
std::vector<Text> split_labels(const Text& text, auto is_separator) {
  // Starts with one empty label, so empty parts survive: `a..b` gives three labels and `a.` gives
  // two.
  std::vector<Text> labels(1);
  for (const auto c : text) {
    if (is_separator(c)) {
      labels.emplace_back();
    } else {
      labels.back().push_back(c);
    }
  }
  return labels;
}

// The characters that the transitional rules map away and the current ones keep.
bool has_deviation(const std::u32string& label) {
  return std::ranges::any_of(label, [](char32_t c) { return c == 0xDF || c == 0x3C2; });
}

// An "xn--" label must decode to a name that needs it, that the system takes
// as a valid label, and that encodes back to the same text.
bool is_valid_ace_label(std::string_view label) {
  // The label must already start with the lower-case prefix.
  const auto encoded = label.substr(kAcePrefix.size());
  const auto decoded = punycode_decode(encoded);
  if (!decoded || decoded->empty()) return false;
  if (std::ranges::all_of(*decoded, [](char32_t c) { return c < 0x80; })) return false;
  const auto again = punycode_encode(*decoded);
  // Encoding again catches a second spelling of the same name, such as a stray leading hyphen.
  if (!again || *again != encoded) return false;
  const auto checked = system_to_ascii(utf16(*decoded));
  if (!checked) return false;
  // The system turns these characters into other letters, so its result cannot equal the label and
  // the comparison is skipped.
  if (has_deviation(*decoded)) return true;
  // A difference means that the system would map the name further, for instance an encoded capital
  // letter.
  return *checked == std::wstring(label.begin(), label.end());
}

// Ignores case, so `XN--` counts as well.
bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= kAcePrefix.size() &&
         std::ranges::equal(label.substr(0, kAcePrefix.size()), kAcePrefix,
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a | 0x20 : a) == b; });
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  const auto refused = [&](std::string_view why) {
    return std::unexpected("the domain `" + std::string(domain) + "` is not valid: " + std::string(why));
  };
  auto wide = widen(domain);
  if (!wide) return refused(wide.error());
  // The whole name goes through the system first, so even a label encoded again below has to be
  // acceptable to it.
  const auto ascii = system_to_ascii(*wide);
  if (!ascii) return refused("the system's IDN conversion refused it");
  std::string mapped;
  mapped.reserve(ascii->size());
  for (const wchar_t c : *ascii) {
    // Checked before narrowing, so the cast to char loses nothing.
    if (c > 0x7F) return refused("the conversion left characters outside ASCII");
    mapped.push_back(static_cast<char>(c));
  }

  auto labels = split_labels(mapped, [](char c) { return c == '.'; });
  // The original is split at all four separators and the mapped text at dots only. If the counts
  // differ, the indexes do not line up and the system's labels are kept.
  const auto originals = split_labels(*wide, is_label_separator);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // A label with "ß" or "ς" is encoded here as it stands, lower-cased and
    // composed, instead of the system's transitional form.
    if (labels.size() == originals.size()) {
      const auto normal = lower_case_nfc(originals[i]);
      const auto points = normal ? code_points(*normal) : std::nullopt;
      if (points && has_deviation(*points)) {
        const auto encoded = punycode_encode(*points);
        if (!encoded) return refused("a label cannot be encoded");
        labels[i] = std::string(kAcePrefix) + *encoded;
        // This label is already in its final form and skips the check below.
        continue;
      }
    }
    if (starts_with_ace_prefix(labels[i])) {
      // The encoder writes its digits in lower case, so a capital would fail the comparison after
      // encoding again.
      std::ranges::transform(labels[i], labels[i].begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; });
      if (!is_valid_ace_label(labels[i])) return refused("the label `" + labels[i] + "` is not valid Punycode");
    }
  }
  std::string result;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) result.push_back('.');
    result += labels[i];
  }
  return result;
}

}  // namespace vidloom
