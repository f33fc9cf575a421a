// The Windows entry point as far as the Windows shell goes today: it takes
// the start-up steps that come before the first window (DPI awareness, OLE,
// the browsing-data folder, the engine environment) and ends on the fatal
// path when one fails. Windows and the event loop come with the shell's
// Win32 backend.
#include <windows.h>
// After windows.h:
#include <ole2.h>

#include <cstdio>
#include <string>

#include "host/browsing_data_folder.hpp"
#include "host/win32/dpi_awareness.hpp"
#include "host/win32/engine_start.hpp"
#include "host/win32/known_folders.hpp"
#include "host/win32/ui_language.hpp"

namespace {

constexpr int kFatalStatus = 101;
constexpr char kIdentifier[] = "com.vidloom.app";

int fail(const std::string& description) {
  std::fprintf(stderr, "failed to run app: %s\n", description.c_str());
  std::fflush(stderr);
  return kFatalStatus;
}

}  // namespace

int main() {
  using namespace vidloom::win32;
  (void)declare_dpi_awareness(system_dpi_awareness_calls());
  // A single-threaded apartment with OLE: the engine's calls and the file-drop
  // targets (RegisterDragDrop) need both on the main thread.
  if (FAILED(OleInitialize(nullptr))) return fail("cannot initialise OLE");

  const auto folder = resolve_browsing_data_folder(kIdentifier);
  if (folder) {
    if (auto created = vidloom::ensure_folder(*folder); !created) return fail(created.error());
  }
  if (auto engine = start_engine_environment(folder, user_interface_language()); !engine) return fail(engine.error());
  return fail("the Windows shell cannot create its windows yet");
}
