// The engine of one window on Microsoft Edge WebView2: environment and
// controller created by pumping messages until each completes, the fixed
// settings, the window's start scripts, the event handlers the shell needs.
// Needs: the WebView2 adapter (WebView2Loader.dll at run time), ole32, shlwapi;
// the asset store, which answers requests for the program's own files.
#include "host/win32/window_engine_webview2.hpp"

#include <shlwapi.h>

#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "content/local_origin.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/environment_options.hpp"
#include "host/win32/local_resource.hpp"
#include "host/win32/message_pump.hpp"
#include "host/win32/webview2_events.hpp"
#include "host/win32/webview2_loader.hpp"
#include "host/win32/window_engine.hpp"
#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

// Joins the step and the text of its HRESULT. When the engine cannot take the agent string, for
// example, set_up reports "cannot set the user agent: " followed by what hresult_text gives for
// the code.
std::string failed(const char* what, HRESULT code) {
  return std::string(what) + ": " + hresult_text(code);
}

// Owns one string that a WebView2 getter allocated with the COM task allocator, so that each early
// return in a handler still frees it. A getter fills `text` through its address, so an object
// takes one string only: a second getter call on it would leak the first. A getter that failed
// leaves null, which CoTaskMemFree accepts.
struct CoTaskText {
  LPWSTR text = nullptr;
  ~CoTaskText() { CoTaskMemFree(text); }
  // Null and text that cannot be converted both become an empty string, so callers that must tell
  // "no address" from an empty one test `text` themselves, as the new-window handler does.
  std::string utf8() const {
    if (text == nullptr) return {};
    auto converted = to_utf8(text);
    return converted ? *converted : std::string();
  }
};

// Fixes the interface and its IID and lets the callable's type be deduced. The IID has to be that
// of the same interface, because the pair is what make_com_handler builds the COM object from.
template <typename Interface, const IID& kId, typename F>
ComPtr<Interface> handler(F&& function) {
  return make_com_handler<Interface, kId>(std::forward<F>(function));
}

// A start script's engine identifier arrives later than the program's own
// handle to it; a removal asked for before then is carried out on arrival.
struct StartScript {
  // Empty until the engine reports success, and still empty afterwards if it reported a failure or
  // gave no identifier.
  std::wstring engine_id;
  // Set on failure too, so it says only that the engine has answered. remove_start_script
  // therefore checks `engine_id` as well.
  bool arrived = false;
  // Read by the completion handler: when it is set before the answer comes, that handler does the
  // removal in place of remove_start_script.
  bool removed = false;
};

// Holds the COM objects of one window and passes their events to the shell through `m_notices`.
// The event handlers capture `this` as a plain pointer, so the object must not move once set_up
// has begun, and its destructor must take the handlers back. The script completions capture shared
// state instead, because they cannot be unsubscribed.
class WebView2Engine final : public WindowEngine {
 public:
  WebView2Engine(ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2Controller> controller,
                 ComPtr<ICoreWebView2> view)
      : m_environment(std::move(environment)), m_controller(std::move(controller)), m_view(std::move(view)) {}

  // Every handler is given back before the controller closes, so that none
  // outlives the engine that it points at.
  ~WebView2Engine() override {
    // Runs the removals newest first, while the controller is still open and the members that the
    // handlers use still exist.
    for (auto removal = m_subscriptions.rbegin(); removal != m_subscriptions.rend(); ++removal) (*removal)();
    if (m_controller) m_controller->Close();
  }

  // To be called once, right after construction. On failure the object may be partly subscribed;
  // destroying it undoes exactly the subscriptions that succeeded.
  [[nodiscard]] std::expected<void, std::string> set_up(HWND window, const NativeWindowRequest& request,
                                                        EngineNotices notices);
  // The loader's module stays loaded while its engine lives.
  void keep_loader(WebView2Loader loader) { m_loader.emplace(std::move(loader)); }

  // Fire and forget: with no completion handler, neither the script's result nor an error in it
  // comes back, and text that is not valid UTF-8 is dropped without a notice.
  void run_script(const std::string& script) override {
    auto text = to_utf16(script);
    if (text) (void)m_view->ExecuteScript(text->c_str(), nullptr);
  }
  StartScriptId add_start_script(const std::string& script) override;
  void remove_start_script(StartScriptId script) override;
  // `client` is in the parent's client coordinates. Without a `visibility` value only the bounds
  // change, so an ordinary resize does not show a hidden view.
  void follow_client_area(const RECT& client, std::optional<EngineVisibility> visibility) override {
    (void)m_controller->put_Bounds(client);
    if (visibility) (void)m_controller->put_IsVisible(*visibility == EngineVisibility::visible);
  }
  // The bounds are relative to the parent, so a move of the window alone changes nothing that
  // put_Bounds would tell the engine. It needs this call to place what it draws in screen
  // coordinates, such as drop-down lists.
  void parent_window_moved() override { (void)m_controller->NotifyParentWindowPositionChanged(); }
  void take_focus() override { (void)m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }
  void perform(ShortcutAction action) override;
  // Turns the address the host uses into the form this engine loads; the handlers apply
  // from_windows_navigation_address on the way back. A failure to start the load is not reported
  // here, unlike the first load in set_up.
  void navigate(const std::string& address) override {
    auto text = to_utf16(to_windows_navigation_address(address));
    if (text) (void)m_view->Navigate(text->c_str());
  }
  // Loading a string is a navigation as well, so the handlers from watch_navigation run for it and
  // `m_navigating` changes.
  void show_text(const std::string& html) override {
    auto text = to_utf16(html);
    if (text) (void)m_view->NavigateToString(text->c_str());
  }

 private:
  [[nodiscard]] std::expected<void, std::string> apply_settings(const WindowSpec& spec);
  [[nodiscard]] std::expected<void, std::string> register_handlers(const NativeWindowRequest& request);
  [[nodiscard]] std::expected<void, std::string> watch_navigation();
  [[nodiscard]] std::expected<void, std::string> watch_page();
  HRESULT answer_request(ICoreWebView2WebResourceRequestedEventArgs* arguments);
  HRESULT answer_key(ICoreWebView2AcceleratorKeyPressedEventArgs* arguments);

  // Registers `handler` with one of the engine's event sources and keeps
  // what it takes to remove it again.
  template <typename Source, typename Handler, typename Add, typename Remove>
  HRESULT subscribe(Source* source, Add add, Remove remove, const ComPtr<Handler>& handler) {
    // The token is the only key to removal. It is stored only when registration succeeded, so the
    // destructor never removes a handler that was not added. The stored function also shares
    // ownership of the source, which keeps interfaces such as `view4` and `view11` usable after
    // the local pointers in watch_page are gone.
    EventRegistrationToken token{};
    const HRESULT result = (source->*add)(handler.get(), &token);
    if (SUCCEEDED(result)) {
      m_subscriptions.emplace_back(
          [source = ComPtr<Source>::share(source), remove, token] { (void)(source.get()->*remove)(token); });
    }
    return result;
  }

  // Declared before the COM pointers because members are destroyed in reverse order: the
  // environment, controller and view are released first, and the DLL can be unloaded only after
  // that. Moving it below them would let their Release calls run into an unloaded module.
  std::optional<WebView2Loader> m_loader;
  // Kept after start-up because answer_request needs it to make response objects.
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_view;
  // Each callback may be empty, so handlers test it before calling. For most an empty one means
  // that nothing is reported; for downloads it means refusal.
  EngineNotices m_notices;
  // Scripts that are added and not yet removed, by the key given to the caller. The entry is
  // shared with the engine's completion handler, so it can outlast both its place in this map and
  // the engine object.
  std::map<std::uint64_t, std::shared_ptr<StartScript>> m_start_scripts;
  // Starts at 1 because set_up reads an id of 0 as "not added". Keys are not reused, so an old id
  // cannot remove a later script.
  std::uint64_t m_next_script = 1;
  std::vector<std::function<void()>> m_subscriptions;
  // The address of the top-level navigation under way, as the core knows it.
  std::string m_navigating;
  // A download began during the navigation under way: its end is no failure.
  bool m_download_started = false;
};

// The order matters: callbacks are stored first, then settings, bounds, start scripts, event
// handlers and the user agent, and only then does the first load begin. Anything placed after
// Navigate may miss that first page. Each failure returns at once with a message that names the
// step.
std::expected<void, std::string> WebView2Engine::set_up(HWND window, const NativeWindowRequest& request,
                                                        EngineNotices notices) {
  // Stored before the first subscription, because each handler reads `m_notices` when its event
  // arrives.
  m_notices = std::move(notices);
  HRESULT result = subscribe(
      m_view.get(), &ICoreWebView2::add_WindowCloseRequested, &ICoreWebView2::remove_WindowCloseRequested,
      handler<ICoreWebView2WindowCloseRequestedEventHandler, IID_ICoreWebView2WindowCloseRequestedEventHandler>(
          [this](ICoreWebView2*, IUnknown*) {
            if (m_notices.page_closed_window) m_notices.page_closed_window();
            return S_OK;
          }));
  if (FAILED(result)) return std::unexpected(failed("cannot watch the page's close requests", result));
  // `request.spec` is dereferenced here and again for the user agent, so the caller must have set
  // it.
  if (auto applied = apply_settings(*request.spec); !applied) return applied;

  // A client rectangle starts at 0,0, which is what put_Bounds expects of a view that fills its
  // parent: a client area of 800 by 600 gives {0, 0, 800, 600}. Later sizes come through
  // follow_client_area.
  RECT client{};
  GetClientRect(window, &client);
  if (FAILED(result = m_controller->put_Bounds(client))) {
    return std::unexpected(failed("cannot size the WebView2 controller", result));
  }
  // Requested before Navigate, since a document-created script runs only in documents created
  // after it was added. These ids are not handed out, so the scripts stay for the life of the
  // view.
  for (const auto& script : request.document_start_scripts) {
    if (add_start_script(script).value == 0) {
      return std::unexpected(std::string("cannot add a document-start script to the WebView2 view"));
    }
  }
  if (auto registered = register_handlers(request); !registered) return registered;
  if (request.spec->user_agent) {
    // The user agent is on a later settings interface than the basic one, hence the query. A
    // runtime without that interface fails the window instead of quietly sending the default
    // agent, but only if the spec asked for one.
    ComPtr<ICoreWebView2Settings> settings;
    ComPtr<ICoreWebView2Settings2> settings2;
    auto agent = to_utf16(*request.spec->user_agent);
    if (!agent) return std::unexpected("the user agent is not valid UTF-8: " + agent.error());
    if (FAILED(result = m_view->get_Settings(settings.put())) ||
        FAILED(result =
                   settings->QueryInterface(IID_ICoreWebView2Settings2, reinterpret_cast<void**>(settings2.put()))) ||
        FAILED(result = settings2->put_UserAgent(agent->c_str()))) {
      return std::unexpected(failed("cannot set the user agent", result));
    }
  }

  auto address = to_utf16(to_windows_navigation_address(request.address));
  if (!address) return std::unexpected("the address is not valid UTF-8: " + address.error());
  // Success here means only that the load was accepted. Whether the page could be loaded is told
  // later, through load_failed and load_changed.
  if (FAILED(result = m_view->Navigate(address->c_str()))) {
    return std::unexpected(failed("cannot navigate to the window's address", result));
  }
  if (FAILED(result = m_controller->put_IsVisible(TRUE)) ||
      FAILED(result = m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC))) {
    return std::unexpected(failed("cannot show the WebView2 view", result));
  }
  // Makes one handler object per direction. GotFocus and LostFocus share an interface and carry no
  // flag, so the captured `focused` is what tells them apart.
  const auto focus = [this](bool focused) {
    return handler<ICoreWebView2FocusChangedEventHandler, IID_ICoreWebView2FocusChangedEventHandler>(
        [this, focused](ICoreWebView2Controller*, IUnknown*) {
          if (m_notices.focus_changed) m_notices.focus_changed(focused);
          return S_OK;
        });
  };
  result = subscribe(m_controller.get(), &ICoreWebView2Controller::add_GotFocus,
                     &ICoreWebView2Controller::remove_GotFocus, focus(true));
  // The second subscription is tried only if the first succeeded, so `result` still holds the
  // first error for the one check below. watch_navigation chains its three in the same way.
  if (SUCCEEDED(result)) {
    result = subscribe(m_controller.get(), &ICoreWebView2Controller::add_LostFocus,
                       &ICoreWebView2Controller::remove_LostFocus, focus(false));
  }
  if (FAILED(result)) return std::unexpected(failed("cannot watch the engine's focus", result));
  return {};
}

std::expected<void, std::string> WebView2Engine::apply_settings(const WindowSpec&) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = m_view->get_Settings(settings.put());
  if (FAILED(result)) return std::unexpected(failed("cannot read the WebView2 settings", result));
  ComPtr<ICoreWebView2Settings5> settings5;
  // The || chain stops at the first failure and leaves that call's code in `result` for the
  // message. Its order also matters: `settings5` is filled by the query just before it is used.
  if (FAILED(result = settings->put_IsStatusBarEnabled(FALSE)) ||
      FAILED(result = settings->put_AreDefaultContextMenusEnabled(TRUE)) ||
      FAILED(result = settings->put_IsZoomControlEnabled(FALSE)) ||
      FAILED(result = settings->put_AreDevToolsEnabled(FALSE)) ||
      FAILED(result =
                 settings->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(settings5.put()))) ||
      FAILED(result = settings5->put_IsPinchZoomEnabled(FALSE))) {
    return std::unexpected(failed("cannot apply the WebView2 settings", result));
  }
  return {};
}

std::expected<void, std::string> WebView2Engine::register_handlers(const NativeWindowRequest& request) {
  // Runs before the first load, and the first failure ends it. Subscriptions already made stay in
  // `m_subscriptions` for the destructor to take back.
  HRESULT result =
      subscribe(m_view.get(), &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
                handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
                    [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
                      // Both strings belong to the engine's allocator and are freed when the
                      // handler returns, so the callback gets converted copies. A message that is
                      // not a string makes the getter fail and is ignored.
                      CoTaskText message, source;
                      // Only strings come through `window.ipc.postMessage`.
                      if (FAILED(arguments->TryGetWebMessageAsString(&message.text))) return S_OK;
                      (void)arguments->get_Source(&source.text);
                      // The host knows local pages by their local-scheme address.
                      const std::string page = source.utf8();
                      // For one of the program's own pages the https form is mapped back to the
                      // local address; for another page the mapping has no value and the source
                      // passes unchanged. If the source could not be read, the callback gets an
                      // empty page address.
                      if (m_notices.message_posted) {
                        m_notices.message_posted(message.utf8(), from_windows_navigation_address(page).value_or(page));
                      }
                      return S_OK;
                    }));
  if (FAILED(result)) return std::unexpected(failed("cannot receive the page's messages", result));
  if (auto watched = watch_navigation(); !watched) return watched;
  if (auto watched = watch_page(); !watched) return watched;

  // A window without local content gets no filter and no handler, so its requests all go to the
  // engine.
  if (!request.local) return {};
  // The program's own files, under the https form of the local base address.
  const std::string filter = to_windows_navigation_address(local_base_address() + "/") + "*";
  auto wide_filter = to_utf16(filter);
  if (!wide_filter) return std::unexpected(wide_filter.error());
  // The engine raises WebResourceRequested only for addresses that match a filter, so without this
  // call the handler below would never run. The filter also keeps requests to other origins away
  // from the store.
  if (FAILED(result =
                 m_view->AddWebResourceRequestedFilter(wide_filter->c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
    return std::unexpected(failed("cannot catch requests for the program's own files", result));
  }
  result = subscribe(
      m_view.get(), &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
      handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) {
            return answer_request(arguments);
          }));
  if (FAILED(result)) return std::unexpected(failed("cannot answer requests for the program's own files", result));
  return {};
}

// The top-level loads: started, committed (not for the engine's own error
// page), and finished, with the failure said first.
std::expected<void, std::string> WebView2Engine::watch_navigation() {
  // Copied into each handler, because this local is gone when watch_navigation returns while the
  // handlers live on. It returns S_OK so that a handler can end with it.
  const auto load = [this](LoadProgress progress) {
    if (m_notices.load_changed) m_notices.load_changed(progress);
    return S_OK;
  };
  HRESULT result =
      subscribe(m_view.get(), &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
                    [this, load](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
                      // The address is recorded here because the completion event does not carry
                      // it, and the failure notice needs it. It is kept in the host's form, mapped
                      // back as for messages.
                      CoTaskText address;
                      (void)arguments->get_Uri(&address.text);
                      const std::string navigating = address.utf8();
                      m_navigating = from_windows_navigation_address(navigating).value_or(navigating);
                      // Cleared for each navigation, so that a download refused earlier cannot
                      // turn a later, real load failure into a cancelled one.
                      m_download_started = false;
                      return load(LoadProgress::started);
                    }));
  if (SUCCEEDED(result)) {
    result = subscribe(m_view.get(), &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                       handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
                           [load](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* arguments) {
                             // Starts as FALSE, so a load is reported as committed if the flag
                             // cannot be read. For a failed load that shows the engine's error
                             // page the shell sees started, load_failed and finished, without
                             // committed.
                             BOOL error_page = FALSE;
                             (void)arguments->get_IsErrorPage(&error_page);
                             return error_page ? S_OK : load(LoadProgress::committed);
                           }));
  }
  if (SUCCEEDED(result)) {
    result = subscribe(
        m_view.get(), &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
        handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
            [this, load](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* arguments) {
              // Starts as TRUE, so a result that cannot be read is not reported as a failure.
              BOOL success = TRUE;
              (void)arguments->get_IsSuccess(&success);
              if (!success && m_notices.load_failed) {
                // The status starts as unknown and keeps that value if it cannot be read, so
                // load_failure_of still has a valid input.
                COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                (void)arguments->get_WebErrorStatus(&status);
                // A download ends its navigation too: that is no failure to show.
                const LoadFailure failure = m_download_started ? LoadFailure::cancelled : load_failure_of(status);
                // Sent before `finished`, so a shell that acts on the end of the load already
                // knows that it failed.
                m_notices.load_failed(failure, m_navigating);
              }
              return load(LoadProgress::finished);
            }));
  }
  if (FAILED(result)) return std::unexpected(failed("cannot follow the page's loading", result));
  return {};
}

// What the page or its processes ask beyond loading: process ends, new
// windows, downloads, keys, fullscreen and context menus.
std::expected<void, std::string> WebView2Engine::watch_page() {
  // The handlers below all follow one pattern: read the arguments, ask or tell the shell through
  // `m_notices`, and return S_OK. One that cannot be registered fails the window, so no window
  // opens with part of its rules missing.
  HRESULT result =
      subscribe(m_view.get(), &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
                    [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
                      COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
                      if (FAILED(arguments->get_ProcessFailedKind(&kind))) return S_OK;
                      // When the browser process ends, the controller and view are dead and a new
                      // engine is needed. When only the render process ends, the view remains and
                      // can load again. Hence two separate notices.
                      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                        if (m_notices.engine_ended) m_notices.engine_ended();
                      } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                        if (m_notices.page_process_ended) m_notices.page_process_ended();
                      }
                      // Other processes (frames, GPU, utilities) the engine starts again itself.
                      return S_OK;
                    }));
  if (FAILED(result)) return std::unexpected(failed("cannot watch the engine's processes", result));

  result = subscribe(
      m_view.get(), &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
      handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
            // Handled without a new view: the engine opens no window of its own.
            (void)arguments->put_Handled(TRUE);
            CoTaskText address;
            // Stays FALSE if it cannot be read, so the request then counts as made without the
            // user. A clicked link that opens a window gives `present`; a window.open from a timer
            // gives `absent`.
            BOOL by_user = FALSE;
            (void)arguments->get_IsUserInitiated(&by_user);
            if (SUCCEEDED(arguments->get_Uri(&address.text)) && address.text != nullptr &&
                m_notices.new_window_requested) {
              m_notices.new_window_requested(address.utf8(), by_user ? UserGesture::present : UserGesture::absent);
            }
            return S_OK;
          }));
  if (FAILED(result)) return std::unexpected(failed("cannot watch the page's new windows", result));

  // The window decides each download; one it refuses is cancelled before a
  // byte is written, without the engine's download interface.
  ComPtr<ICoreWebView2_4> view4;
  // The download event exists only from this interface on. A runtime that lacks it fails the
  // window here, since downloads could otherwise start without the shell being asked.
  if (FAILED(result = m_view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(view4.put())))) {
    return std::unexpected(failed("cannot refuse the website's downloads", result));
  }
  result = subscribe(view4.get(), &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
                     handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
                         [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* arguments) {
                           ComPtr<ICoreWebView2DownloadOperation> download;
                           CoTaskText address;
                           // If the operation or its address cannot be read, `address` stays null
                           // and the shell is asked with an empty string.
                           if (SUCCEEDED(arguments->get_DownloadOperation(download.put())) && download) {
                             (void)download->get_Uri(&address.text);
                           }
                           // Without a window to ask, the download is refused.
                           const bool refused =
                               !m_notices.download_requested || m_notices.download_requested(address.utf8());
                           // The callback's true means refuse, and its false leaves the download
                           // to the engine.
                           if (!refused) return S_OK;
                           (void)arguments->put_Cancel(TRUE);
                           (void)arguments->put_Handled(TRUE);
                           // Read by the NavigationCompleted handler. For a link that leads to a
                           // file, NavigationStarting clears the flag, this handler refuses and
                           // sets it, and the navigation then ends without success and is reported
                           // as `cancelled` instead of as a network error.
                           m_download_started = true;
                           return S_OK;
                         }));
  if (FAILED(result)) return std::unexpected(failed("cannot refuse the website's downloads", result));

  result = subscribe(
      m_controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
      &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
      handler<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* arguments) {
            return answer_key(arguments);
          }));
  if (FAILED(result)) return std::unexpected(failed("cannot watch the keys", result));

  result = subscribe(
      m_view.get(), &ICoreWebView2::add_ContainsFullScreenElementChanged,
      &ICoreWebView2::remove_ContainsFullScreenElementChanged,
      handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler,
              IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler>([this](ICoreWebView2* view, IUnknown*) {
        // The event says only that something changed, so the state is read from the view. If that
        // fails there is no notice, since a guessed value could move the window into or out of
        // fullscreen.
        BOOL fullscreen = FALSE;
        if (FAILED(view->get_ContainsFullScreenElement(&fullscreen))) return S_OK;
        if (m_notices.fullscreen_element_changed) m_notices.fullscreen_element_changed(fullscreen != FALSE);
        return S_OK;
      }));
  if (FAILED(result)) return std::unexpected(failed("cannot watch the page's fullscreen", result));

  // The engine's own menu (in every frame, whatever the page's script did)
  // appears only where the shell allows it.
  ComPtr<ICoreWebView2_11> view11;
  // The event needs this later interface, and a runtime without it fails the window as with
  // downloads. The callback's true means hide the menu; an empty callback leaves the engine's menu
  // in place.
  if (FAILED(result = m_view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(view11.put())))) {
    return std::unexpected(failed("cannot watch the engine's context menus", result));
  }
  result = subscribe(
      view11.get(), &ICoreWebView2_11::add_ContextMenuRequested, &ICoreWebView2_11::remove_ContextMenuRequested,
      handler<ICoreWebView2ContextMenuRequestedEventHandler, IID_ICoreWebView2ContextMenuRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* arguments) {
            // Handled with no menu of the program's own: nothing appears.
            if (m_notices.context_menu_requested && m_notices.context_menu_requested()) {
              (void)arguments->put_Handled(TRUE);
            }
            return S_OK;
          }));
  if (FAILED(result)) return std::unexpected(failed("cannot watch the engine's context menus", result));
  return {};
}

// Keys reach this handler before the page. The shell's table acts on the
// key only where it asks for something the engine does not do itself once
// the page let the key through; back and forward are the page script's, so
// the engine's own are switched off for their keys.
HRESULT WebView2Engine::answer_key(ICoreWebView2AcceleratorKeyPressedEventArgs* arguments) {
  // The three values are read together. If one is missing the key is left alone, so it goes on to
  // the page and the engine as usual.
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  UINT virtual_key = 0;
  INT key_data = 0;
  if (FAILED(arguments->get_KeyEventKind(&kind)) || FAILED(arguments->get_VirtualKey(&virtual_key)) ||
      FAILED(arguments->get_KeyEventLParam(&key_data))) {
    return S_OK;
  }
  // Releases are dropped, so that one press does not act twice. Both kinds of key-down are needed:
  // Windows sends combinations with Alt as system keys, so without the second kind they would not
  // reach the shell's table.
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
  // GetKeyState returns a signed value whose top bit means "down", so a held key reads as
  // negative. Alt comes from the key message itself: KF_ALTDOWN is 0x2000 for the high word, which
  // shifted by 16 is 0x20000000, so key data of 0x20000001 means that Alt was held.
  const KeyModifiers modifiers{.ctrl = GetKeyState(VK_CONTROL) < 0,
                               .shift = GetKeyState(VK_SHIFT) < 0,
                               .alt = (static_cast<unsigned>(key_data) & (KF_ALTDOWN << 16U)) != 0};
  // Only the engine's own action is switched off here. Handled stays unset, because setting it
  // would also keep the key from the page, whose script does the moving.
  if (is_history_key(virtual_key, modifiers)) {
    ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs2> arguments2;
    if (SUCCEEDED(arguments->QueryInterface(IID_ICoreWebView2AcceleratorKeyPressedEventArgs2,
                                            reinterpret_cast<void**>(arguments2.put())))) {
      (void)arguments2->put_IsBrowserAcceleratorKeyEnabled(FALSE);
    }
    return S_OK;
  }
  // True from the shell means that it has dealt with the key; Handled then stops both the engine's
  // action and delivery to the page. With false or no callback, the key goes on.
  if (m_notices.key_pressed && m_notices.key_pressed(key_press_of(virtual_key, modifiers))) {
    (void)arguments->put_Handled(TRUE);
  }
  return S_OK;
}

// Runs on the thread of the event loop while the engine waits for the answer.
HRESULT WebView2Engine::answer_request(ICoreWebView2WebResourceRequestedEventArgs* arguments) {
  // Takes no deferral, so the response has to be set before this returns; after that the engine
  // goes on with the request on its own.
  ComPtr<ICoreWebView2WebResourceRequest> request;
  HRESULT result = arguments->get_Request(request.put());
  if (FAILED(result)) return result;
  CoTaskText address;
  if (FAILED(result = request->get_Uri(&address.text))) return result;
  auto answer = answer_local_resource(address.utf8(), std::cerr);
  // No answer from the store leaves the request to the engine.
  if (!answer) return S_OK;

  // The API takes wide strings. Both results are locals that live until CreateWebResourceResponse
  // has returned, so the pointers passed to it stay valid.
  const auto reason = to_utf16(answer->reason);
  const auto headers = to_utf16(answer->headers);
  // The stream call takes a UINT length. Without the size check, a body of 4294967297 bytes in a
  // 64-bit build would be cast to a length of 1 and answered cut short.
  if (!reason || !headers || answer->body.size() > std::numeric_limits<UINT>::max()) return E_INVALIDARG;
  // The stream holds its own copy of the bytes.
  const auto body =
      ComPtr<IStream>::adopt(SHCreateMemStream(answer->body.data(), static_cast<UINT>(answer->body.size())));
  // SHCreateMemStream reports failure by returning null, not by an HRESULT, so the code is
  // supplied here. An object it does return already carries one reference, which is why it is
  // adopted and not shared.
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(result = m_environment->CreateWebResourceResponse(body.get(), answer->status, reason->c_str(),
                                                               headers->c_str(), response.put()))) {
    return result;
  }
  return arguments->put_Response(response.get());
}

// Returns before the engine has confirmed the script. The caller gets the program's own key at
// once, and the engine's identifier is filled into the shared entry later. An id of 0 means that
// the text could not be converted or the engine refused the call.
StartScriptId WebView2Engine::add_start_script(const std::string& script) {
  auto text = to_utf16(script);
  if (!text) return {};
  const std::uint64_t key = m_next_script++;
  auto entry = std::make_shared<StartScript>();
  // Stored before the call to the engine, and erased again below if the call fails at once.
  m_start_scripts.emplace(key, entry);
  // The completion handler captures this pointer and the entry, not `this`, because the answer may
  // arrive after the engine object is gone.
  ComPtr<ICoreWebView2> view = m_view;
  const HRESULT result = m_view->AddScriptToExecuteOnDocumentCreated(
      text->c_str(),
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
              IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([entry, view](HRESULT added,
                                                                                                  LPCWSTR id) {
        entry->arrived = true;
        // With no identifier there is nothing that could be removed later, so `engine_id` stays
        // empty and remove_start_script makes no call.
        if (FAILED(added) || id == nullptr) return S_OK;
        entry->engine_id = id;
        // The late half of a removal. If script 1 is added and removed before the engine answers,
        // remove_start_script only sets `removed`, and this line does the rest. If the answer
        // comes first, `removed` is still false here and remove_start_script calls the engine
        // itself.
        if (entry->removed) (void)view->RemoveScriptToExecuteOnDocumentCreated(id);
        return S_OK;
      }).get());
  if (FAILED(result)) {
    m_start_scripts.erase(key);
    return {};
  }
  return StartScriptId{key};
}

void WebView2Engine::remove_start_script(StartScriptId script) {
  const auto found = m_start_scripts.find(script.value);
  // An unknown id, the 0 of a failed add and a second removal all end here without effect.
  if (found == m_start_scripts.end()) return;
  // Copies the shared pointer before the erase, which would otherwise drop the map's reference and
  // could destroy the entry that the next lines use.
  const auto entry = found->second;
  m_start_scripts.erase(found);
  entry->removed = true;
  if (entry->arrived && !entry->engine_id.empty()) {
    (void)m_view->RemoveScriptToExecuteOnDocumentCreated(entry->engine_id.c_str());
  }
}

void WebView2Engine::perform(ShortcutAction action) {
  // Has no default label, so a new action does nothing until it is given a case. The results of
  // the calls are ignored: going back with no history leaves the page as it is.
  switch (action) {
    case ShortcutAction::reload:
    case ShortcutAction::reload_bypassing_cache:
      (void)m_view->Reload();
      break;
    case ShortcutAction::go_back:
      (void)m_view->GoBack();
      break;
    case ShortcutAction::go_forward:
      (void)m_view->GoForward();
      break;
    case ShortcutAction::print:
      // Goes through the page's script, so a page that has replaced window.print decides what
      // happens.
      run_script("window.print()");
      break;
    // The engine's own find bar and caret browsing answer their keys themselves.
    case ShortcutAction::find:
    case ShortcutAction::find_next:
    case ShortcutAction::find_previous:
    case ShortcutAction::toggle_caret_browsing:
      break;
    // Fullscreen belongs to the window: the backend does it.
    case ShortcutAction::toggle_fullscreen:
      break;
  }
}

// Makes an asynchronous creation look synchronous. The engine delivers its completion through this
// thread's message queue, so messages are pumped until it arrives; a plain wait would block the
// very message it waits for. Other window messages are handled meanwhile, so the caller must
// expect reentry.
std::expected<ComPtr<ICoreWebView2Controller>, std::string> create_controller(ICoreWebView2Environment* environment,
                                                                              HWND window) {
  struct Completion {
    bool arrived = false;
    // Begins as a failure, so the result cannot read as success before the handler has written it.
    HRESULT result = E_FAIL;
    ComPtr<ICoreWebView2Controller> controller;
  };
  // Shared with the handler because this function can return first, when the program is asked to
  // quit. A late completion then writes to memory that the handler still owns, not to a dead stack
  // frame.
  auto completion = std::make_shared<Completion>();
  const HRESULT started = environment->CreateCoreWebView2Controller(
      window,
      handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([completion](
                                                                                 HRESULT result,
                                                                                 ICoreWebView2Controller* created) {
        completion->arrived = true;
        completion->result = result;
        // The pointer is lent for the duration of the callback, so a reference of its own is taken
        // for use after the pumping ends.
        completion->controller = ComPtr<ICoreWebView2Controller>::share(created);
        return S_OK;
      }).get());
  // Covers a call that failed outright, for which no completion should be waited for. A failure
  // during creation is checked separately after the pumping.
  if (FAILED(started)) return std::unexpected(failed("cannot create the WebView2 controller", started));
  if (!pump_messages_until([&] { return completion->arrived; })) {
    return std::unexpected(
        std::string("the WebView2 controller was still being created when the program was asked to quit"));
  }
  if (FAILED(completion->result))
    return std::unexpected(failed("cannot create the WebView2 controller", completion->result));
  if (!completion->controller) return std::unexpected(std::string("the WebView2 controller came back empty"));
  return completion->controller;
}

}  // namespace

// Builds the engine in three steps: controller, view, set_up. It pumps messages while it waits, so
// `window` and `request` must stay valid throughout. The caller keeps the loader alive, because
// this function does not touch it.
std::expected<std::unique_ptr<WindowEngine>, std::string> create_window_engine_in(
    ComPtr<ICoreWebView2Environment> environment, HWND window, const NativeWindowRequest& request,
    EngineNotices notices) {
  auto controller = create_controller(environment.get(), window);
  if (!controller) return std::unexpected(controller.error());
  ComPtr<ICoreWebView2> view;
  // A call that succeeds but gives no view also counts as failure. E_POINTER then stands in for
  // the code, since the message would otherwise describe a success.
  if (const HRESULT result = (*controller)->get_CoreWebView2(view.put()); FAILED(result) || !view) {
    return std::unexpected(failed("cannot reach the WebView2 view", FAILED(result) ? result : E_POINTER));
  }
  auto engine = std::make_unique<WebView2Engine>(std::move(environment), *std::move(controller), std::move(view));
  // On failure the unique_ptr destroys the engine, whose destructor removes the handlers
  // registered so far and closes the controller.
  if (auto set_up = engine->set_up(window, request, std::move(notices)); !set_up) {
    return std::unexpected(set_up.error());
  }
  return engine;
}

// Loads the DLL, makes the environment with it, builds the engine, and last hands the loader to
// the engine. A failure at any step returns its text, and the locals made so far are released in
// reverse order.
std::expected<std::unique_ptr<WindowEngine>, std::string> create_window_engine(HWND window,
                                                                               const NativeWindowRequest& request,
                                                                               const EngineOptions& options,
                                                                               EngineNotices notices) {
  // Declared first so that it is destroyed last: if a later step fails, the COM objects are
  // released while the DLL is still loaded.
  auto loader = WebView2Loader::load();
  if (!loader) return std::unexpected(loader.error().description);
  auto start_options = make_environment_options(options.language);
  auto environment = create_engine_environment(*loader, options.browsing_data_folder, start_options.get());
  if (!environment) return std::unexpected(environment.error().description);
  auto engine = create_window_engine_in(*std::move(environment), window, request, std::move(notices));
  if (!engine) return engine;
  // The cast holds because create_window_engine_in builds no other type of engine. The loader is
  // moved only after success; without the move, the DLL could be unloaded when this function
  // returns, under a running engine.
  static_cast<WebView2Engine&>(**engine).keep_loader(*std::move(loader));
  return engine;
}

}  // namespace vidloom::win32
