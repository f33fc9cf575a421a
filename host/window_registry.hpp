// The set of live windows, keyed by a random 64-bit identifier, and the rules
// by which windows leave it: a close request releases a window unless a
// listener prevents it, a destruction report removes it, and an empty set
// asks the native layer to end the program with status 0. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/page_events.hpp"
#include "host/window_operations.hpp"

namespace vidloom {

// What a window's listeners are told about it.
struct WindowNotice {
  WindowEvent event;
  std::string payload_json;
  // Set by a close-requested listener to keep the window open.
  bool prevent_default = false;
};

using WindowListener = std::function<void(WindowNotice&)>;

// What the registry asks of the native layer (the shell; a recorder in tests).
class NativeWindows {
 public:
  virtual ~NativeWindows() = default;
  // Drops the window's engine and native window. Destruction is reported back
  // later through `WindowRegistry::destroyed`.
  virtual void drop_native(WindowId id) = 0;
  virtual void request_exit(int status) = 0;
};

enum class WindowState { live, released, gone };

class WindowRegistry {
 public:
  explicit WindowRegistry(NativeWindows& native);

  [[nodiscard]] WindowId add(std::string label);
  [[nodiscard]] std::optional<WindowId> find_live(std::string_view label) const;
  [[nodiscard]] WindowState state(WindowId id) const;
  [[nodiscard]] std::optional<std::string> label(WindowId id) const;
  // In the registry's own order, which is not creation order.
  [[nodiscard]] std::optional<WindowId> first() const;
  [[nodiscard]] std::vector<WindowId> ids() const;
  [[nodiscard]] bool empty() const { return m_entries.empty(); }

  void add_listener(WindowId id, WindowListener listener);
  // Tells the window's listeners; returns whether one of them prevented the default.
  bool notify(WindowId id, WindowEvent event, std::string payload_json = {});

  // The user asked to close the window (close button, Alt+F4, system menu).
  void close_requested(WindowId id);
  // A close request from the program: releases a window that is still in the
  // registry and does nothing otherwise.
  void release(WindowId id);
  // The native window reports that it has been destroyed, whatever the cause.
  void destroyed(WindowId id);

 private:
  struct Entry {
    std::string label;
    WindowState state = WindowState::live;
    std::vector<WindowListener> listeners;
  };

  NativeWindows& m_native;
  std::mt19937_64 m_random;
  std::unordered_map<std::uint64_t, Entry> m_entries;
};

}  // namespace vidloom
