#include "updater/release/json_reader.hpp"

#include <vector>

#include "base/quoted_excerpt.hpp"

namespace vidloom {
namespace {

using Json = nlohmann::json;

// Builds the value itself instead of using the library's DOM builder, so that
// each key can be checked against the object it is about to be added to.
class DomBuilder final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (!m_duplicate_key && m_open.back()->contains(key)) m_duplicate_key = key;
    m_key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    m_error = error.what();
    return false;
  }

  [[nodiscard]] Json take_root() { return std::move(m_root); }
  [[nodiscard]] std::optional<std::string> duplicate_key() const { return m_duplicate_key; }
  [[nodiscard]] const std::string& error() const { return m_error; }

 private:
  // Returns where the new value now lives. Pointers into the tree stay valid:
  // a container only grows while it is the innermost open one.
  Json* place(Json&& value) {
    if (m_open.empty()) {
      m_root = std::move(value);
      return &m_root;
    }
    Json& parent = *m_open.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[m_key];
    slot = std::move(value);
    return &slot;
  }

  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    m_open.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    m_open.pop_back();
    return true;
  }

  Json m_root;
  std::vector<Json*> m_open;
  std::string m_key;
  std::optional<std::string> m_duplicate_key;
  std::string m_error;
};

// The library prefixes its messages with an identifier in brackets, which
// says nothing to the reader of an error text.
// The library also quotes the whole token it stopped at, which may be most
// of the text.
std::string readable_message(std::string message) {
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  }
  constexpr std::string_view kLastRead = "last read: '";
  if (const auto at = message.find(kLastRead); at != std::string::npos) {
    const auto token_at = at + kLastRead.size();
    const auto token_end = message.rfind('\'');
    if (token_end != std::string::npos && token_end >= token_at) {
      message.replace(token_at, token_end - token_at,
                      quoted_excerpt(std::string_view(message).substr(token_at, token_end - token_at)));
    }
  }
  return message;
}

}  // namespace

std::expected<JsonValue, std::string> read_json(std::string_view text) {
  // The library's reader stops at a NUL byte as if the text ended there.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected("syntax error: the text holds a NUL byte at offset " + std::to_string(nul));
  }
  DomBuilder builder;
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true)) {
      return std::unexpected(readable_message(builder.error()));
    }
  } catch (const std::exception& error) {
    return std::unexpected(readable_message(error.what()));
  }
  return JsonValue{builder.take_root(), builder.duplicate_key()};
}

}  // namespace vidloom
