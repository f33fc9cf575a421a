// The scripts that take browser shortcuts, the middle click and the context
// menu away from the website. Each adds one bubbling listener on the page's
// window that cancels the default action and leaves the event to reach the
// page's own handlers.
#pragma once

#include <array>
#include <string_view>

namespace vidloom {

inline constexpr std::array<std::string_view, 14> kInputGuardScripts = {
    // F5
    "window.addEventListener('keydown', function(e) {if (e.keyCode == 116) { e.preventDefault(); }});",
    // Ctrl+Shift+R
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.shiftKey && e.keyCode == 82) { "
    "e.preventDefault(); }});",
    // Ctrl+U
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.keyCode == 85) { e.preventDefault(); }});",
    // Ctrl+P
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.keyCode == 80) { e.preventDefault(); }});",
    // Ctrl+Shift+P
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.shiftKey && e.keyCode == 80) { "
    "e.preventDefault(); }});",
    // Ctrl+Shift+S
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.shiftKey && e.keyCode == 83) { "
    "e.preventDefault(); }});",
    // Ctrl+Shift+X
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.shiftKey && e.keyCode == 88) { "
    "e.preventDefault(); }});",
    // Ctrl+Shift+I
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.shiftKey && e.keyCode == 73) { "
    "e.preventDefault(); }});",
    // Ctrl+F
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.keyCode == 70) { e.preventDefault(); }});",
    // Ctrl+G
    "window.addEventListener('keydown', function(e) {if (e.ctrlKey && e.keyCode == 71) { e.preventDefault(); }});",
    // F3
    "window.addEventListener('keydown', function(e) {if (e.keyCode == 114) { e.preventDefault(); }});",
    // F7
    "window.addEventListener('keydown', function(e) {if (e.keyCode == 118) { e.preventDefault(); }});",
    // Middle-button click
    "window.addEventListener('auxclick', function(e) {if (e.button == 1) { e.preventDefault(); }});",
    // Context menu: right click and the menu key
    "window.addEventListener('contextmenu', function(e) { e.preventDefault(); });",
};

}  // namespace vidloom
