// A native backend that records what the shell core asks of it, so the
// core's rules can be tested without a display. Each window's calls are kept
// in order; a test plays the backend's side by calling the core's events.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/native_backend.hpp"

namespace vidloom::testing {

// The transport the recording backend names for the channel script.
inline constexpr std::string_view kRecordedTransport = "window.recorded.channel";

// Nothing asked of this backend is carried out: a request becomes an entry in a list, and a
// callback is stored until the test calls it. Only the two counters are atomic. The lists have no
// lock, so a test must join its worker, or know that it is blocked, before it reads them.
class RecordingNativeBackend final : public NativeBackend {
 public:
  // The record owns the answer callback. Erasing the record without calling it destroys the
  // callback, which is how a test plays a toolkit that loses a dialog.
  struct Question {
    QuestionId id;
    std::optional<WindowId> owner;
    std::string title;
    std::string message;
    std::function<void(bool)> answer;
  };

  // An error box has an id of the same type as a question's, and move_question is the call that
  // gives it a new owner.
  struct Notice {
    QuestionId id;
    std::optional<WindowId> owner;
    std::string title;
    std::string message;
    std::function<void()> dismissed;
  };
  struct Progress {
    ProgressId id;
    std::optional<WindowId> owner;
    std::string title;
    // Every view shown, the first one included.
    std::vector<ProgressView> views;
    std::function<void()> cancelled;
    // Closing only sets this flag and keeps the record, so a test can still read the views and the
    // owner afterwards, or clear the flag to see whether a second close arrives.
    bool closed = false;
  };

  std::expected<void, std::string> start(const ShellSettings&, NativeEvents& events) override {
    this->events = &events;
    return {};
  }
  InstanceClaim claim_instance(const std::vector<std::string>& arguments) override {
    claimed_with = arguments;
    return claim;
  }
  void give_up_instance() override { ++instances_given_up; }
  std::string channel_transport() const override { return std::string(kRecordedTransport); }
  std::vector<MonitorRect> monitors() const override { return connected_monitors; }
  // A refused creation leaves no trace in created or labels. An accepted one copies the values out
  // of the request, so they can be read after the request is gone.
  std::expected<void, std::string> create_window(WindowId id, const NativeWindowRequest& request) override {
    if (fail_creation) return std::unexpected(std::string("no engine"));
    created.push_back(
        {id, request.spec->label, request.address, request.local, request.document_start_scripts, request.placement});
    labels[id.value] = request.spec->label;
    return {};
  }
  void run_script(WindowId id, const std::string& script) override { ran[label(id)].push_back(script); }
  // Both kinds of start script draw their ids from one counter. An id therefore belongs to one
  // script only, and the maps, ordered by id, list a window's scripts in the order they were
  // added.
  StartScriptId add_start_script(WindowId id, const std::string& script) override {
    const StartScriptId added{next_script++};
    start_scripts[label(id)][added.value] = script;
    return added;
  }
  StartScriptId add_frame_start_script(WindowId id, const std::string& script) override {
    const StartScriptId added{next_script++};
    frame_scripts[label(id)][added.value] = script;
    return added;
  }
  // The id does not tell which kind of script it names, so both maps are tried; erasing an id that
  // is not there does nothing.
  void remove_start_script(WindowId id, StartScriptId script) override {
    start_scripts[label(id)].erase(script.value);
    frame_scripts[label(id)].erase(script.value);
  }
  void present(WindowId id) override { calls.push_back("present " + label(id)); }
  void hide(WindowId id) override { calls.push_back("hide " + label(id)); }
  void destroy(WindowId id) override { calls.push_back("destroy " + label(id)); }
  void perform(WindowId id, ShortcutAction action) override {
    calls.push_back("perform " + label(id));
    performed.push_back({label(id), action});
  }
  void load(WindowId id, const std::string& address) override { calls.push_back("load " + label(id) + " " + address); }
  void show_page_text(WindowId id, const std::string& html, const std::string& address) override {
    calls.push_back("page text " + label(id) + " " + address);
    page_texts.push_back({label(id), html, address});
  }
  // The task does not run by itself, and its entry stays in the list after the test has run it, so
  // the size of the list counts the timers asked for since it was last cleared.
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    timers.push_back({delay, std::move(task)});
  }
  void follow_resize_border(WindowId id, bool pressed) override {
    calls.push_back(std::string(pressed ? "resize press " : "resize move ") + label(id));
  }
  // Throws for an id that was never created, unlike label, which answers "?" for one.
  std::optional<WindowFacts> window_facts(WindowId id) const override {
    WindowFacts facts;
    facts.label = labels.at(id.value);
    return facts;
  }
  void ask_yes_no(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                  const std::string& message, std::function<void(bool)> answer) override {
    questions.push_back({question, owner, title, message, std::move(answer)});
  }
  // Only the owner of a question is rewritten. For an error box the move shows in calls alone, and
  // the owner in its notice stays the first one.
  void move_question(QuestionId question, std::optional<WindowId> owner) override {
    calls.push_back("move question to " + (owner ? label(*owner) : std::string("none")));
    for (auto& asked : questions) {
      if (asked.id == question) asked.owner = owner;
    }
  }
  void show_error(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                  const std::string& message, std::function<void()> dismissed) override {
    notices.push_back({question, owner, title, message, std::move(dismissed)});
  }
  void show_progress(ProgressId id, std::optional<WindowId> owner, const std::string& title, const ProgressView& view,
                     std::function<void()> cancelled) override {
    progress.push_back({id, owner, title, {view}, std::move(cancelled)});
  }
  void update_progress(ProgressId id, const ProgressView& view) override {
    if (Progress* shown = progress_window(id)) shown->views.push_back(view);
  }
  void close_progress(ProgressId id) override {
    if (Progress* shown = progress_window(id)) shown->closed = true;
  }
  void move_progress(ProgressId id, std::optional<WindowId> owner) override {
    calls.push_back("move progress to " + (owner ? label(*owner) : std::string("none")));
    if (Progress* shown = progress_window(id)) shown->owner = owner;
  }
  // The pointer goes into the progress vector, so it is good only until another progress window is
  // shown, which may move the entries.
  [[nodiscard]] Progress* progress_window(ProgressId id) {
    for (auto& shown : progress) {
      if (shown.id == id) return &shown;
    }
    return nullptr;
  }
  void open_in_default_browser(const std::string& url) override { calls.push_back("open " + url); }
  void wake() override { ++wakes; }
  // Without a during_loop function the loop ends at once; with one, that function is the whole
  // life of the loop. Queued requests are not drained here.
  void run_loop() override {
    if (during_loop) during_loop();
  }
  void quit() override { calls.push_back("quit"); }

  [[nodiscard]] std::string label(WindowId id) const {
    const auto found = labels.find(id.value);
    return found == labels.end() ? "?" : found->second;
  }

  struct Created {
    WindowId id;
    std::string label;
    std::string address;
    bool local;
    std::vector<std::string> scripts;
    std::optional<SavedWindowState> placement;
  };

  struct Performed {
    std::string label;
    ShortcutAction action;
    friend bool operator==(const Performed&, const Performed&) = default;
  };
  struct PageText {
    std::string label;
    std::string html;
    std::string address;
  };
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };

  NativeEvents* events = nullptr;
  bool fail_creation = false;
  // What `claim_instance` answers, and the arguments it was given.
  InstanceClaim claim = InstanceClaim::first;
  std::optional<std::vector<std::string>> claimed_with;
  std::atomic<int> instances_given_up = 0;
  std::vector<MonitorRect> connected_monitors{{0, 0, 1920, 1080}};
  std::vector<Created> created;
  // Entries stay after a destroy, so calls about a window that is gone can still be matched by its
  // label.
  std::map<std::uint64_t, std::string> labels;
  std::map<std::string, std::vector<std::string>> ran;
  std::map<std::string, std::map<std::uint64_t, std::string>> start_scripts;
  // Scripts for every frame's documents, by window.
  std::map<std::string, std::map<std::uint64_t, std::string>> frame_scripts;
  // One list for several kinds of call, which is what lets a test check their order, for example
  // that a question is moved before its owner is destroyed. Scripts, questions and timers are kept
  // in lists of their own.
  std::vector<std::string> calls;
  std::vector<Question> questions;
  std::vector<Notice> notices;
  std::vector<Progress> progress;
  std::vector<Performed> performed;
  std::vector<PageText> page_texts;
  // Run by the test when their time has come.
  std::vector<Timer> timers;
  std::function<void()> during_loop;
  std::uint64_t next_script = 1;
  std::atomic<int> wakes = 0;
};

}  // namespace vidloom::testing
