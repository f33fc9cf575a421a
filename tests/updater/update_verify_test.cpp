/*
 * Checks verify_update against keys and signatures that minisign makes when the parameterized
 * suite starts. Rows of a table hold functions that turn this shared material into a package and
 * two Base64 texts, often with one thing altered, next to the exact error text to expect. The
 * fixture must have its material before a row's function can run, so the table stores functions
 * and not finished inputs. The small helpers take a file apart into lines, edit one and encode the
 * whole again. The two tests at the end use fixed texts and need no minisign run.
 */
#include "updater/signature/update_verify.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "base/base64.hpp"
#include "tests/updater/signature_material.hpp"

namespace vidloom {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes three bytes at a time into four characters of the standard alphabet, with padding. A
// last group of one or two bytes is filled up with zero bits, and '=' stands for each character
// that would hold only filling. The single byte 0xff gives the group 0xff0000, whose first two
// six-bit pieces are 63 and 48, so the result is "/w==", a text the cases below also use.
std::string base64(std::string_view bytes) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    // A group of count bytes needs count + 1 characters, hence k <= count and not k < count.
    for (std::size_t k = 0; k < 4; ++k) out += k <= count ? alphabet[(group >> (18 - 6 * k)) & 0x3f] : '=';
  }
  return out;
}

// A final line feed adds no empty last line, so join_lines restores a file that ends in one. A
// carriage return would stay at the end of its line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Puts the end after the last line too, not just between lines.
std::string join_lines(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + std::string(end);
  return text;
}

// The Base64 line with its first two decoded bytes (the algorithm) replaced.
std::string with_algorithm(std::string_view line, std::string_view algorithm) {
  // The line must be valid Base64, because the result is used without a check.
  auto bytes = base64_decode(line);
  std::string text(bytes->begin(), bytes->end());
  // Two bytes replace two bytes, so the length and all that follows stay as they were, and a
  // refusal can only come from the algorithm or from what it implies.
  return base64(text.replace(0, 2, algorithm));
}

// The Base64 line with one more decoded byte at its end.
std::string with_one_more_byte(std::string_view line) {
  auto bytes = base64_decode(line);
  // Adds a char and not a string literal: "\0" would count as an empty C string and append
  // nothing.
  return base64(std::string(bytes->begin(), bytes->end()) + '\0');
}

// The Base64 line with one bit of its last decoded byte flipped.
std::string with_flipped_last_byte(std::string_view line) {
  auto bytes = base64_decode(line);
  // The length does not change, so the line still passes the format checks and fails only where
  // the signature is computed.
  bytes->back() ^= 0x01;
  return base64(std::string(bytes->begin(), bytes->end()));
}

using Material = testing::SignatureMaterial;

// What verify_update is given: the package and the Base64 texts.
struct Inputs {
  // Both texts have two layers of Base64: the whole minisign file is encoded once more, although
  // its key and signature lines are Base64 already.
  Bytes package;
  std::string signature;
  std::string public_key;
};

// Encodes the files as they are passed, so a case damages the plain file text first and calls this
// last. The package is copied, which lets a case change its own bytes without touching the shared
// material.
Inputs signed_files(const Material& m, std::string_view signature_file, std::string_view key_file) {
  return {m.package, base64(signature_file), base64(key_file)};
}

// Edits one line of the prehashed signature file and leaves the package and key alone. Index 0 is
// the untrusted comment, 1 the signature, 2 the trusted comment and 3 the global signature. An
// index past the end throws from at() and so fails the test.
Inputs with_signature_line(const Material& m, std::size_t index, const std::function<std::string(std::string)>& edit) {
  auto lines = split_lines(m.prehashed);
  lines.at(index) = edit(lines.at(index));
  return signed_files(m, join_lines(lines), m.public_key);
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. The inputs are a function because rows are built during
// static initialization, before the suite has made any material.
struct VerifyCase {
  std::string_view name;
  std::function<Inputs(const Material&)> inputs;
  // The whole error text, or empty when the package verifies.
  std::string_view message;
};

// GoogleTest finds this by argument-dependent lookup and shows the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const VerifyCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr std::string_view kAccepted = "";
constexpr std::string_view kInvalidEncoding = "Verify signature error: Invalid encoding";
constexpr std::string_view kInvalidSignature = "Verify signature error: Invalid signature";
constexpr std::string_view kUnsupportedAlgorithm = "Verify signature error: Unsupported algorithm";

const std::vector<VerifyCase> kVerifyCases{
    {"prehashed_signature", [](const Material& m) { return signed_files(m, m.prehashed, m.public_key); }, kAccepted},
    {"legacy_signature", [](const Material& m) { return signed_files(m, m.legacy, m.public_key); }, kAccepted},
    {"crlf_line_ends",
     [](const Material& m) {
       // Splitting removes the line feeds and joining writes CR LF in their place, so both files
       // differ from the originals in their line ends alone.
       return signed_files(m, join_lines(split_lines(m.prehashed), "\r\n"),
                           join_lines(split_lines(m.public_key), "\r\n"));
     },
     kAccepted},
    {"no_final_line_end",
     [](const Material& m) {
       // Both files end in a line feed, and pop_back removes just that character.
       auto signature = m.prehashed;
       signature.pop_back();
       auto key = m.public_key;
       key.pop_back();
       return signed_files(m, signature, key);
     },
     kAccepted},
    {"signed_with_another_key", [](const Material& m) { return signed_files(m, m.signed_by_other, m.public_key); },
     "Verify signature error: Unexpected key identifier"},
    {"key_of_the_signer_but_package_signed_by_the_other",
     [](const Material& m) { return signed_files(m, m.prehashed, m.other_public_key); },
     "Verify signature error: Unexpected key identifier"},
    {"one_byte_of_the_package_changed",
     [](const Material& m) {
       auto inputs = signed_files(m, m.prehashed, m.public_key);
       // The index is not checked, so the package must be longer than 123,456 bytes. The changed
       // byte lies deep inside, which shows that more than the beginning is hashed.
       inputs.package[123'456] ^= 0x20;
       return inputs;
     },
     kInvalidSignature},
    {"one_byte_of_the_package_changed_legacy",
     [](const Material& m) {
       auto inputs = signed_files(m, m.legacy, m.public_key);
       inputs.package.front() ^= 0x01;
       return inputs;
     },
     kInvalidSignature},
    {"package_one_byte_longer",
     [](const Material& m) {
       auto inputs = signed_files(m, m.prehashed, m.public_key);
       // Even a zero byte after the end counts as a change.
       inputs.package.push_back(0);
       return inputs;
     },
     kInvalidSignature},
    {"empty_package",
     [](const Material& m) {
       return Inputs{{}, base64(m.prehashed), base64(m.public_key)};
     },
     kInvalidSignature},
    {"trusted_comment_changed",
     [](const Material& m) { return with_signature_line(m, 2, [](std::string line) { return line + "x"; }); },
     kInvalidSignature},
    {"global_signature_changed", [](const Material& m) { return with_signature_line(m, 3, with_flipped_last_byte); },
     kInvalidSignature},
    {"signature_bytes_changed", [](const Material& m) { return with_signature_line(m, 1, with_flipped_last_byte); },
     kInvalidSignature},
    // Claiming the legacy signature was over the hash must not make it verify.
    {"legacy_signature_relabelled_prehashed",
     [](const Material& m) {
       auto lines = split_lines(m.legacy);
       // The signature bytes and the key identifier stay the same, so the line is well formed and
       // the check gets as far as comparing the signature with the hash.
       lines[1] = with_algorithm(lines[1], "ED");
       return signed_files(m, join_lines(lines), m.public_key);
     },
     kInvalidSignature},
    {"unknown_signature_algorithm",
     [](const Material& m) {
       // "Ex" shares its first letter with the known names, so the second byte has to be compared
       // as well.
       return with_signature_line(m, 1, [](std::string line) { return with_algorithm(line, "Ex"); });
     },
     kUnsupportedAlgorithm},
    {"unknown_key_algorithm",
     [](const Material& m) {
       auto lines = split_lines(m.public_key);
       // "ED" is known at the start of a signature line, as the relabelled case above shows, but a
       // key line does not accept it.
       lines[1] = with_algorithm(lines[1], "ED");
       return signed_files(m, m.prehashed, join_lines(lines));
     },
     kUnsupportedAlgorithm},
    {"signature_file_without_global_signature",
     [](const Material& m) {
       auto lines = split_lines(m.prehashed);
       // Drops the fourth line, so the file ends after the trusted comment.
       lines.pop_back();
       return signed_files(m, join_lines(lines), m.public_key);
     },
     kInvalidEncoding},
    {"signature_file_of_one_line",
     [](const Material& m) { return signed_files(m, split_lines(m.prehashed)[0], m.public_key); }, kInvalidEncoding},
    {"signature_line_cut_short",
     [](const Material& m) { return with_signature_line(m, 1, [](std::string line) { return line.substr(0, 96); }); },
     kInvalidEncoding},
    {"global_signature_line_cut_short",
     [](const Material& m) { return with_signature_line(m, 3, [](std::string line) { return line.substr(0, 84); }); },
     kInvalidEncoding},
    {"signature_line_not_base64",
     [](const Material& m) { return with_signature_line(m, 1, [](std::string line) { return line + " "; }); },
     kInvalidEncoding},
    {"untrusted_comment_prefix_missing",
     [](const Material& m) {
       // Cuts ten characters, so the line begins with "comment: " and the rest of it is intact.
       return with_signature_line(m, 0, [](std::string line) { return line.substr(std::string("untrusted ").size()); });
     },
     kInvalidEncoding},
    {"trusted_comment_prefix_missing",
     [](const Material& m) { return with_signature_line(m, 2, [](std::string line) { return "#" + line; }); },
     kInvalidEncoding},
    {"public_key_file_without_key_line",
     [](const Material& m) { return signed_files(m, m.prehashed, split_lines(m.public_key)[0] + "\n"); },
     kInvalidEncoding},
    {"public_key_line_cut_short",
     [](const Material& m) {
       auto lines = split_lines(m.public_key);
       // 52 is a multiple of 4, so the line is still valid Base64. It decodes to 39 bytes where a
       // minisign key has 42 (2 for the algorithm, 8 for the identifier, 32 for the key), so the
       // length check must refuse it.
       lines[1].resize(52);
       return signed_files(m, m.prehashed, join_lines(lines));
     },
     kInvalidEncoding},
    {"public_key_line_one_byte_longer",
     [](const Material& m) {
       auto lines = split_lines(m.public_key);
       // The other direction: 43 bytes decode without trouble, and extra bytes must not be
       // ignored.
       lines[1] = with_one_more_byte(lines[1]);
       return signed_files(m, m.prehashed, join_lines(lines));
     },
     kInvalidEncoding},
    {"signature_line_one_byte_longer", [](const Material& m) { return with_signature_line(m, 1, with_one_more_byte); },
     kInvalidEncoding},
    {"global_signature_line_one_byte_longer",
     [](const Material& m) { return with_signature_line(m, 3, with_one_more_byte); }, kInvalidEncoding},
    {"empty_signature",
     [](const Material& m) {
       return Inputs{m.package, "", base64(m.public_key)};
     },
     kInvalidEncoding},
    {"signature_not_base64",
     [](const Material& m) {
       // These 11 characters also include a space and '!', yet the error names the length, so the
       // length is checked before the characters.
       return Inputs{m.package, "not base64!", base64(m.public_key)};
     },
     "Signature decoding error: invalid length 11, expected a multiple of 4"},
    {"signature_in_the_url_safe_alphabet",
     [](const Material& m) {
       // Four characters pass the length check, and the first one outside the standard alphabet is
       // reported with its offset counted from zero.
       return Inputs{m.package, "ab-_", base64(m.public_key)};
     },
     "Signature decoding error: invalid character '-' at offset 2"},
    {"public_key_not_base64",
     [](const Material& m) {
       // The key text has 152 characters and the line feed makes it 153. Line ends inside the
       // encoded file are fine, but one after the outer text is not trimmed.
       return Inputs{m.package, base64(m.prehashed), base64(m.public_key) + "\n"};
     },
     "Signature decoding error: invalid length 153, expected a multiple of 4"},
    {"signature_of_bytes_that_are_not_utf8",
     [](const Material& m) {
       // Valid Base64 for the byte 0xff, which cannot occur in UTF-8. The error quotes the text as
       // it was passed in, not the decoded byte.
       return Inputs{m.package, "/w==", base64(m.public_key)};
     },
     "The signature /w== could not be decoded, please check if it is a valid base64 string. The signature must be "
     "the contents of the `.sig` file generated by the Vidloom Shell bundler, as a string."},
    {"public_key_of_bytes_that_are_not_utf8",
     [](const Material& m) {
       // The bytes c0 af are an overlong form of '/', which UTF-8 forbids. The message speaks of a
       // signature for the key as well, and quotes the key's Base64 text.
       return Inputs{m.package, base64(m.prehashed), base64("untrusted comment: \xc0\xaf\nRWQ=\n")};
     },
     "The signature dW50cnVzdGVkIGNvbW1lbnQ6IMCvClJXUT0K could not be decoded, please check if it is a valid base64 "
     "string. The signature must be the contents of the `.sig` file generated by the Vidloom Shell bundler, as a "
     "string."},
};

// Shares one set of keys and signatures between all the cases. The cases see it as const and work
// on copies, so their order does not matter.
class VerifyUpdate : public ::testing::TestWithParam<VerifyCase> {
 protected:
  // Runs once before the first case, so minisign is not started again for each row.
  static void SetUpTestSuite() { s_material = testing::signature_material(); }
  static void TearDownTestSuite() { s_material.reset(); }
  static std::optional<Material> s_material;
};

// A static member that is not inline needs this definition outside the class.
std::optional<Material> VerifyUpdate::s_material;

TEST_P(VerifyUpdate, accepts_only_untouched_packages_signed_with_the_key) {
  // Stops here when there is no material, because the next line dereferences the optional.
  ASSERT_TRUE(s_material.has_value()) << "minisign could not make the keys and signatures";
  const auto inputs = GetParam().inputs(*s_material);
  const auto verified = verify_update(inputs.package, inputs.signature, inputs.public_key);
  if (GetParam().message.empty()) {
    // The streamed text is evaluated only when the expectation fails, which is just when there is
    // an error to read.
    EXPECT_TRUE(verified) << verified.error().message();
  } else {
    // Must be an ASSERT: without an error there is nothing for the next line to read.
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message(), GetParam().message);
  }
}

// GoogleTest wants the name as a std::string, so the view is copied.
INSTANTIATE_TEST_SUITE_P(Cases, VerifyUpdate, ::testing::ValuesIn(kVerifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A public key file that minisign wrote, as Base64.
constexpr std::string_view kSomePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUQ2OTFCNzZBQzRFNjI4QQpSV1NLWWs2c2RodHByYThBV2Fwclg2TlRKRnhk"
    "bEtJSWVFTnhzSHhpZHQ5UkFVQkExUGZLYW5HWAo=";

TEST(VerifyUpdateText, a_huge_undecodable_signature_is_shown_cut_short) {
  // 3000 bytes become 4000 characters. They are valid Base64 but not UTF-8, so the error would
  // quote them all. It keeps 1024, which leaves 2976 to be counted in the message.
  const std::string signature = base64(std::string(3000, '\xff'));
  const auto verified = verify_update({}, signature, kSomePublicKey);
  ASSERT_FALSE(verified);
  ASSERT_EQ(verified.error().kind(), UpdateErrorKind::signature_text);
  EXPECT_EQ(verified.error().details().at(0), signature.substr(0, 1024) + "... (2976 more characters)");
}

// Both texts are bad in different ways: the signature is not Base64, and the key decodes to bytes
// that are not UTF-8. The kind and the quoted "/w==" show that the key's error is the one
// returned.
TEST(VerifyUpdateText, the_key_is_read_before_the_signature) {
  const auto verified = verify_update({}, "not base64!", "/w==");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind(), UpdateErrorKind::signature_text);
  EXPECT_EQ(verified.error().details().at(0), "/w==");
}

}  // namespace
}  // namespace vidloom
