// Serving the splash page and the four files it loads, beside a bare one-shot
// Brotli decode of the same entries into a buffer of the right size: the cost
// of the request rules over the decompression itself.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "content/local_origin.hpp"
#include "content/local_request.hpp"

namespace {

using namespace vidloom;

constexpr std::string_view kSplashFiles[] = {
    "/splashscreen.html", "/style.css", "/main.js", "/assets/logo-text.svg", "/script.js",
};

// None of these requests writes the fallback line; a stream that drops output
// keeps the comparison fair if one ever did.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

void serve(benchmark::State& state, std::string_view key) {
  NullBuffer null_buffer;
  std::ostream diagnostics(&null_buffer);
  const std::string address = local_base_address() + std::string(key);
  const std::string origin = local_origin();
  for (auto _ : state) {
    auto response = serve_local_request(address, origin, diagnostics);
    benchmark::DoNotOptimize(response);
  }
}

void bare_decode(benchmark::State& state, std::string_view key) {
  const AssetEntry* entry = compiled_asset_store().find(key);
  const auto expected = read_asset(key);
  if (entry == nullptr || !expected) {
    state.SkipWithError("entry missing from the store");
    return;
  }
  for (auto _ : state) {
    std::vector<std::uint8_t> buffer(expected->size());
    std::size_t size = buffer.size();
    const auto result =
        BrotliDecoderDecompress(entry->compressed.size(), entry->compressed.data(), &size, buffer.data());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(buffer.data());
  }
}

const bool kRegistered = [] {
  for (const auto key : kSplashFiles) {
    benchmark::RegisterBenchmark(("serve_local_request" + std::string(key)).c_str(), serve, key);
    benchmark::RegisterBenchmark(("bare_decode" + std::string(key)).c_str(), bare_decode, key);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
