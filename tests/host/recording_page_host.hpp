// A stand-in for the shell under the page commands: it records every script
// it is asked to evaluate, every question and every address to open, and
// knows a fixed set of windows.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/page_commands.hpp"

namespace vidloom::testing {

// Answers the page commands from a small in-memory model and keeps what they ask for in public
// vectors, so a test runs commands and then compares the vectors in call order. Window queries
// read the facts map, which a test may edit between calls. A question is only stored with its
// callback, and nothing is decided until the test calls that callback.
class RecordingPageHost : public PageCommandHost {
 public:
  struct Evaluated {
    std::string label;
    std::string script;
    // Lets a test compare whole lists of evaluated scripts at once. Question has no such operator,
    // because two std::function values cannot be compared.
    bool operator==(const Evaluated&) const = default;
  };
  struct Question {
    std::string owner_label;
    std::string title;
    std::string message;
    // Kept and not called, so the test picks the moment and the answer.
    std::function<void(bool)> answer;
  };

  RecordingPageHost() {
    // Both windows sit centred in a 1920 by 1080 area: (1920 - 1600) / 2 = 160 here, and (1920 -
    // 600) / 2 = 660 for the splash. Their scale factors differ.
    facts["main"] = {.label = "main",
                     .title = "Vidloom",
                     .width = 1600,
                     .height = 900,
                     .x = 160,
                     .y = 90,
                     .scale_factor = 2.0,
                     .visible = false,
                     .decorated = true,
                     .resizable = true};
    facts["splashscreen"] = {.label = "splashscreen",
                             .title = "Vidloom",
                             .width = 600,
                             .height = 400,
                             .x = 660,
                             .y = 340,
                             .scale_factor = 1.0,
                             .visible = true,
                             .focused = true};
  }

  void evaluate_in_window(std::string_view label, std::string script) override {
    // The label is copied because the view may not outlive the call.
    evaluated.push_back({std::string(label), std::move(script)});
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    // The map is sorted, so labels come in alphabetical order whatever the order of insertion:
    // "main" before "splashscreen".
    for (const auto& [label, _] : facts) labels.push_back(label);
    return labels;
  }
  std::optional<WindowFacts> window_facts(std::string_view label) const override {
    auto it = facts.find(std::string(label));
    if (it == facts.end()) return std::nullopt;
    // A copy, so facts handed out earlier do not change when a test edits the map.
    return it->second;
  }
  void ask_yes_no(std::string_view owner_label, std::string title, std::string message,
                  std::function<void(bool)> answer) override {
    questions.push_back({std::string(owner_label), std::move(title), std::move(message), std::move(answer)});
  }
  void open_in_default_browser(std::string url) override { opened.push_back(std::move(url)); }
  void page_emitted(std::string_view event, std::string_view target, std::string_view payload) override {
    // Joined into one string for easy comparison; a "|" inside the payload is not escaped.
    emitted.push_back(std::string(event) + "|" + std::string(target) + "|" + std::string(payload));
  }

  // Live windows; removing one makes it gone.
  std::map<std::string, WindowFacts> facts;
  std::vector<Evaluated> evaluated;
  std::vector<Question> questions;
  std::vector<std::string> opened;
  std::vector<std::string> emitted;
};

}  // namespace vidloom::testing
