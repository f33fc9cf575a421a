/*
 * Runs the update flow against HTTP servers on this machine and checks what it leaves behind: page
 * events, questions asked and steps taken. The UpdateFlow tests go through run_flow(), which calls
 * run_update_flow() directly with recording steps in place of the real ones. The UpdateChecksStart
 * tests call start_update_checks() instead and look at the tasks and listeners it hands to the
 * host. RecordingShell supplies that host in both cases, and its event list is locked because
 * flows may emit from several threads.
 */
#include "updater/flow/update_flow.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/updater/loopback_http_server.hpp"
#include "updater/net/http_client_linux.hpp"
#include "updater/net/update_download.hpp"

namespace vidloom {
namespace {

using testing::closed_port;
using testing::http_reply;
using testing::json_reply;
using testing::LoopbackHttpServer;

constexpr std::string_view kNewer =
    R"({"version":"1.3.0","notes":"n","url":"https://example.com/p.zip","signature":"c2ln"})";
constexpr std::string_view kSame = R"({"version":"1.2.2","url":"https://example.com/p.zip","signature":"c2ln"})";

struct EmittedEvent {
  std::string name;
  std::string payload;
  friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

// Stands in for the window shell: keeps tasks until the test runs them,
// records page events and the global event handlers.
class RecordingShell {
 public:
  // The callbacks keep a pointer to this shell, so it must outlive the host and every task or
  // handler made from it. Questions are declined here; run_flow() puts its own answer in place.
  UpdateFlowHost host() {
    return UpdateFlowHost{
        .spawn_task = [this](std::function<void()> task) { m_tasks.push_back(std::move(task)); },
        .emit_to_all =
            [this](std::string_view event, std::string payload) {
              // Guards the events only. The task and listener lists have no lock, so they must
              // stay on the test's thread.
              std::lock_guard lock(m_mutex);
              m_events.push_back({std::string(event), std::move(payload)});
            },
        .listen_global = [this](std::string_view event,
                                std::function<void()> handler) { m_listeners.emplace_back(event, std::move(handler)); },
        .ask_yes_no = [](std::string, std::string) { return false; },
        .screens = {},
    };
  }

  // Runs the tasks started so far, and any they start, on this thread.
  void run_tasks() {
    while (!m_tasks.empty()) {
      // Taken out of the list before it runs: a task may start another, and that push_back could
      // move the stored function while it is executing.
      auto task = std::move(m_tasks.front());
      m_tasks.erase(m_tasks.begin());
      task();
    }
  }

  void page_emits(std::string_view event) {
    // Handlers run at once on the calling thread. One that registered another listener would
    // invalidate this loop.
    for (auto& [name, handler] : m_listeners) {
      if (name == event) handler();
    }
  }

  [[nodiscard]] std::size_t pending_tasks() const { return m_tasks.size(); }
  [[nodiscard]] std::size_t listeners() const { return m_listeners.size(); }
  [[nodiscard]] std::vector<EmittedEvent> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  std::vector<std::function<void()>> m_tasks;
  std::vector<std::pair<std::string, std::function<void()>>> m_listeners;
  std::mutex m_mutex;
  std::vector<EmittedEvent> m_events;
};

UpdaterSettings settings_for(const std::vector<std::string>& endpoints) {
  UpdaterSettings settings;
  // Each endpoint must be a valid address, as the parse result is used without a check.
  for (const auto& endpoint : endpoints) settings.endpoints.push_back(*Url::parse(endpoint));
  settings.public_key = "a2V5";
  return settings;
}

// What one flow did. Only the titles of questions are kept, and only the recording steps add to
// the step list, so a step replaced by a test never appears there.
struct FlowRun {
  std::vector<EmittedEvent> events;
  std::vector<std::string> questions;
  std::vector<std::string> steps;
};

// Runs one flow with recording steps; `answer` is every question's answer.
// Steps given in `steps` replace the recording ones.
FlowRun run_flow(const UpdaterSettings& settings, bool answer = false, UpdateSteps steps = {}) {
  RecordingShell shell;
  FlowRun run;
  UpdateFlowHost host = shell.host();
  host.ask_yes_no = [&](std::string title, std::string) {
    run.questions.push_back(std::move(title));
    return answer;
  };
  // An empty std::function tests false, so just the steps that the test left out are filled in.
  if (!steps.download) {
    steps.download = [&](const PendingUpdate&, const DownloadWatch&) -> std::expected<PackageBuffer, UpdateError> {
      run.steps.push_back("download");
      auto buffer = PackageBuffer::reserve(16);
      if (!buffer) return std::unexpected(UpdateError{UpdateErrorKind::io, {buffer.error()}});
      return *std::move(buffer);
    };
  }
  if (!steps.verify) {
    steps.verify = [&](std::span<const std::uint8_t>, std::string_view,
                       std::string_view) -> std::expected<void, UpdateError> {
      run.steps.push_back("verify");
      return {};
    };
  }
  if (!steps.install) {
    steps.install = [&](std::span<const std::uint8_t>, std::string_view, bool,
                        std::span<const std::string>) -> std::expected<InstallOutcome, UpdateError> {
      run.steps.push_back("install");
      return InstallOutcome::installed;
    };
  }
  if (!steps.restart) steps.restart = [&] { run.steps.push_back("restart"); };
  auto http = std::make_shared<CurlHttpClient>("vidloom/1.2.2");
  const UpdateFlowContext context{settings, "Vidloom", *Version::parse("1.2.2"), host, http, steps};
  // The flow has to finish within this call: the callbacks refer to locals of this function, and
  // the events are collected right after it.
  run_update_flow(context);
  run.events = shell.events();
  return run;
}

// The text goes into the JSON as it stands, so it must not contain characters that need escaping,
// such as a quote.
EmittedEvent status_error(std::string_view text) {
  return {std::string(kUpdateStatusEventName), R"({"status":"ERROR","error":")" + std::string(text) + R"("})"};
}

TEST(UpdateFlow, failed_check_sends_one_error_status_to_every_window) {
  LoopbackHttpServer server({{"/a", http_reply(404, "Not Found", "")}});
  const auto run = run_flow(settings_for({server.url("/a")}));
  // Comparing the whole list also proves that nothing else was sent.
  EXPECT_EQ(run.events, std::vector{status_error("Could not fetch a valid release JSON from the remote")});
  EXPECT_TRUE(run.questions.empty());
}

TEST(UpdateFlow, up_to_date_answer_is_reported_as_an_error_status) {
  LoopbackHttpServer server({{"/a", http_reply(204, "No Content", "")}});
  const auto run = run_flow(settings_for({server.url("/a")}));
  EXPECT_EQ(run.events, std::vector{status_error("No updates available")});
}

TEST(UpdateFlow, nothing_newer_ends_silently) {
  LoopbackHttpServer server({{"/a", json_reply(kSame)}});
  // Answers yes, so that an offer made by mistake would also show up as recorded steps.
  const auto run = run_flow(settings_for({server.url("/a")}), true);
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(run.questions.empty());
  EXPECT_TRUE(run.steps.empty());
}

TEST(UpdateFlow, declined_offer_downloads_nothing_and_sends_no_event) {
  LoopbackHttpServer server({{"/a", json_reply(kNewer)}});
  const auto run = run_flow(settings_for({server.url("/a")}), false);
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(run.questions, std::vector<std::string>{"A new version of Vidloom is available! "});
  EXPECT_TRUE(run.steps.empty());
}

TEST(UpdateFlow, accepted_offer_runs_every_step_and_the_restart_offer) {
  LoopbackHttpServer server({{"/a", json_reply(kNewer)}});
  const auto run = run_flow(settings_for({server.url("/a")}), true);
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(run.questions, (std::vector<std::string>{"A new version of Vidloom is available! ", "Ready to Restart"}));
  // The restart comes last and depends on the second question, which gets the same yes as the
  // first.
  EXPECT_EQ(run.steps, (std::vector<std::string>{"download", "verify", "install", "restart"}));
}

TEST(UpdateFlow, failed_verification_sends_one_error_status_and_installs_nothing) {
  LoopbackHttpServer server({{"/a", json_reply(kNewer)}});
  UpdateSteps steps;
  steps.verify = [](std::span<const std::uint8_t>, std::string_view, std::string_view) {
    return std::expected<void, UpdateError>(std::unexpect,
                                            UpdateError{UpdateErrorKind::signature_verify, {"Invalid signature"}});
  };
  const auto run = run_flow(settings_for({server.url("/a")}), true, steps);
  EXPECT_EQ(run.events, std::vector{status_error("Verify signature error: Invalid signature")});
  // The failing verify step records nothing itself, so a lone "download" shows that neither
  // install nor restart ran.
  EXPECT_EQ(run.steps, std::vector<std::string>{"download"});
  EXPECT_EQ(run.questions.size(), 1u);
}

TEST(UpdateFlow, download_answered_404_sends_the_network_error_status) {
  // Has no replies set up, so the package request gets a 404. It is created first because its
  // address goes into the release JSON below.
  LoopbackHttpServer packages({});
  LoopbackHttpServer releases(
      {{"/a", json_reply(R"({"version":"1.3.0","url":")" + packages.url("/p.zip") + R"(","signature":"c2ln"})")}});
  UpdateSteps steps;
  auto http = std::make_shared<CurlHttpClient>("vidloom/1.2.2");
  // Uses the real download over the loopback connection. Capturing the client by value keeps it
  // alive as long as the step.
  steps.download = [http](const PendingUpdate& update, const DownloadWatch&) { return download_update(update, *http); };
  const auto run = run_flow(settings_for({releases.url("/a")}), true, steps);
  EXPECT_EQ(run.events, std::vector{status_error("Network error: Download request failed with status: 404 Not Found")});
  EXPECT_TRUE(run.steps.empty());
  EXPECT_EQ(packages.targets(), std::vector<std::string>{"/p.zip"});
}

TEST(UpdateFlow, exception_in_a_step_still_ends_with_one_error_status) {
  LoopbackHttpServer server({{"/a", json_reply(kNewer)}});
  UpdateSteps steps;
  steps.download = [](const PendingUpdate&, const DownloadWatch&) -> std::expected<PackageBuffer, UpdateError> {
    // Thrown rather than returned as an error, so the flow itself has to turn it into a status
    // event.
    throw std::bad_alloc();
  };
  const auto run = run_flow(settings_for({server.url("/a")}), true, steps);
  EXPECT_EQ(run.events, std::vector{status_error("`Cannot allocate memory`")});
}

TEST(UpdateChecksStart, starts_one_flow_and_one_more_per_check_request) {
  LoopbackHttpServer server({{"/a", http_reply(404, "Not Found", "")}});
  RecordingShell shell;
  // Empty steps are enough here, because the 404 ends each flow at the check.
  start_update_checks(settings_for({server.url("/a")}), "Vidloom", *Version::parse("1.2.2"), shell.host(),
                      std::make_shared<CurlHttpClient>("vidloom/1.2.2"), {});
  EXPECT_EQ(shell.pending_tasks(), 1u);
  EXPECT_EQ(shell.listeners(), 1u);
  EXPECT_TRUE(shell.events().empty()) << "the flow runs in its task, not in the start routine";

  shell.page_emits(kCheckRequestEventName);
  shell.page_emits(kCheckRequestEventName);
  // One flow from the start plus two requests makes three; the handlers queue a task and do not
  // run the check themselves.
  EXPECT_EQ(shell.pending_tasks(), 3u);
  shell.run_tasks();

  EXPECT_EQ(shell.events().size(), 3u);
  // Three requests at the server show that each flow makes its own check and does not reuse an
  // earlier answer.
  EXPECT_EQ(server.targets().size(), 3u);
}

TEST(UpdateChecksStart, does_nothing_unless_active_with_prompt) {
  // The three pairs in which at least one setting is off.
  for (const auto& [active, show_prompt] : {std::pair{false, true}, std::pair{false, false}, std::pair{true, false}}) {
    RecordingShell shell;
    // Nothing listens there: a check that started anyway would fail, not reach a stranger.
    auto settings = settings_for({"http://127.0.0.1:" + std::to_string(closed_port()) + "/"});
    settings.active = active;
    settings.show_prompt = show_prompt;
    start_update_checks(settings, "Vidloom", *Version::parse("1.2.2"), shell.host(),
                        std::make_shared<CurlHttpClient>("x/1"), {});
    EXPECT_EQ(shell.pending_tasks(), 0u);
    // Without a listener, a later check request from a page cannot start a flow either.
    EXPECT_EQ(shell.listeners(), 0u);
  }
}

TEST(UpdateChecksStart, flows_on_worker_threads_run_side_by_side) {
  LoopbackHttpServer server({{"/a", http_reply(404, "Not Found", "")}});
  RecordingShell recorder;
  std::vector<std::thread> workers;
  UpdateFlowHost host = recorder.host();
  // Replaces the queue with a thread per task, started immediately. The vector itself is touched
  // only by the test's thread.
  host.spawn_task = [&workers](std::function<void()> task) { workers.emplace_back(std::move(task)); };
  start_update_checks(settings_for({server.url("/a")}), "Vidloom", *Version::parse("1.2.2"), host,
                      std::make_shared<CurlHttpClient>("vidloom/1.2.2"), {});
  for (int i = 0; i < 3; ++i) recorder.page_emits(kCheckRequestEventName);
  // Joining first makes the event list complete, and destroying a thread that is still joinable
  // would end the program.
  for (auto& worker : workers) worker.join();
  // One flow from the start and three requests give four events. They are all equal, so the order
  // in which the threads finish does not matter.
  EXPECT_EQ(recorder.events(),
            std::vector<EmittedEvent>(4, status_error("Could not fetch a valid release JSON from the remote")));
}

}  // namespace
}  // namespace vidloom
