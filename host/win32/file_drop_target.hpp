// The program's file-drop target: it takes the place of the engine's own
// drop targets, so that a page never receives a drag from outside the
// program, and reports files dragged over or dropped on the window as
// notices. A drag that carries no file list is shown as not droppable.
//
//   auto target = make_file_drop_target([=](FileDropNotice notice, std::vector<std::string> paths) {
//     post_to_event_loop(window_id, notice, std::move(paths));
//   });
//   install_file_drop_target(window, target.get());
#pragma once

#include <windows.h>
// After windows.h:
#include <oleidl.h>

#include <functional>
#include <string>
#include <vector>

#include "host/win32/com_ptr.hpp"

namespace vidloom::win32 {

enum class FileDropNotice {
  Hover,      // a drag entered the window: the paths it carries, maybe none
  Drop,       // files were dropped: their paths
  Cancelled,  // a drag that carried files left the window
};

// Paths are full paths in UTF-8; one that is not valid UTF-16 is left out.
using FileDropListener = std::function<void(FileDropNotice notice, std::vector<std::string> paths)>;

[[nodiscard]] ComPtr<IDropTarget> make_file_drop_target(FileDropListener listener);

// Every descendant window of `window` (the engine's own windows) loses the
// drop target it has and gets `target` instead. Needs OLE initialised on
// this thread (OleInitialize). Returns how many windows took the target.
int install_file_drop_target(HWND window, IDropTarget* target);

}  // namespace vidloom::win32
