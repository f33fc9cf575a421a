// Needs ole32 (CoTaskMemAlloc) and the WebView2 SDK headers.
#include "host/win32/environment_options.hpp"

#include <cstring>

#include "host/win32/com_object.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

// A copy the engine owns and frees with CoTaskMemFree, as the getters promise it.
HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  // The size counts the terminator, which c_str() supplies: "de" takes (2 + 1) * 2 = 6 bytes with
  // Windows' two-byte wchar_t.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  // On either failure *value is left as it was; it is set only once the copy is complete.
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *value = copy;
  return S_OK;
}

// Holds the option values as its own strings. Each text getter hands out a fresh copy through
// copy_out and each text setter goes through store, so no caller ever shares a buffer with the
// object. QueryInterface in the base answers for this one interface and IUnknown only.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring language)
      : m_arguments(kAdditionalBrowserArguments),
        m_language(std::move(language)),
        m_target_version(VIDLOOM_WEBVIEW2_TARGET_VERSION) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(m_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return store(m_arguments, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(m_language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(m_language, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(m_target_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return store(m_target_version, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = m_single_sign_on;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    m_single_sign_on = allow;
    return S_OK;
  }

 private:
  // Private, so the object can't live on the stack or be deleted from outside: the last Release
  // deletes it through the base's virtual destructor.
  ~EnvironmentOptions() override = default;

  static HRESULT store(std::wstring& field, LPCWSTR value) {
    // Assigning a null pointer to a wstring is undefined, so null is stored as an empty string.
    field = value != nullptr ? value : L"";
    return S_OK;
  }

  std::wstring m_arguments;
  std::wstring m_language;
  std::wstring m_target_version;
  BOOL m_single_sign_on = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::optional<std::string>& language) {
  std::wstring wide_language;
  // A language that can't be converted ends up empty, just as when none is given, and doesn't stop
  // the options from being made.
  if (language) wide_language = to_utf16(*language).value_or(std::wstring());
  // The new object already counts one reference, which adopt takes over; share would add a second
  // that nobody releases.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(wide_language)));
}

}  // namespace vidloom::win32
