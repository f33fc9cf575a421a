// A test engine of our own in place of WebView2: COM objects for the
// environment, controller, view and settings, with the event sources the
// adapter registers with and the event arguments a test fires, over the stub
// classes made from the SDK's header (make_engine_stubs.py). Each object
// counts its references without deleting itself, so that a test owns it and
// can see that the adapter gave every reference back; the calls the adapter
// makes are written to one log, in order.
//
//   FakeEnvironment engine;
//   auto created = create_window_engine_in(ComPtr<ICoreWebView2Environment>::share(&engine), window, request, {});
//   engine.view.navigation_starting.fire(&engine.view, &arguments);
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine_stubs.hpp"
#include "host/win32/com_ptr.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32::testing {

// Makes any text fit for the log: a null pointer and text that cannot be converted get a visible
// marker instead of stopping the test.
inline std::string narrow(LPCWSTR text) {
  return text == nullptr ? std::string("<null>") : to_utf8(text).value_or("<not UTF-16>");
}

// Copies the text into memory the caller frees with CoTaskMemFree, as the engine does.
inline HRESULT give_text(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  // One more wchar_t than the text is allocated for the terminator, and the copy below includes
  // it: "ab" takes 3 of them.
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// IUnknown for a stub: the interfaces it answers to, and a count of the
// references others hold, which a test reads back.
template <typename Stub, const IID&... kInterfaces>
class Counted : public Stub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    // Checked before the first write through the pointer. After that the result is null until an
    // interface is found, so both refusals below leave the caller with null, as COM asks.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The fold compares the id with each interface in the template's list. IUnknown is tested
    // apart, so a class need not list it.
    if (!IsEqualIID(id, IID_IUnknown) && !(IsEqualIID(id, kInterfaces) || ...)) return E_NOINTERFACE;
    // Refusal goes before the list, so a test can take away a newer interface while the older ones
    // still answer.
    if (m_refused.contains(id)) return E_NOINTERFACE;
    *object = static_cast<Stub*>(this);
    // The versions of an interface derive from one another in a single line, so one pointer serves
    // them all. The reference counted here is the caller's to release.
    AddRef();
    return S_OK;
  }
  // The count starts at 0, not at 1 as is usual in COM, because the owner's hold is not counted.
  // After one AddRef and one Release it is 0 again and the object still exists. The counter is not
  // atomic, so two threads must not change it at the same time.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_references); }

  // The references the adapter (or anyone but the owner) holds now.
  [[nodiscard]] long references() const { return m_references; }
  // Makes the object answer as an older engine would, without `id`.
  void refuse_interface(const IID& id) { m_refused.insert(id); }

 private:
  // IID has no ordering of its own. The order of the raw bytes means nothing, but it is
  // consistent, which is all the set needs.
  struct IidLess {
    bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
  };
  long m_references = 0;
  std::set<IID, IidLess> m_refused;
};

// One of the engine's events: the handlers registered with it, by token.
template <typename Handler>
class EventSource {
 public:
  // Each registration gets a new token, so a handler added twice is held twice and runs twice.
  // Tokens begin at 1 and are not used again after a removal, so a zeroed token matches no
  // handler.
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = m_next++;
    m_handlers.emplace(token->value, ComPtr<Handler>::share(handler));
    return S_OK;
  }
  // Removing an unknown token also succeeds and changes nothing. A test sees a forgotten removal
  // through size(), not through this result.
  HRESULT remove(EventRegistrationToken token) {
    m_handlers.erase(token.value);
    return S_OK;
  }
  // Calls the handlers in the order they were registered, since the map is sorted by rising token.
  // The loop runs over a copy, so a handler removed by an earlier one during the same event is
  // still called this once. The handlers' results are dropped.
  template <typename... Arguments>
  void fire(Arguments... arguments) {
    // A handler may remove itself while it runs.
    auto handlers = m_handlers;
    for (auto& [token, handler] : handlers) (void)handler->Invoke(arguments...);
  }
  [[nodiscard]] std::size_t size() const { return m_handlers.size(); }

 private:
  std::map<std::int64_t, ComPtr<Handler>> m_handlers;
  std::int64_t m_next = 1;
};

using CallLog = std::vector<std::string>;

// Answers to all five versions of the settings interface. With refuse_interface a test can hide
// the newer ones and see how the adapter manages without them.
class FakeSettings final
    : public Counted<StubICoreWebView2Settings5, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                     IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5> {
 public:
  // Holds a reference to the log, not a copy, so the log must outlive this object.
  explicit FakeSettings(CallLog& log) : m_log(log) {}

  // The setting (its name as in the log, "put_IsZoomControlEnabled") that fails.
  std::string refused;

  // The setters pass their name without "put_", which the helper adds for both the log and the
  // comparison with refused.
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override { return put("IsStatusBarEnabled", value); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return put("AreDefaultContextMenusEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override { return put("IsZoomControlEnabled", value); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { return put("AreDevToolsEnabled", value); }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override { return put("IsPinchZoomEnabled", value); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    return put("AreBrowserAcceleratorKeysEnabled", value);
  }
  // Takes text instead of a BOOL, so it cannot use the helper. The value goes into the log, but
  // refused is compared with the name alone.
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    m_log.push_back("put_UserAgent " + narrow(value));
    return refused == "put_UserAgent" ? E_ACCESSDENIED : S_OK;
  }

 private:
  // A refused call is logged too, so a test can see that it was tried. With refused set to
  // "put_IsZoomControlEnabled", passing FALSE logs "put_IsZoomControlEnabled 0" and returns
  // E_ACCESSDENIED.
  HRESULT put(const char* name, BOOL value) {
    const std::string call = std::string("put_") + name;
    m_log.push_back(call + (value ? " 1" : " 0"));
    return call == refused ? E_ACCESSDENIED : S_OK;
  }
  CallLog& m_log;
};

class FakeView final
    : public Counted<StubICoreWebView2_11, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                     IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
                     IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11> {
 public:
  // Members are set up in the order of their declaration, settings before m_log, so settings is
  // given the parameter and not the member, which is not bound yet.
  explicit FakeView(CallLog& log) : settings(log), m_log(log) {}

  FakeSettings settings;
  // Setting this tells nobody. A test changes it and then fires fullscreen_element_changed, upon
  // which the adapter can read it back.
  BOOL contains_fullscreen_element = FALSE;
  // Start scripts the engine holds now, by its identifier.
  std::map<std::wstring, std::string> start_scripts;
  // Each filter is its address followed by " all" or " some", for the kinds of resource it covers.
  // Filters are kept here and do not appear in the log.
  std::vector<std::string> resource_filters;

  // The adapter registers with these through the add_ methods below, while a test fires them
  // directly. They are separate objects, so firing one has no effect on the others.
  EventSource<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested;
  EventSource<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  EventSource<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  EventSource<ICoreWebView2ContentLoadingEventHandler> content_loading;
  EventSource<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  EventSource<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  EventSource<ICoreWebView2ProcessFailedEventHandler> process_failed;
  EventSource<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  EventSource<ICoreWebView2DownloadStartingEventHandler> download_starting;
  EventSource<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_element_changed;
  EventSource<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested;

  // Adds up every event source above. A new source must be added here as well, or a handler left
  // behind in it would go unnoticed.
  [[nodiscard]] std::size_t registered_handlers() const {
    return window_close_requested.size() + web_message_received.size() + navigation_starting.size() +
           content_loading.size() + navigation_completed.size() + web_resource_requested.size() +
           process_failed.size() + new_window_requested.size() + download_starting.size() +
           fullscreen_element_changed.size() + context_menu_requested.size();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (out == nullptr) return E_POINTER;
    // A pointer handed out through an out parameter carries a reference that the caller must
    // release. Without this one, the caller's release would bring the count to -1.
    settings.AddRef();
    *out = &settings;
    return S_OK;
  }
  // Navigation is only logged and raises no events. A test that needs navigation_starting,
  // content_loading or navigation_completed fires them itself, in the order it wants to try.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override { return log("Navigate " + narrow(uri)); }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override { return log("NavigateToString " + narrow(html)); }
  // The completion handler is not called, so a test can check the script that was sent but gets no
  // result for it.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return log("ExecuteScript " + narrow(script));
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return log("Reload"); }
  HRESULT STDMETHODCALLTYPE GoBack() override { return log("GoBack"); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return log("GoForward"); }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    // The identifiers are script-1, script-2 and so on. The counter does not go back when a script
    // is removed, so no identifier comes twice.
    const std::wstring id = L"script-" + std::to_wstring(++m_scripts);
    start_scripts.emplace(id, narrow(script));
    m_log.push_back("AddScriptToExecuteOnDocumentCreated " + narrow(script));
    // Runs the handler before this method returns, while the real engine answers later. The script
    // is stored and logged first, so the handler may already use the identifier, even to remove
    // the script.
    if (done != nullptr) (void)done->Invoke(S_OK, id.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    // An unknown identifier changes nothing but is logged all the same. The log does not name the
    // script, so what is left in start_scripts shows which one went.
    start_scripts.erase(id);
    return log("RemoveScriptToExecuteOnDocumentCreated");
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    resource_filters.push_back(narrow(uri) + (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : " some"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = contains_fullscreen_element;
    return S_OK;
  }

// Writes the add_ and remove_ pair of one event, both passed on to its EventSource:
// add_ContentLoading ends in content_loading.add. It stays defined until the controller below has
// used it too.
#define VIDLOOM_FAKE_EVENT(Name, Source, Handler)                                                  \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return Source.add(handler, token);                                                             \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return Source.remove(token);                                                                   \
  }
  // No semicolons follow, since each use expands to two complete methods. The override in them
  // makes the compiler reject a wrong event name or handler type.
  VIDLOOM_FAKE_EVENT(WindowCloseRequested, window_close_requested, ICoreWebView2WindowCloseRequestedEventHandler)
  VIDLOOM_FAKE_EVENT(WebMessageReceived, web_message_received, ICoreWebView2WebMessageReceivedEventHandler)
  VIDLOOM_FAKE_EVENT(NavigationStarting, navigation_starting, ICoreWebView2NavigationStartingEventHandler)
  VIDLOOM_FAKE_EVENT(ContentLoading, content_loading, ICoreWebView2ContentLoadingEventHandler)
  VIDLOOM_FAKE_EVENT(NavigationCompleted, navigation_completed, ICoreWebView2NavigationCompletedEventHandler)
  VIDLOOM_FAKE_EVENT(WebResourceRequested, web_resource_requested, ICoreWebView2WebResourceRequestedEventHandler)
  VIDLOOM_FAKE_EVENT(ProcessFailed, process_failed, ICoreWebView2ProcessFailedEventHandler)
  VIDLOOM_FAKE_EVENT(NewWindowRequested, new_window_requested, ICoreWebView2NewWindowRequestedEventHandler)
  VIDLOOM_FAKE_EVENT(DownloadStarting, download_starting, ICoreWebView2DownloadStartingEventHandler)
  VIDLOOM_FAKE_EVENT(ContainsFullScreenElementChanged, fullscreen_element_changed,
                     ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  VIDLOOM_FAKE_EVENT(ContextMenuRequested, context_menu_requested, ICoreWebView2ContextMenuRequestedEventHandler)

 private:
  // Returns S_OK so that a method can log and succeed in one statement.
  HRESULT log(std::string call) {
    m_log.push_back(std::move(call));
    return S_OK;
  }
  CallLog& m_log;
  int m_scripts = 0;
};

class FakeController final : public Counted<StubICoreWebView2Controller, IID_ICoreWebView2Controller> {
 public:
  // Shares the environment's log, so calls to the view and to the controller stand in one sequence
  // and a test can check their order across both.
  FakeController(CallLog& log, FakeView& view) : m_log(log), m_view(view) {}

  // These two have the same handler type, so the compiler would not notice if they were exchanged
  // in the macro lines below.
  EventSource<ICoreWebView2FocusChangedEventHandler> got_focus;
  EventSource<ICoreWebView2FocusChangedEventHandler> lost_focus;
  EventSource<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed;

  // Covers the controller's own events only. To see that nothing is left registered, a test must
  // ask the view as well.
  [[nodiscard]] std::size_t registered_handlers() const {
    return got_focus.size() + lost_focus.size() + accelerator_key_pressed.size();
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (out == nullptr) return E_POINTER;
    // The reference is counted on the view, not on the controller, so a test looks at both counts
    // when it checks that everything was given back.
    m_view.AddRef();
    *out = &m_view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // Only the size is logged, not the position: left 10, top 20, right 810 and bottom 620 give
    // "put_Bounds 800x600".
    return log("put_Bounds " + std::to_string(bounds.right - bounds.left) + "x" +
               std::to_string(bounds.bottom - bounds.top));
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    return log(std::string("put_IsVisible ") + (visible ? "1" : "0"));
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return log("MoveFocus"); }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return log("NotifyParentWindowPositionChanged");
  }
  // Closing does not drop handlers or references. Whatever the adapter fails to give back itself
  // stays visible in the counts.
  HRESULT STDMETHODCALLTYPE Close() override { return log("Close"); }

  VIDLOOM_FAKE_EVENT(GotFocus, got_focus, ICoreWebView2FocusChangedEventHandler)
  VIDLOOM_FAKE_EVENT(LostFocus, lost_focus, ICoreWebView2FocusChangedEventHandler)
  VIDLOOM_FAKE_EVENT(AcceleratorKeyPressed, accelerator_key_pressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
#undef VIDLOOM_FAKE_EVENT

 private:
  HRESULT log(std::string call) {
    m_log.push_back(std::move(call));
    return S_OK;
  }
  CallLog& m_log;
  FakeView& m_view;
};

// A response the adapter made for an intercepted request.
class FakeResponse final : public Counted<StubICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  // Filled by CreateWebResourceResponse and read directly by the test; no getters are overridden
  // here.
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

class FakeEnvironment final : public Counted<StubICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  // The order of the members matters: the view keeps a reference to the log, and the controller to
  // both, so the log must be constructed first and destroyed last.
  FakeEnvironment() : view(log), controller(log, view) {}

  CallLog log;
  FakeView view;
  FakeController controller;
  // The result the controller's creation completes with.
  HRESULT controller_result = S_OK;
  // Held by pointer because the adapter keeps the address of a response, which must not change
  // when the vector grows. The responses stay until the environment goes, so a test can read them
  // after the adapter has released them.
  std::vector<std::unique_ptr<FakeResponse>> responses;

  // Completes at once, so the adapter's wait for it has nothing to pump.
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    if (done == nullptr) return E_POINTER;
    // A failing controller_result comes with a null controller. The pointer is only lent for the
    // call, so no reference is added, and a handler that keeps it must take its own. What is
    // returned is the handler's result, not controller_result.
    return done->Invoke(controller_result, SUCCEEDED(controller_result) ? &controller : nullptr);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    if (out == nullptr) return E_POINTER;
    auto response = std::make_unique<FakeResponse>();
    response->status = status;
    response->reason = narrow(reason);
    response->headers = narrow(headers);
    // A response may have no content, and its body then stays empty.
    if (content != nullptr) {
      // Reads from the stream's current position until it gives no more bytes or fails: 10000
      // bytes arrive as 4096, 4096 and 1808, then 0 ends the loop.
      char buffer[4096];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) response->body.append(buffer, read);
    }
    // This reference is for the caller. Ownership stays with the list, so the caller's release
    // brings the count to 0 without destroying the object.
    response->AddRef();
    *out = response.get();
    responses.push_back(std::move(response));
    return S_OK;
  }
};

// --- event arguments, one per event the adapter reads -------------------------

class FakeNavigationStarting final
    : public Counted<StubICoreWebView2NavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  // Set by the test before it fires the event. Each call of get_Uri gives a new copy, which the
  // adapter has to free.
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
};

class FakeContentLoading final
    : public Counted<StubICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs> {
 public:
  BOOL error_page = FALSE;
  // The comma operator stores the value first and then returns S_OK. There is no null check, here
  // or in the other getters of this form, so the adapter must pass a valid pointer.
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override { return *out = error_page, S_OK; }
};

class FakeNavigationCompleted final
    : public Counted<StubICoreWebView2NavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // The defaults describe a navigation that succeeded. To try a failure, a test sets this to FALSE
  // and picks a status.
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return *out = success, S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    return *out = status, S_OK;
  }
};

class FakeProcessFailed final
    : public Counted<StubICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  // The default is the loss of the page's render process. A test sets another kind to try the
  // adapter's other answers.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    return *out = kind, S_OK;
  }
};

class FakeNewWindowRequested final
    : public Counted<StubICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  // The address and user_initiated go in from the test; handled comes back from the adapter, and
  // the test reads it after firing the event.
  std::wstring uri;
  BOOL user_initiated = FALSE;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return *out = user_initiated, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value, S_OK; }
};

// Not an event argument itself: the adapter reaches it through FakeDownloadStarting and asks it
// for the address.
class FakeDownload final : public Counted<StubICoreWebView2DownloadOperation, IID_ICoreWebView2DownloadOperation> {
 public:
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
};

class FakeDownloadStarting final
    : public Counted<StubICoreWebView2DownloadStartingEventArgs, IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  FakeDownload download;
  // Both start as FALSE and change only when the adapter calls the setter, so a test can tell a
  // cancelled download from one left alone.
  BOOL cancelled = FALSE;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    // The download is a member and lives as long as the arguments do; the added reference only
    // lets a test see whether it was released.
    download.AddRef();
    *out = &download;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return cancelled = value, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value, S_OK; }
};

// The second version of the interface adds put_IsBrowserAcceleratorKeyEnabled. Refusing its id
// lets a test see what the adapter does on an engine without it.
class FakeAcceleratorKey final
    : public Counted<StubICoreWebView2AcceleratorKeyPressedEventArgs2, IID_ICoreWebView2AcceleratorKeyPressedEventArgs,
                     IID_ICoreWebView2AcceleratorKeyPressedEventArgs2> {
 public:
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT virtual_key = 0;
  // Packed like the lParam of WM_KEYDOWN, where bit 30 tells that the key was already down; with 0
  // the press is not a repeat.
  INT key_data = 0;
  BOOL handled = FALSE;
  // Starts as TRUE, so FALSE after the event means that the adapter switched the browser's own
  // shortcut off.
  BOOL browser_key_enabled = TRUE;
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* out) override { return *out = kind, S_OK; }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override { return *out = virtual_key, S_OK; }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* out) override { return *out = key_data, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override {
    return browser_key_enabled = value, S_OK;
  }
};

class FakeContextMenuRequested final
    : public Counted<StubICoreWebView2ContextMenuRequestedEventArgs, IID_ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  // The only answer recorded for this event: whether the adapter took over the menu.
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value, S_OK; }
};

class FakeWebMessage final
    : public Counted<StubICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // Handed out as a string each time. The real engine fails for a message that is not a string, a
  // case these arguments cannot show.
  std::wstring message;
  // Set by the test on its own account and not taken from the view's navigation, so a message can
  // seem to come from any page.
  std::wstring source;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override { return give_text(message, out); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give_text(source, out); }
};

class FakeRequest final : public Counted<StubICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
};

// Carries one intercepted request both ways: the adapter reads the address through get_Request,
// has FakeEnvironment create a response and hands it back with put_Response.
class FakeResourceRequested final
    : public Counted<StubICoreWebView2WebResourceRequestedEventArgs, IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  FakeRequest request;
  // Stays null when the adapter gives no answer. A response made by FakeEnvironment belongs to its
  // list, so the environment must outlive these arguments.
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request.AddRef();
    *out = &request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    // A second call replaces the first response, so a test sees the last one given.
    response = ComPtr<ICoreWebView2WebResourceResponse>::share(value);
    return S_OK;
  }
};

}  // namespace vidloom::win32::testing
