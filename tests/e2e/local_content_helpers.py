"""What the local-content suite needs beyond harness.py: screen regions read
as pixels, the popup windows that an action opens (a menu), a pointer drag,
the test site with a page of its own at "/", and the program whose main
window is a local page.

    class SplashTest(ProgramTestCase):
        def test_splash_is_dark(self):
            self.start_program()
            region = wait_for_painted_splash(self.x)
            self.assertEqual(region.pixel(0, 0), PAGE_COLOUR)
"""

from __future__ import annotations

import dataclasses
import os
import subprocess
import time
from pathlib import Path

import harness
from harness import SPLASH_SIZE, XServer, centred, wait_until

SPLASH_POSITION = centred(SPLASH_SIZE)
# The wordmark's image is this many pixels high in the splash page.
WORDMARK_HEIGHT = 50


@dataclasses.dataclass(frozen=True)
class Region:
    """A rectangle of the screen as RGB pixels, row by row."""

    width: int
    height: int
    data: bytes = dataclasses.field(repr=False)

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        offset = (y * self.width + x) * 3
        return self.data[offset], self.data[offset + 1], self.data[offset + 2]

    def pixels(self):
        """(x, y, colour) of every pixel."""
        for y in range(self.height):
            row = y * self.width * 3
            for x in range(self.width):
                offset = row + x * 3
                yield x, y, (self.data[offset], self.data[offset + 1], self.data[offset + 2])

    def differences(self, other: "Region") -> int:
        """How many pixels differ from those of a region of the same size."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError("regions of different sizes")
        return sum(1 for (_x, _y, mine), (_, _, theirs) in zip(self.pixels(), other.pixels()) if mine != theirs)

    def box_unlike(self, colour: tuple[int, int, int]) -> tuple[int, int, int, int] | None:
        """(left, top, right, bottom), bounds included, of the pixels of any
        other colour; None when every pixel has `colour`."""
        left = top = right = bottom = None
        for x, y, found in self.pixels():
            if found == colour:
                continue
            left = x if left is None else min(left, x)
            right = x if right is None else max(right, x)
            top = y if top is None else top
            bottom = y
        return None if left is None else (left, top, right, bottom)

    def save(self, path) -> None:
        """Writes the region as a PPM file, for a failure's evidence."""
        with open(path, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (self.width, self.height) + self.data)


def _parse_ppm(data: bytes) -> Region:
    # A binary PPM ("P6") header is four whitespace-separated fields; one
    # whitespace byte separates the last of them from the pixels.
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    position += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit binary PPM image: {fields!r}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position:position + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("the PPM image is cut short")
    return Region(width, height, pixels)


def grab(x: XServer, left: int, top: int, width: int, height: int) -> Region:
    """The screen's pixels in a rectangle, from one screenshot of the root window."""
    result = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                            env=x.env, capture_output=True, timeout=20)
    if result.returncode != 0:
        raise AssertionError(f"import failed: {result.stderr.decode(errors='replace').strip()}")
    screen = _parse_ppm(result.stdout)
    rows = []
    for y in range(top, top + height):
        start = (y * screen.width + left) * 3
        rows.append(screen.data[start:start + width * 3])
    return Region(width, height, b"".join(rows))


def grab_splash(x: XServer) -> Region:
    return grab(x, *SPLASH_POSITION, *SPLASH_SIZE)


def wait_for_painted_splash(x: XServer, timeout: float = 10) -> Region:
    """The splash region once the page shows the wordmark and has stopped
    changing: two grabs in a row alike, with something besides the page
    colour in them."""
    previous: list[Region] = []

    def settled():
        region = grab_splash(x)
        painted = region.box_unlike(harness.PAGE_COLOUR) is not None and region.pixel(0, 0) == harness.PAGE_COLOUR
        done = painted and previous and previous[-1] == region
        previous[:] = [region]
        return region if done else None

    return wait_until(settled, timeout, "the splash page to show its wordmark", interval=0.1)


def popups_after(x: XServer, action, settle: float = 0.5) -> set[int]:
    """The popup windows (menus are override-redirect windows) that came onto
    the screen within `settle` seconds of `action`.

    The engine's context menu is on screen about 0.1 s after a right click on
    a page that lets it open; the splash gives no time to wait much longer.
    """
    before = x.protocol.popups()
    action()
    time.sleep(settle)  # checks that nothing opens
    return x.protocol.popups() - before


def drag(x: XServer, start: tuple[int, int], end: tuple[int, int], steps: int = 8) -> None:
    """Presses the left button at `start`, moves to `end` in steps, releases."""
    x.tool("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1", check=True)
    # Every point differs from the last: a synced move to where the pointer
    # already is waits for a motion that never comes.
    for step in range(1, steps + 1):
        point = (start[0] + (end[0] - start[0]) * step // steps, start[1] + (end[1] - start[1]) * step // steps)
        x.tool("xdotool", "mousemove", "--sync", str(point[0]), str(point[1]), check=True)
    x.tool("xdotool", "mouseup", "1", check=True)


def serve_home_page(site: harness.TestSite, page: bytes) -> None:
    """Has the test site answer "/" with `page` instead of its own test page;
    every other path keeps its meaning (reports to /log among them)."""

    class Handler(harness._SiteHandler):
        def do_GET(self):
            if self.path.split("?", 1)[0] != "/":
                return super().do_GET()
            self.server.seen.add("/", dict(self.headers.items()), None)
            self._answer(200, page, "text/html; charset=utf-8")

        do_HEAD = do_GET

    # The server makes one handler per request from this attribute.
    site.RequestHandlerClass = Handler


def keep_evidence(test_id: str, region: Region, name: str) -> None:
    """Saves a region beside the run's other evidence, when the suite keeps any."""
    root = os.environ.get("VIDLOOM_E2E_ARTIFACTS")
    if not root:
        return
    folder = Path(root) / test_id.rsplit(".", 2)[-1]
    folder.mkdir(parents=True, exist_ok=True)
    region.save(folder / f"{name}.ppm")


def local_program_path() -> str:
    path = os.environ.get("VIDLOOM_E2E_LOCAL_PROGRAM", "")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"VIDLOOM_E2E_LOCAL_PROGRAM={path!r} does not name the built test program "
                           "(ctest sets it; the target is vidloom-e2e-local)")
    return path
