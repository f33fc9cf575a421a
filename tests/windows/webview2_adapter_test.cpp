// The WebView2 adapter against the real loader, run under Wine, where no
// WebView2 runtime is installed.
#include <gtest/gtest.h>
#include <objbase.h>

#include <string>

#include "host/win32/com_handler.hpp"
#include "host/win32/environment_options.hpp"
#include "host/win32/webview2_loader.hpp"

namespace vidloom::win32 {
namespace {

// Takes over a string that a COM getter allocated: copies it, then frees the original, so each
// result may be taken once. A null becomes "<null>", which keeps it distinct from an empty string
// in the comparisons; CoTaskMemFree accepts null.
std::wstring take(LPWSTR text) {
  std::wstring copy = text != nullptr ? text : L"<null>";
  CoTaskMemFree(text);
  return copy;
}

TEST(EnvironmentOptions, CarryTheProgramsArgumentsLanguageAndTargetVersion) {
  auto options = make_environment_options("de-AT");
  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
  EXPECT_EQ(take(text), L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  // The switch with its equals sign has 19 characters, the three names 9, 9 and 23, and two commas
  // join them: 62, with no closing NUL counted.
  EXPECT_EQ(kAdditionalBrowserArguments.size(), 62u);
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"de-AT");
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
  EXPECT_EQ(take(text), VIDLOOM_WEBVIEW2_TARGET_VERSION);
  // Starts as TRUE so that a getter which wrote nothing would fail the check.
  BOOL single_sign_on = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
  EXPECT_EQ(single_sign_on, FALSE);

  // Null is accepted as "no language" and reads back as an empty string, not as null.
  ASSERT_EQ(options->put_Language(nullptr), S_OK);
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"");
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
}

TEST(EnvironmentOptions, WithoutALanguageTheEngineDefaultApplies) {
  auto options = make_environment_options(std::nullopt);
  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"");
}

TEST(EnvironmentOptions, OfferOnlyTheirOwnInterface) {
  auto options = make_environment_options(std::nullopt);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(options->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.put())), S_OK);
  // The options must refuse an interface they do not implement, and the refused query must leave
  // the pointer empty.
  ComPtr<ICoreWebView2EnvironmentOptions2> newer;
  EXPECT_EQ(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions2, reinterpret_cast<void**>(newer.put())),
            E_NOINTERFACE);
  EXPECT_FALSE(newer);
}

TEST(ComHandler, CountsReferencesAndDeletesItselfWithTheLast) {
  // Counts its own destruction. The handler's function holds it through a shared pointer, so the
  // count shows when that function is destroyed.
  struct Probe {
    explicit Probe(int* count) : destroyed(count) {}
    ~Probe() { ++*destroyed; }
    int* destroyed;
  };
  int destroyed = 0;
  int calls = 0;
  {
    auto probe = std::make_shared<Probe>(&destroyed);
    auto handler = make_com_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [probe, &calls](HRESULT result, ICoreWebView2Environment*) {
          ++calls;
          return result == E_FAIL ? E_UNEXPECTED : S_OK;
        });
    // From here on the handler's function is the sole owner of the probe.
    probe.reset();
    EXPECT_EQ(handler->Invoke(S_OK, nullptr), S_OK);
    EXPECT_EQ(handler->Invoke(E_FAIL, nullptr), E_UNEXPECTED);
    // The successful query adds a second reference, held by `second` until the block ends; the
    // handler must therefore outlive the reset of `handler` below.
    ComPtr<IUnknown> second;
    ASSERT_EQ(handler->QueryInterface(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      reinterpret_cast<void**>(second.put())),
              S_OK);
    handler.reset();
    EXPECT_EQ(destroyed, 0) << "a reference is still held";
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(calls, 2);
}

TEST(ComHandler, AThrowingFunctionReportsAFailureToTheEngine) {
  // An exception must not cross a COM call into the engine, so the handler has to catch it and
  // answer with E_FAIL.
  auto handler = make_com_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [](HRESULT, ICoreWebView2Environment*) -> HRESULT { throw std::runtime_error("broken"); });
  EXPECT_EQ(handler->Invoke(S_OK, nullptr), E_FAIL);
}

TEST(WebView2Loader, WithoutARuntimeTheEnvironmentFailsWithTheLoadersCode) {
  // SUCCEEDED also lets S_FALSE pass, the answer when COM is already initialised on this thread;
  // that case needs its CoUninitialize as well.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  auto loader = WebView2Loader::load();
  ASSERT_TRUE(loader.has_value()) << loader.error().description;
  auto options = make_environment_options("en-US");
  auto environment = create_engine_environment(*loader, std::nullopt, options.get());
  ASSERT_FALSE(environment.has_value()) << "a WebView2 runtime is installed in this prefix";
  std::printf("environment creation: %s\n", environment.error().description.c_str());
  // The Win32 error is compared in its HRESULT form, 0x80070002.
  EXPECT_EQ(environment.error().code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(environment.error().description.find("HRESULT 0x"), std::string::npos);
  CoUninitialize();
}

}  // namespace
}  // namespace vidloom::win32
