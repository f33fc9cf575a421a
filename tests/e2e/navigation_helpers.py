"""What the navigation suites need beyond harness.py: a site of pages that
link to each other and report their loads, history moves and input, a stub
default browser, and the engine's page processes of the program.

    class BackTest(NavigationTestCase):
        def test_alt_left(self):
            _program, main, doc = self.open_main_window()
            ...
"""

from __future__ import annotations

import os
import stat
import urllib.parse
from pathlib import Path

import harness
from harness import SITE_ORIGIN, Program, ProgramTestCase, Window

# Where things are on NAVIGATION_PAGE, from the top-left corner of the view.
NEXT_LINK_SPOT = (60, 30)
PUSH_SPOT = (60, 90)
BLANK_LINK_SPOT = (60, 150)
OPEN_SPOT = (60, 210)
PLAIN_SPOT = (900, 500)

# The address the new-window link and window.open ask for.
ELSEWHERE = SITE_ORIGIN + "/elsewhere?from=vidloom&x=1"

# Every page of the site (any path) reports
# their loads ("show", also for a page restored from the back-forward
# cache), history moves within the document ("popstate") and the keydown and
# mouseup events with whether a listener cancelled them. Its "next" link
# leads from "/" to "/second" and from there to "/third?cancel=1", a page that
# cancels the back and forward keys itself.
NAVIGATION_PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>Navigation test page</title>
<style>
* { margin: 0; padding: 0; color: #fff; background: #0f0f0f; }
a, button { position: fixed; left: 0; width: 300px; height: 50px; display: block; background: #333; border: 0; }
#next { top: 5px; } #push { top: 65px; } #blank { top: 125px; } #open { top: 185px; }
</style>
</head>
<body>
<a id="next" href="/second">next page</a>
<button id="push">push a history entry</button>
<a id="blank" href="ELSEWHERE" target="_blank">opens a new window</a>
<button id="open">window.open</button>
<script>
const doc = Math.random().toString(36).slice(2);
const cancel = location.search.includes('cancel=1');
if (location.pathname === '/second') document.getElementById('next').href = '/third?cancel=1';
function report(fields) {
  fetch('/log?' + new URLSearchParams(Object.assign({ doc, path: location.pathname }, fields)));
}
window.addEventListener('pageshow', (e) => report({ type: 'show', persisted: e.persisted }));
window.addEventListener('popstate', () => report({ type: 'popstate' }));
document.getElementById('push').addEventListener('click', () => history.pushState({}, '', '/pushed'));
document.getElementById('open').addEventListener('click', () => window.open('ELSEWHERE'));
for (const type of ['keydown', 'mouseup']) {
  window.addEventListener(type, (e) => {
    const browserKey = type === 'keydown' && (e.key.startsWith('Arrow') || e.key.startsWith('Browser'));
    if (cancel && (browserKey || e.button === 3 || e.button === 4)) e.preventDefault();
    setTimeout(() => report({ type, key: e.key === undefined ? '' : e.key, button: e.button === undefined ? '' : e.button,
                              alt: e.altKey, prevented: e.defaultPrevented }), 0);
  });
}
</script>
</body>
</html>
""".replace("ELSEWHERE", ELSEWHERE).encode()


class _NavigationSiteHandler(harness._SiteHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/log":
            super().do_GET()
            return
        self.server.seen.add(path, dict(self.headers.items()), None)
        self._answer(200, NAVIGATION_PAGE, "text/html; charset=utf-8")

    do_HEAD = do_GET


# A desktop-file handler for http and https that writes the address it was
# given, one per line, to the file named by its first argument.
STUB_BROWSER = """#!/bin/sh
printf '%s\\n' "$2" >> "$1"
"""


class StubBrowser:
    """The desktop's default handler for http and https in the test's home
    (a desktop file and the user's mimeapps.list, which comes before the
    system's defaults), which writes down every address it is given."""

    def __init__(self, folder: Path, env: dict[str, str]):
        self.log = folder / "browser.log"
        stub = folder / "stub-browser"
        stub.write_text(STUB_BROWSER)
        stub.chmod(stub.stat().st_mode | stat.S_IXUSR)
        applications = Path(env["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "vidloom-stub-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Stub browser\n"
            f"Exec={stub} {self.log} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        (Path(env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=vidloom-stub-browser.desktop\n"
            "x-scheme-handler/https=vidloom-stub-browser.desktop\n")

    def opened(self) -> list[str]:
        """The addresses handed to the browser so far, in order."""
        return self.log.read_text().splitlines() if self.log.exists() else []


class NavigationTestCase(ProgramTestCase):
    """A program test whose site serves NAVIGATION_PAGE at every path, under
    openbox, with a stub as the desktop's default browser."""

    window_manager = True

    def setUp(self):
        super().setUp()
        self.site.RequestHandlerClass = _NavigationSiteHandler
        self.browser = StubBrowser(self.folder, self.x.env)

    def open_main_window(self, report: str = "show") -> tuple[Program, Window, str]:
        # History steps are seen by the page's pageshow reports.
        return super().open_main_window(report)

    def at(self, main: Window, spot: tuple[int, int]) -> tuple[int, int]:
        return main.x + spot[0], main.y + spot[1]


def page_processes(program: Program) -> list[int]:
    """The engine's web processes in the program's process tree."""
    found = []
    for pid in program.tree():
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        if name.startswith("WebKitWebProces"):
            found.append(pid)
    return found
