/*
 * Tracks each window from creation to destruction in one map keyed by a random identifier. A
 * window enters as live, turns released when the native layer is told to drop it, and leaves the
 * map only when its destruction is reported, so a released window still has a label and still gets
 * notices. A close request asks the listeners first and then goes on to the release; a destruction
 * report tells them last, and the exit is requested once the map is empty.
 */
#include "host/window_registry.hpp"

namespace vidloom {

WindowRegistry::WindowRegistry(NativeWindows& native) : m_native(native), m_random(std::random_device{}()) {}

WindowId WindowRegistry::add(std::string label) {
  std::uint64_t id = 0;
  // Zero is the value of a default WindowId, so it is never given out; a number already in use is
  // drawn again.
  do {
    id = m_random();
  } while (id == 0 || m_entries.contains(id));
  Entry entry;
  entry.label = std::move(label);
  m_entries.emplace(id, std::move(entry));
  return WindowId{id};
}

std::optional<WindowId> WindowRegistry::find_live(std::string_view label) const {
  for (const auto& [id, entry] : m_entries) {
    // A released window no longer matches, although its entry stays until the destruction report.
    if (entry.state == WindowState::live && entry.label == label) return WindowId{id};
  }
  return std::nullopt;
}

WindowState WindowRegistry::state(WindowId id) const {
  const auto found = m_entries.find(id.value);
  return found == m_entries.end() ? WindowState::gone : found->second.state;
}

std::optional<std::string> WindowRegistry::label(WindowId id) const {
  const auto found = m_entries.find(id.value);
  if (found == m_entries.end()) return std::nullopt;
  return found->second.label;
}

std::optional<WindowId> WindowRegistry::first() const {
  if (m_entries.empty()) return std::nullopt;
  return WindowId{m_entries.begin()->first};
}

std::vector<WindowId> WindowRegistry::ids() const {
  std::vector<WindowId> result;
  result.reserve(m_entries.size());
  for (const auto& [id, entry] : m_entries) result.push_back(WindowId{id});
  return result;
}

void WindowRegistry::add_listener(WindowId id, WindowListener listener) {
  const auto found = m_entries.find(id.value);
  if (found != m_entries.end()) found->second.listeners.push_back(std::move(listener));
}

bool WindowRegistry::notify(WindowId id, WindowEvent event, std::string payload_json) {
  const auto found = m_entries.find(id.value);
  if (found == m_entries.end()) return false;
  // The listeners share this one notice in turn, so a later one sees, and can overwrite, what an
  // earlier one set.
  WindowNotice notice{.event = event, .payload_json = std::move(payload_json)};
  // A listener may add listeners; iterate over a copy.
  const auto listeners = found->second.listeners;
  for (const auto& listener : listeners) listener(notice);
  return notice.prevent_default;
}

void WindowRegistry::close_requested(WindowId id) {
  if (state(id) != WindowState::live) return;
  if (notify(id, WindowEvent::close_requested)) return;
  release(id);
}

void WindowRegistry::release(WindowId id) {
  const auto found = m_entries.find(id.value);
  if (found == m_entries.end() || found->second.state != WindowState::live) return;
  // Marked before the native call, so that a second release, even one made during that call,
  // returns above and the window is dropped once.
  found->second.state = WindowState::released;
  m_native.drop_native(id);
}

void WindowRegistry::destroyed(WindowId id) {
  if (!m_entries.contains(id.value)) return;
  // The entry still exists while the listeners run, so they can look up its label. The returned
  // flag is ignored, since a destroyed window cannot be kept.
  notify(id, WindowEvent::destroyed);
  m_entries.erase(id.value);
  // This program never prevents the exit request.
  if (m_entries.empty()) m_native.request_exit(0);
}

}  // namespace vidloom
