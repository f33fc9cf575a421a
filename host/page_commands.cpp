/*
 * Turns one message posted by a page into a command call and sends the result back as a script
 * that runs one of two callbacks named in the message. The text is parsed and sorted by `kind`; an
 * invocation then passes the callback ids, the catalogue and the table of enabled commands in turn
 * before its handler runs. Handlers get everything through one `Invocation` and answer through its
 * `Reply`, most of them before returning, the yes/no question later. The listener registry passed
 * in is the state that lasts between messages: listening and unlistening change it, and a
 * page-loaded message clears the window's entries.
 */
#include "host/page_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_text.hpp"
#include "content/page_bridge.hpp"

namespace vidloom {
namespace {

using Json = nlohmann::json;

// Deeper messages are dropped: writing such a value out again (an emitted
// payload) recurses once per level.
constexpr int kMaxMessageDepth = 64;
// Callback ids travel back into the page as numbers and must stay exact there.
constexpr std::uint64_t kMaxCallbackId = (std::uint64_t{1} << 53) - 1;

// Gives nothing for text that is not JSON: with exceptions turned off, the parser returns a
// discarded value instead of throwing.
std::optional<Json> parse_message(std::string_view text) {
  bool too_deep = false;
  auto parsed = Json::parse(
      text.begin(), text.end(),
      [&](int depth, Json::parse_event_t, Json&) {
        // Depth counts the containers around an item, with 0 for the outermost value. A number
        // inside 64 nested arrays reports 64 and passes; inside 65 it reports 65 and the whole
        // message is dropped.
        if (depth > kMaxMessageDepth) too_deep = true;
        // Returning false here would only cut the deep part out and let an altered message
        // through, so the flag refuses the message as a whole.
        return true;
      },
      false);
  if (parsed.is_discarded() || too_deep) return std::nullopt;
  return parsed;
}

// Accepts only what the parser stored as an unsigned integer, so -1, 3.0 and "3" all give nothing.
// 9007199254740991 is the largest id that passes; one more is refused.
std::optional<std::uint64_t> callback_id(const Json& message, const char* field) {
  auto it = message.find(field);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto id = it->get<std::uint64_t>();
  if (id > kMaxCallbackId) return std::nullopt;
  return id;
}

// The two callbacks of one command; exactly one of them is ever run.
class Reply {
 public:
  // Keeps the host by pointer and the label by value, so a copy can outlive the message it
  // answers. The host itself must outlive every copy.
  Reply(PageCommandHost& host, std::string window_label, std::uint64_t resolve, std::uint64_t reject)
      : m_host(&host), m_window_label(std::move(window_label)), m_resolve(resolve), m_reject(reject) {}

  void ok(const Json& value) const {
    m_host->evaluate_in_window(m_window_label, page_callback_script(m_resolve, json_text(value)));
  }
  void error(std::string_view text) const {
    m_host->evaluate_in_window(m_window_label, page_callback_script(m_reject, json_text(std::string(text))));
  }

 private:
  PageCommandHost* m_host;
  std::string m_window_label;
  std::uint64_t m_resolve;
  std::uint64_t m_reject;
};

// Borrows nearly everything: the views and references point into the parsed message and the
// caller's locals, and are valid only until the handler returns. A handler that answers later must
// copy what it needs, as `dialog_ask` does with the reply.
struct Invocation {
  std::string_view module;
  std::string_view command;
  const Json& args;
  const PageCommandContext& context;
  PageCommandHost& host;
  PageEventListeners& listeners;
  const Reply& reply;
};

using ArgResult = std::expected<std::string, std::string>;

// Treats a missing argument and an explicit null alike: the fallback if there is one, otherwise an
// error. A value of another type is an error even with a fallback, so a `title` of 5 is refused,
// not replaced. An empty text passes; callers that cannot use one check for it.
ArgResult text_arg(const Json& args, const char* name, std::optional<std::string> fallback = std::nullopt) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) {
    if (fallback) return *std::move(fallback);
    return std::unexpected(std::string("`") + name + "` is required");
  }
  if (!it->is_string()) return std::unexpected(std::string("`") + name + "` must be a text");
  return it->get<std::string>();
}

// Runs the reject callback with a text such as "invalid arguments for event > listen: `event` is
// required". The handler must return right after it, or the command would be answered twice.
void invalid_arguments(const Invocation& call, std::string_view why) {
  call.reply.error("invalid arguments for " + std::string(call.module) + " > " + std::string(call.command) + ": " +
                   std::string(why));
}

void app_name(const Invocation& call) {
  call.reply.ok(call.context.app_name);
}
void app_version(const Invocation& call) {
  call.reply.ok(call.context.app_version);
}

// The window label comes from the context, not from the arguments, so a page registers listeners
// under its own window only. An absent target is stored as an empty one.
void event_listen(const Invocation& call) {
  auto event = text_arg(call.args, "event");
  auto target = text_arg(call.args, "target", "");
  if (!event) return invalid_arguments(call, event.error());
  if (event->empty()) return invalid_arguments(call, "`event` must not be empty");
  if (!target) return invalid_arguments(call, target.error());
  call.reply.ok(call.listeners.listen(call.context.window_label, *std::move(event), *std::move(target)));
}

void event_unlisten(const Invocation& call) {
  auto it = call.args.find("id");
  if (it == call.args.end() || !it->is_number_unsigned()) return invalid_arguments(call, "`id` must be a listener id");
  // The label goes along with the id, and the page gets null whatever the registry did with the
  // id.
  call.listeners.unlisten(call.context.window_label, it->get<std::uint64_t>());
  call.reply.ok(nullptr);
}

// An event without a target is for every window; one with a target reaches
// only that window's page, where listeners for other windows ignore it.
void event_emit(const Invocation& call) {
  auto event = text_arg(call.args, "event");
  auto target = text_arg(call.args, "target", "");
  if (!event) return invalid_arguments(call, event.error());
  if (event->empty()) return invalid_arguments(call, "`event` must not be empty");
  if (!target) return invalid_arguments(call, target.error());
  auto payload_it = call.args.find("payload");
  // An absent payload and an explicit null differ: the first becomes `kNoPayload`, the second is
  // written out as a JSON value like any other.
  const auto payload = payload_it == call.args.end() ? std::string(kNoPayload) : json_text(*payload_it);

  // The emitting window gets no special treatment, so it hears its own event when it is listed and
  // the target admits it. A target that matches no window runs no event script, yet the host is
  // still told and the command still succeeds.
  for (const auto& label : call.host.window_labels()) {
    if (!target->empty() && label != *target) continue;
    call.host.evaluate_in_window(label, page_event_script(*event, payload, *target));
  }
  call.host.page_emitted(*event, *target, payload);
  call.reply.ok(nullptr);
}

void window_labels(const Invocation& call) {
  call.reply.ok(call.host.window_labels());
}

// The other window queries all name a window (the asking one by default) and
// answer one of its facts.
template <typename Read>
void window_query(const Invocation& call, Read read) {
  // Only an absent or null label means the asking window; an empty text is looked up as it stands.
  auto label = text_arg(call.args, "label", call.context.window_label);
  if (!label) return invalid_arguments(call, label.error());
  auto facts = call.host.window_facts(*label);
  // An unknown window is not an argument error, so the page gets the plain text "window x not
  // found" for a label `x`.
  if (!facts) return call.reply.error("window " + *label + " not found");
  call.reply.ok(read(*facts));
}

void dialog_ask(const Invocation& call) {
  auto message = text_arg(call.args, "message");
  auto title = text_arg(call.args, "title", call.context.app_name);
  if (!message) return invalid_arguments(call, message.error());
  if (!title) return invalid_arguments(call, title.error());
  // The answer arrives after `handle_invoke` has returned and its `Reply` is gone, so the lambda
  // holds a copy; capturing `call` by reference would dangle. No also goes to the resolve
  // callback, as false, and is not an error.
  call.host.ask_yes_no(call.context.window_label, *std::move(title), *std::move(message),
                       [reply = call.reply](bool yes) { reply.ok(yes); });
}

// The page learns that notifications are not granted; nothing is shown.
void notification_is_permission_granted(const Invocation& call) {
  call.reply.ok(false);
}

void shell_open(const Invocation& call) {
  auto address = text_arg(call.args, "path");
  if (!address) return invalid_arguments(call, address.error());
  const auto* pattern = call.context.open_url_pattern;
  // Without a pattern every address is refused. The search accepts a match anywhere in the
  // address, so a pattern meant to fix the beginning needs its own `^`.
  if (pattern == nullptr || !std::regex_search(*address, *pattern)) return call.reply.error(kAddressNotAllowed);
  call.host.open_in_default_browser(*std::move(address));
  call.reply.ok(nullptr);
}

using Handler = void (*)(const Invocation&);

// The enabled commands. Every other command of the catalogue is refused.
const std::map<std::pair<std::string_view, std::string_view>, Handler>& enabled_commands() {
  // Built once, on the first lookup; the keys view string literals, which live as long as the
  // program. An entry here has effect only if the catalogue lists the command too, because
  // `handle_invoke` checks that first.
  static const std::map<std::pair<std::string_view, std::string_view>, Handler> kEnabled{
      {{"app", "name"}, app_name},
      {{"app", "version"}, app_version},
      {{"event", "listen"}, event_listen},
      {{"event", "unlisten"}, event_unlisten},
      {{"event", "emit"}, event_emit},
      {{"window", "labels"}, window_labels},
      {{"window", "title"}, [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.title); }); }},
      {{"window", "size"},
       [](const Invocation& c) {
         // Pairs that each start with a text make the JSON library build an object, here {"width":
         // 800, "height": 600} for a client area of 800 by 600.
         window_query(c, [](auto& f) { return Json{{"width", f.width}, {"height", f.height}}; });
       }},
      {{"window", "position"},
       [](const Invocation& c) { window_query(c, [](auto& f) {
                                   return Json{{"x", f.x}, {"y", f.y}};
                                 }); }},
      {{"window", "scale_factor"},
       [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.scale_factor); }); }},
      {{"window", "is_visible"}, [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.visible); }); }},
      {{"window", "is_focused"}, [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.focused); }); }},
      {{"window", "is_maximized"},
       [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.maximized); }); }},
      {{"window", "is_minimized"},
       [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.minimized); }); }},
      {{"window", "is_fullscreen"},
       [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.fullscreen); }); }},
      {{"window", "is_decorated"},
       [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.decorated); }); }},
      {{"window", "is_resizable"},
       [](const Invocation& c) { window_query(c, [](auto& f) { return Json(f.resizable); }); }},
      {{"dialog", "ask"}, dialog_ask},
      {{"notification", "is_permission_granted"}, notification_is_permission_granted},
      {{"shell", "open"}, shell_open},
  };
  return kEnabled;
}

bool in_catalogue(std::string_view module, std::string_view command) {
  return std::ranges::any_of(page_api_modules(), [&](const PageApiModule& entry) {
    return entry.name == module && std::ranges::find(entry.commands, command) != entry.commands.end();
  });
}

void handle_invoke(const Json& message, const PageCommandContext& context, PageCommandHost& host,
                   PageEventListeners& listeners) {
  const auto resolve = callback_id(message, "resolve");
  const auto reject = callback_id(message, "reject");
  // Without both ids there is no callback to answer through, so the message is dropped before
  // anything is carried out.
  if (!resolve || !reject) return;
  const Reply reply(host, context.window_label, *resolve, *reject);

  // A `plugin` field decides the outcome by its presence, even beside a valid module and command:
  // a text is answered with an error, any other type is dropped.
  if (auto plugin = message.find("plugin"); plugin != message.end()) {
    if (plugin->is_string()) reply.error("plugin " + plugin->get<std::string>() + " not found");
    return;
  }

  auto module_it = message.find("module");
  auto command_it = message.find("command");
  if (module_it == message.end() || !module_it->is_string() || command_it == message.end() ||
      !command_it->is_string()) {
    return;
  }
  const auto& module = module_it->get_ref<const std::string&>();
  const auto& command = command_it->get_ref<const std::string&>();
  // Unknown commands stay unanswered, as the page would see from a host that
  // has no such module.
  if (!in_catalogue(module, command)) return;

  const auto& enabled = enabled_commands();
  const auto handler = enabled.find({module, command});
  if (handler == enabled.end()) return reply.error(module + " > " + command + std::string(kNotAllowedSuffix));

  // Static because `Invocation` keeps only a reference to the arguments. It is const like the
  // message's own value, so the choice between them below yields a reference and copies nothing.
  static const Json kNoArguments = Json::object();
  auto args_it = message.find("args");
  const bool no_args = args_it == message.end() || args_it->is_null();
  const Invocation call{.module = module,
                        .command = command,
                        .args = no_args ? kNoArguments : *args_it,
                        .context = context,
                        .host = host,
                        .listeners = listeners,
                        .reply = reply};
  // Looking up a name in an array or a number finds nothing, so without this check such arguments
  // would pass for empty ones.
  if (!call.args.is_object()) return invalid_arguments(call, "the arguments must be an object");
  handler->second(call);
}

}  // namespace

// The parsed message stays alive here until the handler returns, which the views in `Invocation`
// rely on.
void handle_page_message(std::string_view message, const PageCommandContext& context, PageCommandHost& host,
                         PageEventListeners& listeners) {
  const auto parsed = parse_message(message);
  if (!parsed || !parsed->is_object()) return;
  const auto kind = parsed->find("kind");
  if (kind == parsed->end() || !kind->is_string()) return;

  if (*kind == kInvokeMessageKind) {
    handle_invoke(*parsed, context, host, listeners);
  } else if (*kind == kPageLoadedMessageKind) {
    // A new document has replaced the old one, and with it every listener
    // the old one had registered.
    listeners.forget_window(context.window_label);
  }
}

}  // namespace vidloom
