// Keeping a window's input guards in force beyond the listeners they add to
// the top document's window: the scripts that carry them into every frame of
// the guarded document and bring them back when the page rewrites a document
// with document.open() (which drops every listener of its window), and the
// rule that a drag out of a view names no file of the user's.
//
//   backend.add_frame_start_script(id, guard_frames_script(guards));
//   backend.run_script(id, guard_keeper_script(guards));
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

// Runs in the top document after the guards themselves: re-adds them,
// once, after every document.open(), document.write() and
// document.writeln() that dropped them.
[[nodiscard]] std::string guard_keeper_script(const std::vector<std::string>& guards);

// Runs at the start of every frame's document: in a subframe it adds the
// guards and keeps them as above; in the top document it does nothing.
[[nodiscard]] std::string guard_frames_script(const std::vector<std::string>& guards);

// The entries of a text/uri-list that may leave the view in a drag: every
// one but `file:` addresses (a page may name any file of the user's).
[[nodiscard]] std::string drag_out_uri_list(std::string_view uri_list);

// Whether a dragged text may leave the view: not when a line of it is a
// `file:` address.
[[nodiscard]] bool drag_out_text_allowed(std::string_view text);

}  // namespace vidloom
