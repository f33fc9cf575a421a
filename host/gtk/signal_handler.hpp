// Connects a plain function as the handler of a GObject signal: the one
// trampoline through which every signal of the GTK backend reaches its code.
// The handler gets the record it was connected with and the signal's own
// arguments; anything it throws is turned into the core's fatal path, since no
// exception may cross into GLib (see `shielded`). Needs: glib-2.0 (gobject).
//
//   gboolean on_delete(WindowRecord& record, GtkWidget*, GdkEvent*);
//   connect_signal<on_delete>(window, "delete-event", &record);
#pragma once

#include <glib-object.h>

#include <exception>
#include <type_traits>

namespace vidloom {

enum class SignalOrder { before_default, after_default };

template <auto Handler>
struct SignalHandler;

// Runs the backend's own code where GLib called it: what that code throws
// (its glue running out of memory, say) goes to `record.report_failure`
// and never back into GLib; `Result{}` is answered then. The GTK backend's
// one such guard: the core guards its own events, so nothing else is
// caught. `Record` must offer `report_failure(const char*)`.
template <typename Result, typename Record, typename F>
Result shielded(Record& record, F&& body) noexcept {
  try {
    if constexpr (std::is_void_v<Result>) {
      body();
      return;
    } else {
      return body();
    }
  } catch (const std::exception& error) {
    record.report_failure(error.what());
  } catch (...) {
    record.report_failure("unknown failure");
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}

template <typename Result, typename Record, typename... Args, Result (*Handler)(Record&, Args...)>
struct SignalHandler<Handler> {
  static Result invoke(Args... args, gpointer data) noexcept {
    auto& record = *static_cast<Record*>(data);
    return shielded<Result>(record, [&] { return Handler(record, args...); });
  }
};

template <auto Handler, typename Record>
gulong connect_signal(gpointer instance, const char* signal, Record* record,
                      SignalOrder order = SignalOrder::before_default) {
  return g_signal_connect_data(instance, signal, G_CALLBACK(&SignalHandler<Handler>::invoke), record, nullptr,
                               order == SignalOrder::after_default ? G_CONNECT_AFTER : GConnectFlags{});
}

}  // namespace vidloom
