/*
 * Assembles the JavaScript that links a page to the host: scripts that install the bridge, and
 * short scripts run later to deliver events, command results and window removals. The install text
 * is mostly joined from fragments of one strict-mode function, which share its local variables and
 * fit only in the order local_script joins them. A command call in the page stores two callbacks,
 * posts a message with their ids, and is settled when a callback script names one of them. Text
 * given by the host enters the scripts as string literals.
 */
#include "content/page_bridge.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "base/json_text.hpp"

namespace vidloom {
namespace {

// Page-global names. They are our own and neutral so that page code written
// for other hosts does not mistake this bridge for theirs.
//   __vidloom_post_message(object)       JSON-encodes and posts a message
//   __vidloom_metadata                   {windows: [{label}], current: {label}}
//   __vidloom_pattern                    frozen {pattern: "direct"}
//   __vidloom_send_command(object)       passes a command message on
//   __VIDLOOM__                          the page programming interface
//   __vidloom_listen(event, fn, target)  listens to a page event
//   __vidloom_invoke(module, cmd, args)  runs a host command, gives a promise
//   __vidloom_callback(id, value)        the host's way back into the page
//   __vidloom_dispatch_event(event, payload, target)

constexpr std::string_view kPostMessageScript = R"js(Object.defineProperty(window, "__vidloom_post_message", {
  value: function (message) {
    window.ipc.postMessage(JSON.stringify(message));
  }
});
)js";

// Sits after the origin check, so pages of other origins keep an ordinary prototype. Once it is
// frozen, nothing can be added to what plain objects inherit, but strict-mode code that assigns an
// inherited name such as `toString` on a plain object then throws.
constexpr std::string_view kFreezePrototype = R"js(
  Object.freeze(Object.prototype);
)js";

// The origin must be the local origin itself or that origin with a port: a
// bare prefix test would also let in hosts such as "localhost.example.com".
constexpr std::string_view kGuardOpenTail = R"js(;
  var origin = window.location.origin;
  if (origin !== localOrigin && origin.slice(0, localOrigin.length + 1) !== localOrigin + ":") return;
  function define(name, value) {
    Object.defineProperty(window, name, { value: value });
  }
  // Shared by the listen function and the event dispatcher.
  var listeners = [];
)js";

// Calls go straight from the page to the host; no isolating frame sits between.
constexpr std::string_view kMarker = R"js(
  define("__vidloom_pattern", Object.freeze({ pattern: "direct" }));
)js";

constexpr std::string_view kCommandFunction = R"js(
  define("__vidloom_send_command", function (message) {
    window.__vidloom_post_message(message);
  });
)js";

// Every catalogued command becomes `__VIDLOOM__.<module>.<command>(args)`;
// the event module gets the friendlier listen/once/unlisten/emit on top.
constexpr std::string_view kPageApiTail = R"js(;
  var api = {
    invoke: function (module, command, args) {
      return window.__vidloom_invoke(module, command, args);
    }
  };
  Object.keys(catalogue).forEach(function (module) {
    var commands = {};
    catalogue[module].forEach(function (command) {
      commands[command] = function (args) {
        return api.invoke(module, command, args);
      };
    });
    api[module] = commands;
  });
  api.event.listen = function (event, handler, options) {
    return window.__vidloom_listen(event, handler, options && options.target);
  };
  // The listener is in place only once its id has come back, so `remove` is
  // always set by the time an event can reach it.
  api.event.once = function (event, handler, options) {
    var remove = null;
    var fired = false;
    return window.__vidloom_listen(event, function (delivered) {
      if (fired) return;
      fired = true;
      remove();
      handler(delivered);
    }, options && options.target).then(function (unlisten) {
      remove = unlisten;
      return unlisten;
    });
  };
  api.event.unlisten = function (event, id) {
    return unlistenPageEvent(event, id);
  };
  api.event.emit = function (event, payload, options) {
    return api.invoke("event", "emit", {
      event: event,
      payload: payload === undefined ? null : payload,
      target: (options && options.target) || ""
    });
  };
  Object.keys(api).forEach(function (key) {
    if (typeof api[key] === "object") Object.freeze(api[key]);
  });
  define("__VIDLOOM__", Object.freeze(api));
)js";

// The API script, joined in earlier, can already name unlistenPageEvent because function
// declarations are hoisted. Listening stores the handler only once the host has returned an id,
// since that id is what unlistening filters by. Unlistening works the other way round: the handler
// goes first, so later dispatches miss it even while the host's answer is pending.
constexpr std::string_view kListenFunction = R"js(
  function unlistenPageEvent(event, id) {
    listeners = listeners.filter(function (listener) {
      return listener.id !== id;
    });
    return window.__vidloom_invoke("event", "unlisten", { event: event, id: id });
  }
  define("__vidloom_listen", function (event, handler, target) {
    if (typeof handler !== "function") {
      return Promise.reject(new TypeError("the event handler must be a function"));
    }
    target = target || "";
    return window.__vidloom_invoke("event", "listen", { event: event, target: target }).then(function (id) {
      listeners.push({ id: id, event: event, target: target, handler: handler });
      return function () {
        return unlistenPageEvent(event, id);
      };
    });
  });
)js";

// Each command takes two ids, one per outcome, and whichever callback runs deletes the other. The
// first call takes 1 and 2: an answer to 1 removes both and resolves the promise, and a later
// answer to 2 finds no entry and does nothing. If sending throws, both are dropped and the promise
// rejects, so the map keeps only commands still waiting.
constexpr std::string_view kCoreScript = R"js(
  var callbacks = new Map();
  var nextCallbackId = 1;
  function registerCallback(fn) {
    var id = nextCallbackId++;
    callbacks.set(id, fn);
    return id;
  }
  // Each callback answers one command, so it is removed when it runs.
  define("__vidloom_callback", function (id, value) {
    var fn = callbacks.get(id);
    if (fn === undefined) return;
    callbacks.delete(id);
    fn(value);
  });

  define("__vidloom_invoke", function (module, command, args) {
    return new Promise(function (resolve, reject) {
      var resolveId = 0;
      var rejectId = 0;
      resolveId = registerCallback(function (value) {
        callbacks.delete(rejectId);
        resolve(value);
      });
      rejectId = registerCallback(function (error) {
        callbacks.delete(resolveId);
        reject(new Error(String(error)));
      });
      var message = {
        kind: "invoke",
        module: module,
        command: command,
        args: args === undefined ? {} : args,
        resolve: resolveId,
        reject: rejectId
      };
      function send() {
        try {
          window.__vidloom_send_command(message);
        } catch (error) {
          callbacks.delete(resolveId);
          callbacks.delete(rejectId);
          reject(error);
        }
      }
      // The command function may be installed by a script that has not run
      // yet; wait for it rather than lose the call.
      if (typeof window.__vidloom_send_command === "function") {
        send();
        return;
      }
      var timer = setInterval(function () {
        if (typeof window.__vidloom_send_command === "function") {
          clearInterval(timer);
          send();
        }
      }, 50);
    });
  });

  function ignore() {}

  // Links that would open a new window go to the user's default browser; the
  // host decides whether the address may be opened.
  document.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var link = event.target && event.target.closest ? event.target.closest("a") : null;
    if (!link || typeof link.href !== "string" || String(link.target).toLowerCase() !== "_blank") return;
    var address;
    try {
      address = new URL(link.href, document.baseURI);
    } catch (error) {
      return;
    }
    if (address.protocol !== "http:" && address.protocol !== "https:") return;
    event.preventDefault();
    window.__vidloom_invoke("shell", "open", { path: address.href }).catch(ignore);
  });

  document.addEventListener("mousedown", function (event) {
    var element = event.target;
    if (event.buttons !== 1 || !element || !element.hasAttribute) return;
    if (!element.hasAttribute("data-vidloom-drag-region")) return;
    event.preventDefault();
    window.__vidloom_invoke("window", "start_dragging", {}).catch(ignore);
  });

  var notificationPermission = "default";
  function PageNotification(title, options) {
    options = options || {};
    this.title = String(title);
    this.body = options.body === undefined ? "" : String(options.body);
    window.__vidloom_invoke("notification", "notify", { title: this.title, body: this.body }).catch(ignore);
  }
  Object.defineProperty(PageNotification, "permission", {
    get: function () {
      return notificationPermission;
    }
  });
  PageNotification.requestPermission = function (callback) {
    return window.__vidloom_invoke("notification", "request_permission", {})
      .then(function (granted) {
        notificationPermission = granted === true ? "granted" : "denied";
      }, function () {
        notificationPermission = "denied";
      })
      .then(function () {
        if (typeof callback === "function") callback(notificationPermission);
        return notificationPermission;
      });
  };
  // An engine that keeps its own Notification fixed must not stop the rest of
  // the bridge from being installed.
  try {
    Object.defineProperty(window, "Notification", { value: PageNotification, writable: true, configurable: true });
  } catch (error) {
    console.error(error);
  }
  window.__vidloom_invoke("notification", "is_permission_granted", {}).then(function (granted) {
    if (granted === true) notificationPermission = "granted";
  }, ignore);

  window.alert = function (message) {
    window.__vidloom_invoke("dialog", "message", { message: message === undefined ? "" : String(message) }).catch(ignore);
  };
  // A page reads confirm's answer at once, before the host could reply, and
  // the host's confirmation dialog is not allowed: nothing is confirmed.
  window.confirm = function (message) {
    window.__vidloom_invoke("dialog", "confirm", { message: message === undefined ? "" : String(message) }).catch(ignore);
    return false;
  };
)js";

// Walks a copy of the list, so a handler that changes it does not disturb the round in progress.
// Targets are compared only when both sides name one: an event for "main" reaches listeners for
// "main" and those without a target, but not those for "about", and an event without a target
// reaches every listener of its name. An error in one handler is logged and the next still runs.
constexpr std::string_view kEventDispatcher = R"js(
  define("__vidloom_dispatch_event", function (event, payload, target) {
    listeners.slice().forEach(function (listener) {
      if (listener.event !== event) return;
      if (target && listener.target && listener.target !== target) return;
      try {
        listener.handler({ event: event, id: listener.id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  });
)js";

// Closes the function that local_script opens, so it has to be the last fragment. Coming last also
// means the callback and dispatch functions exist before the host hears that the page has loaded.
constexpr std::string_view kPageLoadedNotice = R"js(
  function noticePageLoaded() {
    window.__vidloom_post_message({ kind: "page_loaded", url: window.location.href });
  }
  if (window.ipc) noticePageLoaded();
  else document.addEventListener("DOMContentLoaded", noticePageLoaded, { once: true });
})();
)js";

// A JavaScript string literal for any text: JSON's string syntax, kept to
// ASCII, with invalid UTF-8 replaced rather than refused.
std::string js_string(std::string_view text) {
  return json_text(nlohmann::json(std::string(text)));
}

// For windows main and about, seen from main, the value is {windows: [{label: "main"}, {label:
// "about"}], current: {label: "main"}}. The property itself cannot be reassigned, but the list
// inside stays changeable, and window_removed_script depends on that.
std::string metadata_script(const PageBridgeConfig& config) {
  std::string windows;
  for (const auto& label : config.window_labels) {
    if (!windows.empty()) windows += ", ";
    windows += "{ label: " + js_string(label) + " }";
  }
  return "Object.defineProperty(window, \"__vidloom_metadata\", {\n  value: {\n    windows: [" + windows +
         "],\n    current: { label: " + js_string(config.own_label) + " }\n  }\n});\n";
}

// Reads the same table that page_api_modules hands out, so the functions in the page and that list
// cannot drift apart. The modules come out sorted by name, as nlohmann::json keeps object keys;
// the page finds them by key, so table order is free.
std::string catalogue_literal() {
  nlohmann::json catalogue = nlohmann::json::object();
  for (const auto& module : page_api_modules()) {
    auto& commands = catalogue[std::string(module.name)] = nlohmann::json::array();
    for (auto command : module.commands) commands.push_back(std::string(command));
  }
  return catalogue.dump();
}

// The first piece stops in the middle of `var localOrigin = ...`, and kGuardOpenTail begins with
// the ";" that ends it. That guard returns early on a foreign origin, so what is appended after it
// takes effect only in local pages.
std::string local_script(const PageBridgeConfig& config) {
  std::string script = "(function () {\n  \"use strict\";\n  var localOrigin = " + js_string(config.local_origin);
  script += kGuardOpenTail;
  if (config.freeze_object_prototype) script += kFreezePrototype;
  script += kMarker;
  script += kCommandFunction;
  // Leaving this out drops only `__VIDLOOM__`; the invoke and listen functions come from later
  // fragments and are defined either way. The API may precede them because it looks them up when
  // called, not when built.
  if (config.global_page_api) {
    script += "\n  var catalogue = " + catalogue_literal();
    script += kPageApiTail;
  }
  script += kListenFunction;
  script += kCoreScript;
  script += kEventDispatcher;
  script += kPageLoadedNotice;
  return script;
}

// The value travels as a string and is parsed in the page, so no text given
// here can become anything but data there.
std::string json_argument(std::string_view value_json) {
  // An empty text counts as null, since JSON.parse would throw on it. The value is encoded twice:
  // {"a":1} comes out as JSON.parse("{\"a\":1}").
  return "JSON.parse(" + js_string(value_json.empty() ? std::string_view("null") : value_json) + ")";
}

// These tables only decide which functions `__VIDLOOM__` offers. `__vidloom_invoke` passes on
// whatever names it is given, so the bridge's own calls do not depend on them.
constexpr std::array<std::string_view, 2> kAppCommands{"name", "version"};
constexpr std::array<std::string_view, 3> kEventCommands{"listen", "unlisten", "emit"};
// Keep the size in step with the list: too many names fail to compile, but too few leave empty
// entries, which the page would get as commands with an empty name.
constexpr std::array<std::string_view, 36> kWindowCommands{"labels",
                                                           "title",
                                                           "size",
                                                           "position",
                                                           "scale_factor",
                                                           "is_visible",
                                                           "is_focused",
                                                           "is_maximized",
                                                           "is_minimized",
                                                           "is_fullscreen",
                                                           "is_decorated",
                                                           "is_resizable",
                                                           "create",
                                                           "show",
                                                           "hide",
                                                           "close",
                                                           "center",
                                                           "set_position",
                                                           "set_size",
                                                           "set_min_size",
                                                           "set_max_size",
                                                           "set_title",
                                                           "maximize",
                                                           "unmaximize",
                                                           "minimize",
                                                           "unminimize",
                                                           "set_decorations",
                                                           "print",
                                                           "set_icon",
                                                           "set_skip_taskbar",
                                                           "set_cursor_icon",
                                                           "set_cursor_visible",
                                                           "set_cursor_grab",
                                                           "set_cursor_position",
                                                           "start_dragging",
                                                           "toggle_maximize"};
constexpr std::array<std::string_view, 5> kDialogCommands{"ask", "message", "confirm", "open", "save"};
constexpr std::array<std::string_view, 3> kNotificationCommands{"is_permission_granted", "request_permission",
                                                                "notify"};
constexpr std::array<std::string_view, 5> kShellCommands{"open", "execute", "spawn", "kill", "stdin_write"};

// The event entry is required when the page API is on: kPageApiTail assigns to `api.event`, and
// without that module the script would throw there and install nothing after it.
constexpr std::array<PageApiModule, 6> kPageApiModules{{
    {"app", kAppCommands},
    {"event", kEventCommands},
    {"window", kWindowCommands},
    {"dialog", kDialogCommands},
    {"notification", kNotificationCommands},
    {"shell", kShellCommands},
}};

}  // namespace

// The scripts have to run in this order, because the last one posts messages while it installs and
// needs the post function of the first. Only the last checks the origin; the first two take effect
// in any page they are run in.
std::vector<std::string> page_bridge_scripts(const PageBridgeConfig& config) {
  return {std::string(kPostMessageScript), metadata_script(config), local_script(config)};
}

// Does nothing in a page without the dispatcher, such as one the origin check turned away. A
// payload that is not valid JSON is dropped in its own try, before any handler runs.
std::string page_event_script(std::string_view event, std::string_view payload_json, std::string_view target) {
  return "(function () {\n  var dispatch = window.__vidloom_dispatch_event;\n  if (typeof dispatch !== \"function\") "
         "return;\n"
         "  var payload;\n  try {\n    payload = " +
         json_argument(payload_json) + ";\n  } catch (error) {\n    return;\n  }\n  dispatch(" + js_string(event) +
         ", payload, " + js_string(target) + ");\n})();\n";
}

// Counts down because splice shifts later entries: with main, about, about and the label about,
// index 2 goes first, then 1, and main stays at 0. Counting up would skip the second match.
std::string window_removed_script(std::string_view label) {
  return "(function () {\n  var metadata = window.__vidloom_metadata;\n"
         "  if (!metadata || !Array.isArray(metadata.windows)) return;\n"
         "  for (var i = metadata.windows.length - 1; i >= 0; i--) {\n"
         "    if (metadata.windows[i] && metadata.windows[i].label === " +
         js_string(label) + ") metadata.windows.splice(i, 1);\n  }\n})();\n";
}

// The id is one of the two numbers the page sent with its command, and the choice between them
// settles the promise as resolved or rejected. The value has to be valid JSON or empty: a parse
// error would stop the script before the callback runs and leave the promise pending. An id
// already used does nothing.
std::string page_callback_script(std::uint64_t callback_id, std::string_view value_json) {
  return "(function () {\n  var run = window.__vidloom_callback;\n  if (typeof run === \"function\") run(" +
         std::to_string(callback_id) + ", " + json_argument(value_json) + ");\n})();\n";
}

// The span views a constant table that lives as long as the program, so callers may keep it.
std::span<const PageApiModule> page_api_modules() {
  return kPageApiModules;
}

}  // namespace vidloom
