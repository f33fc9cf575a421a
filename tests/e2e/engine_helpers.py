"""What the suites about the engine's environment need beyond harness.py: a
test page that reports what the engine does to it, the main window opened
and focused, probes of the page's state, the top-level windows on the
screen, and an outside drag source driven with the pointer.

    class ZoomTest(EngineTestCase):
        def test_ctrl_plus_leaves_zoom_at_1(self):
            _program, main, _doc = self.open_main_window()
            before = self.probe(main)
            self.x.key("ctrl+plus")
            self.assertEqual(self.probe(main)["width"], before["width"])
"""

from __future__ import annotations

import os
import time
import urllib.parse
from pathlib import Path

import harness
from harness import Program, ProgramTestCase, Window, wait_until

# The engine has had ample time to act on an input after this long: the
# settle of the checks that an input does nothing.
SETTLE = 1.0

# Where things are on ENGINE_PAGE, from the top-left corner of the view.
LINK_SPOT = (60, 40)
DROP_ZONE_SPOT = (600, 350)
PLAIN_SPOT = (1200, 600)

# The cookie that ENGINE_PAGE sets, with its first document id as value.
COOKIE_NAME = "vidloom_e2e"

# The main window's page for these suites. Every report to /log carries the
# document's random id and the page's view of its own scale and visibility.
# The drop zone accepts drops the way a page's upload area does; everywhere
# else a drop would get the engine's default handling (opening the file).
ENGINE_PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>Engine test page</title>
<style>
* { margin: 0; padding: 0; color: #fff; background: #0f0f0f; }
#blank { position: fixed; left: 0; top: 0; width: 300px; height: 80px; display: block; background: #333; }
#zone { position: fixed; left: 400px; top: 200px; width: 400px; height: 300px; background: #224; }
</style>
</head>
<body>
<a id="blank" href="/opened" target="_blank">opens a new window</a>
<div id="zone">drop zone</div>
<script>
const doc = Math.random().toString(36).slice(2);
function report(fields) {
  fetch('/log?' + new URLSearchParams(Object.assign({
    doc,
    ratio: window.devicePixelRatio,
    scale: window.visualViewport ? window.visualViewport.scale : 'none',
    width: window.innerWidth,
    height: window.innerHeight,
    visibility: document.visibilityState,
  }, fields)));
}
window.addEventListener('load', () => report({ type: 'load', cookie: document.cookie }));
window.addEventListener('keydown', (e) => report({ type: 'key', key: e.key }));
window.addEventListener('resize', () => report({ type: 'resize' }));
if (window.visualViewport) window.visualViewport.addEventListener('resize', () => report({ type: 'viewport' }));
document.addEventListener('visibilitychange', () => report({ type: 'visibility' }));
document.getElementById('blank').addEventListener('click', () => report({ type: 'click' }));

const seen = new Set();
for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
  // dragover repeats while the pointer rests: the first one says enough.
  window.addEventListener(type, (e) => {
    if (type === 'dragover' && seen.has(type)) return;
    seen.add(type);
    const inZone = e.target.id === 'zone';
    report({ type, zone: inZone, kinds: e.dataTransfer ? Array.from(e.dataTransfer.types).join(' ') : '' });
  }, true);
}
const zone = document.getElementById('zone');
zone.addEventListener('dragover', (e) => e.preventDefault());
zone.addEventListener('drop', (e) => e.preventDefault());

// A cookie of the site for a year, set once per browsing-data folder.
if (!document.cookie.includes('vidloom_e2e=')) fetch('/cookies/set?vidloom_e2e=' + doc);
</script>
</body>
</html>
"""

# What a new window would load: a page that reports itself.
OPENED_PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Opened</title></head>
<body><script>fetch('/log?type=opened');</script></body></html>
"""


class _EngineSiteHandler(harness._SiteHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path in ("/", "/opened"):
            self.server.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, ENGINE_PAGE if path == "/" else OPENED_PAGE, "text/html; charset=utf-8")
        else:
            super().do_GET()

    do_HEAD = do_GET


def drag_source_path() -> str:
    path = os.environ.get("VIDLOOM_E2E_DRAG_SOURCE", "")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"VIDLOOM_E2E_DRAG_SOURCE={path!r} does not name the built drag source "
                           "(ctest sets it; the target is vidloom-drag-source)")
    return path


class DragSource:
    """The drag source program's window at the top-left corner of the
    screen, offering `--uri URI` or `--text TEXT`."""

    TITLE = "Vidloom drag source"

    def __init__(self, test: EngineTestCase, *offer: str):
        self._x = test.x
        runs = len(list(test.folder.glob("drag-*")))
        self.program = Program([drag_source_path(), *offer], dict(test.x.env), test.folder / f"drag-{runs}")
        test.addCleanup(self.program.stop)
        wait_until(lambda: "ready" in self.lines() or not self.program.running(), 10, "the drag source window")
        if not self.program.running():
            raise AssertionError(f"the drag source ended: {self.program.errors()}")
        self.window = wait_until(lambda: next(iter(self._x.windows(self.TITLE)), None), 10,
                                 "the drag source window on screen")

    def lines(self) -> list[str]:
        return self.program.output().splitlines()

    def drag_to(self, x: int, y: int) -> list[str]:
        """Drags from the middle of the source window to (x, y) on the screen
        and drops there; returns what the source saw, "begin" to "end" (the
        lines that drag_source.c describes)."""
        start = (self.window.x + self.window.width // 2, self.window.y + self.window.height // 2)
        before = len(self.lines())
        self._x.tool("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), check=True)
        self._x.tool("xdotool", "mousedown", "1", check=True)
        # Past GTK's drag threshold first, then on in steps: each motion is one
        # round of the drag protocol with the window below the pointer.
        steps = 12
        points = [(start[0] + 20, start[1] + 20)] + [
            (start[0] + (x - start[0]) * i // steps, start[1] + (y - start[1]) * i // steps)
            for i in range(1, steps + 1)]
        # The pauses pace the drag protocol: each motion gets its round with
        # the target before the next, and the drop comes after the last one's.
        for px, py in points + [(x + 3, y + 3), (x, y)]:
            self._x.tool("xdotool", "mousemove", str(px), str(py), check=True)
            time.sleep(0.08)
        time.sleep(0.5)
        self._x.tool("xdotool", "mouseup", "1", check=True)
        wait_until(lambda: any(line.startswith("end") for line in self.lines()[before:]), 10,
                   "the end of the drag")
        return self.lines()[before:]


class EngineTestCase(ProgramTestCase):
    """A program test whose site serves ENGINE_PAGE as the home page, under
    openbox."""

    window_manager = True

    def setUp(self):
        super().setUp()
        # The server makes a new handler per request from this class.
        self.site.RequestHandlerClass = _EngineSiteHandler

    @property
    def home(self) -> Path:
        return Path(self.x.env["HOME"])

    @property
    def data_folder(self) -> Path:
        return Path(self.x.env["XDG_DATA_HOME"]) / "com.vidloom.app"

    def probe(self, main: Window) -> dict[str, str]:
        """The page's state now: focuses the main window, presses a key that
        nothing acts on, and returns the page's report of it. Under load the
        window manager may hand the focus over after the key went, so a key
        that brought no report is pressed once more after focusing again."""
        mark = self.site.mark()
        for attempt, timeout in enumerate((5, 10)):
            self.x.focus(main)
            self.x.key("a")
            try:
                return self.site.wait_for_report(after=mark, type="key", key="a", timeout=timeout)
            except AssertionError:
                if attempt == 1:
                    raise

    def shown_top_levels(self) -> set[int]:
        """Every viewable top-level window on the screen: frames, clients,
        popups."""
        shown = set()
        for window in self.x.protocol.children():
            try:
                viewable, _override = self.x.protocol.attributes(window)
            except OSError:
                continue
            if viewable:
                shown.add(window)
        return shown

    def at(self, main: Window, spot: tuple[int, int]) -> tuple[int, int]:
        """A spot of the page as a point on the screen."""
        return main.x + spot[0], main.y + spot[1]
