"""Runs the real Vidloom program on an X server of its own, for the end-to-end
tests and the start-up benchmark.

A test derives from ProgramTestCase, which gives every test a fresh Xvfb
(with openbox when `window_manager` is true), a private session bus, the
loopback test site on 127.0.0.1:PORT, the update stub on 127.0.0.1:PORT+1 and
an empty home folder; everything is torn down after the test, also on failure:

    class SplashTest(ProgramTestCase):
        def test_splash_is_centred(self):
            self.start_program()
            splash = self.x.wait_for_window(lambda w: w.viewable and w.size == (450, 200))
            self.assertEqual(splash.position, (735, 440))

The program under test is the one named by the environment variable
VIDLOOM_E2E_PROGRAM (CTest sets it). Its standard output, standard error and a
last screenshot of each test are kept in VIDLOOM_E2E_ARTIFACTS when that is set.
"""

from __future__ import annotations

import dataclasses
import errno
import http.server
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
from pathlib import Path
from typing import Callable, Iterable, TypeVar

SCREEN_SIZE = (1920, 1080)
SPLASH_SIZE = (450, 200)
MAIN_SIZE = (1500, 750)


def _base_port() -> int:
    """The first of the four loopback ports compiled into the test programs:
    VIDLOOM_E2E_PORT (CTest sets it), else the `e2e-port` file that the build
    writes beside the program named by VIDLOOM_E2E_PROGRAM."""
    if os.environ.get("VIDLOOM_E2E_PORT"):
        return int(os.environ["VIDLOOM_E2E_PORT"])
    program = os.environ.get("VIDLOOM_E2E_PROGRAM")
    if program and (Path(program).parent / "e2e-port").is_file():
        return int((Path(program).parent / "e2e-port").read_text().strip())
    return 47811


BASE_PORT = _base_port()
# The test site (the main window's home), the update stub, an untrusted TLS
# site, and one more for a suite's own server.
SITE_ADDRESS = ("127.0.0.1", BASE_PORT)
UPDATE_ADDRESS = ("127.0.0.1", BASE_PORT + 1)
UNTRUSTED_ADDRESS = ("127.0.0.1", BASE_PORT + 2)
SITE_ORIGIN = "http://%s:%d" % SITE_ADDRESS
UPDATE_ORIGIN = "http://%s:%d" % UPDATE_ADDRESS
# The background of the test page and of the splash page.
PAGE_COLOUR = (0x0F, 0x0F, 0x0F)
PROGRAM_TITLE = "Vidloom"

# The real program's splash phase and answer timer, in seconds, which the
# program named by VIDLOOM_E2E_REAL_TIMERS_PROGRAM keeps.
REAL_SPLASH_SECONDS = 5.0
REAL_ANSWER_SECONDS = 30.0


def _seconds(variable: str, real: float) -> float:
    """A timer of the test programs, given in milliseconds by CTest; the real
    one when the variable is unset (a program built with the defaults)."""
    value = os.environ.get(variable)
    return int(value) / 1000 if value else real


# The splash phase and answer timer of the test programs (VIDLOOM_E2E_PROGRAM
# and the others), shorter than the real ones.
SPLASH_SECONDS = _seconds("VIDLOOM_E2E_SPLASH_DURATION", REAL_SPLASH_SECONDS)
ANSWER_SECONDS = _seconds("VIDLOOM_E2E_ANSWER_TIMEOUT", REAL_ANSWER_SECONDS)

# The main window's test page. It reports its own load and every keydown and
# contextmenu event to the site's /log, each with the document's random id,
# so a test can tell a reload (new id) from the same document. The report is
# made after the event has been dispatched, when `defaultPrevented` says
# whether any listener (the program's guards) cancelled its default action.
TEST_PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>Test page</title>
<style>* { margin: 0; padding: 0; color: #fff; background: #0f0f0f; }</style>
</head>
<body>
<p>Test page</p>
<script>
const doc = Math.random().toString(36).slice(2);
function report(fields) {
  fetch('/log?' + new URLSearchParams(Object.assign({ doc }, fields)));
}
for (const type of ['keydown', 'contextmenu']) {
  window.addEventListener(type, (e) => {
    setTimeout(() => report({
      type, key: e.keyCode === undefined ? '' : e.keyCode, button: e.button === undefined ? '' : e.button,
      ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, prevented: e.defaultPrevented,
    }), 0);
  });
}
window.addEventListener('load', () => report({ type: 'load' }));
</script>
</body>
</html>
"""

T = TypeVar("T")


def centred(size: tuple[int, int]) -> tuple[int, int]:
    """Where a window of `size` is centred on the screen."""
    return (SCREEN_SIZE[0] - size[0]) // 2, (SCREEN_SIZE[1] - size[1]) // 2


def wait_until(probe: Callable[[], T], timeout: float, what: str, interval: float = 0.05) -> T:
    """Polls `probe` until it returns a true value, which is returned.

    Raises AssertionError naming `what` when `timeout` seconds pass first.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def _stop_group(process: subprocess.Popen, grace: float = 3.0) -> None:
    """Ends a process started in a session of its own, and its whole group."""
    def signal_group_and_wait(signum):
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass

    if process.poll() is None:
        signal_group_and_wait(signal.SIGTERM)
    # Helpers of the group may outlive its leader; they go too.
    signal_group_and_wait(signal.SIGKILL)


def _lock_owner(number: int) -> int | None:
    """The pid in the X server lock file of display `number`, if any."""
    try:
        return int(Path(f"/tmp/.X{number}-lock").read_text().strip())
    except (OSError, ValueError):
        return None


# --- X11 protocol ------------------------------------------------------------


class XProtocol:
    """A minimal X11 client for what the command-line tools do poorly: reading
    one pixel of the screen fast enough to time a first paint, listing the
    popup windows on the screen, and asking a window to close the way a close
    button does (WM_DELETE_WINDOW).
    """

    def __init__(self, display_number: int):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.connect(f"/tmp/.X11-unix/X{display_number}")
        # Little-endian, protocol 11.0, no authorisation (Xvfb started without -auth).
        self._socket.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise ConnectionError(f"X server refused the connection (status {head[0]})")
        setup = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_length, = struct.unpack_from("<H", setup, 16)
        format_count = setup[21]
        screen_offset = 32 + ((vendor_length + 3) & ~3) + 8 * format_count
        self.root, = struct.unpack_from("<I", setup, screen_offset)
        self._atoms: dict[str, int] = {}

    def close(self) -> None:
        self._socket.close()

    def _read(self, size: int) -> bytes:
        data = b""
        while len(data) < size:
            chunk = self._socket.recv(size - len(data))
            if not chunk:
                raise ConnectionError("X server closed the connection")
            data += chunk
        return data

    def _reply(self) -> bytes:
        while True:
            packet = self._read(32)
            if packet[0] == 0:
                raise OSError(f"X error {packet[1]} for request {packet[10]}")
            if packet[0] == 1:
                extra, = struct.unpack_from("<I", packet, 4)
                return packet + self._read(extra * 4)
            # An event: none is selected, but some (MappingNotify after
            # xdotool remaps a key) reach every client anyway.

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """The colour on screen at (x, y), as (red, green, blue)."""
        self._socket.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, self.root, x, y, 1, 1, 0xFFFFFFFF))
        reply = self._reply()
        blue, green, red = reply[32], reply[33], reply[34]
        return red, green, blue

    def atom(self, name: str) -> int:
        if name not in self._atoms:
            encoded = name.encode()
            padded = encoded + b"\0" * (-len(encoded) % 4)
            self._socket.sendall(struct.pack("<BBHHxx", 16, 0, 2 + len(padded) // 4, len(encoded)) + padded)
            self._atoms[name], = struct.unpack_from("<I", self._reply(), 8)
        return self._atoms[name]

    def children(self, window: int | None = None) -> list[int]:
        self._socket.sendall(struct.pack("<BxHI", 15, 2, self.root if window is None else window))
        reply = self._reply()
        count, = struct.unpack_from("<H", reply, 16)
        return list(struct.unpack_from(f"<{count}I", reply, 32))

    def attributes(self, window: int) -> tuple[bool, bool]:
        """(viewable, override-redirect) of a window."""
        self._socket.sendall(struct.pack("<BxHI", 3, 2, window))
        reply = self._reply()
        return reply[26] == 2, bool(reply[27])

    def popups(self) -> set[int]:
        """Viewable override-redirect top-level windows: menus, tooltips, popovers."""
        found = set()
        for window in self.children():
            try:
                viewable, override_redirect = self.attributes(window)
            except OSError:
                continue  # gone since the listing
            if viewable and override_redirect:
                found.add(window)
        return found

    def request_close(self, window: int) -> None:
        """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
        protocols, delete = self.atom("WM_PROTOCOLS"), self.atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self._socket.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        # A round trip, so an error (a window already gone) surfaces here.
        self._socket.sendall(struct.pack("<BxH", 43, 1))
        self._reply()


# --- X server and windows ----------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Window:
    id: int
    x: int
    y: int
    width: int
    height: int
    viewable: bool

    @property
    def size(self) -> tuple[int, int]:
        return self.width, self.height

    @property
    def position(self) -> tuple[int, int]:
        """The client area's top-left corner on the screen."""
        return self.x, self.y


class XServer:
    """An Xvfb of 1920 x 1080 on a free display, optionally with openbox."""

    def __init__(self, folder: Path, window_manager: bool = False):
        self._folder = folder
        self._processes: list[subprocess.Popen] = []
        self.number = self._start_xvfb()
        self.display = f":{self.number}"
        self.env = _clean_environment(folder)
        self.env["DISPLAY"] = self.display
        try:
            self.protocol = XProtocol(self.number)
            if window_manager:
                self._start_openbox()
        except BaseException:
            self.stop()
            raise

    def _start_xvfb(self) -> int:
        # The server's lock file holds for every run on the machine, also those
        # in a network namespace of their own (-displayfd would take no lock).
        # A socket that answers may be another run's server that took the
        # number a moment earlier: the lock file names the server's pid.
        for number in range(90, 400):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            with open(self._folder / "xvfb.log", "wb") as log:
                process = subprocess.Popen(
                    ["Xvfb", f":{number}", "-screen", "0", f"{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}x24",
                     "-nolisten", "tcp"],
                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            deadline = time.monotonic() + 10
            while process.poll() is None and time.monotonic() < deadline:
                try:
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                        probe.connect(f"/tmp/.X11-unix/X{number}")
                except OSError:
                    time.sleep(0.02)
                    continue
                if _lock_owner(number) == process.pid:
                    self._processes.append(process)
                    return number
                break
            # Taken by a server that started meanwhile, or too slow: try the next one.
            _stop_group(process)
        raise RuntimeError("no free X display between :90 and :399")

    def _start_openbox(self) -> None:
        with open(self._folder / "openbox.log", "wb") as log:
            self._processes.append(subprocess.Popen(
                ["openbox", "--sm-disable"], env=self.env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True))
        wait_until(lambda: "window id" in self.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                   10, "openbox to manage the screen")

    def stop(self) -> None:
        if hasattr(self, "protocol"):
            self.protocol.close()
        for process in reversed(self._processes):
            _stop_group(process)

    def tool(self, *command: str, check: bool = False) -> str:
        """Runs an X command-line tool on this display; returns its standard output."""
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    def windows(self, name: str = PROGRAM_TITLE) -> list[Window]:
        """The program's top-level windows titled exactly `name`, mapped or not.

        GTK's client-leader window carries the title too; being input-only, it
        is left out.
        """
        found = []
        for line in self._search(name):
            info = self.tool("xwininfo", "-id", line)
            fields = dict(part.strip().split(":", 1) for part in info.splitlines() if ":" in part)
            fields = {key.strip(): value.strip() for key, value in fields.items()}
            if fields.get("Class") != "InputOutput":
                continue
            found.append(Window(
                id=int(line), x=int(fields["Absolute upper-left X"]), y=int(fields["Absolute upper-left Y"]),
                width=int(fields["Width"]), height=int(fields["Height"]),
                viewable=fields["Map State"] == "IsViewable"))
        return found

    def _search(self, name: str) -> list[str]:
        """The ids of the windows titled exactly `name`. xdotool's search ends
        at the first X error, with nothing printed, when a window goes while it
        reads the window tree (the splash window at the hand-over): such a
        search is made again rather than taken for "no window"."""
        for _ in range(20):
            result = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], env=self.env, capture_output=True,
                                    text=True, timeout=20)
            if "X Error" not in result.stderr:
                return result.stdout.split()
        raise AssertionError(f"xdotool search failed 20 times in a row: {result.stderr.strip()}")

    def wait_for_window(self, condition: Callable[[Window], bool], timeout: float = 15,
                        what: str = "the window") -> Window:
        def probe():
            matching = [w for w in self.windows() if condition(w)]
            return matching[0] if matching else None
        return wait_until(probe, timeout, what, interval=0.02)

    def viewable_windows(self) -> list[Window]:
        return [w for w in self.windows() if w.viewable]

    def property(self, window: Window, name: str) -> str:
        """The value text of a window property as xprop prints it; "" when unset."""
        out = self.tool("xprop", "-id", str(window.id), name)
        return out.split("=", 1)[1].strip() if "=" in out else ""

    def wm_state(self, window: Window) -> set[str]:
        return {atom.strip() for atom in self.property(window, "_NET_WM_STATE").split(",") if atom.strip()}

    def decorated(self, window: Window) -> bool:
        """What the window asks of the window manager through _MOTIF_WM_HINTS."""
        value = self.property(window, "_MOTIF_WM_HINTS")
        if not value:
            return True
        flags, _functions, decorations = (int(v.strip(), 16) for v in value.split(",")[:3])
        return not (flags & 0x2) or decorations != 0

    def frame_origin(self, window: Window) -> tuple[int, int]:
        """The outer top-left corner of the window with its frame."""
        value = self.property(window, "_NET_FRAME_EXTENTS")
        left, _right, top, _bottom = (int(v) for v in value.split(",")) if value else (0, 0, 0, 0)
        return window.x - left, window.y - top

    def focus(self, window: Window) -> None:
        self.tool("xdotool", "windowactivate", "--sync", str(window.id))
        self.tool("xdotool", "windowfocus", "--sync", str(window.id))

    def key(self, *keys: str) -> None:
        """Presses keys (xdotool names, e.g. "ctrl+shift+r") on the focused window."""
        self.tool("xdotool", "key", "--delay", "80", *keys, check=True)

    def click(self, x: int, y: int, button: int = 1) -> None:
        self.tool("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button), check=True)

    def screenshot(self, path: Path) -> None:
        self.tool("import", "-window", "root", str(path))


# --- loopback servers --------------------------------------------------------


class _Recorder:
    """What a loopback server has seen, with waiting for it."""

    def __init__(self):
        self._changed = threading.Condition()
        self.requests: list[tuple[str, dict[str, str]]] = []  # (path, headers)
        self.events: list[dict[str, str]] = []

    def add(self, path: str, headers: dict[str, str], event: dict[str, str] | None) -> None:
        with self._changed:
            self.requests.append((path, headers))
            if event is not None:
                self.events.append(event)
            self._changed.notify_all()

    def wait(self, condition: Callable[[], T], timeout: float, what: str) -> T:
        with self._changed:
            if not self._changed.wait_for(condition, timeout):
                raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
            return condition()


class _LoopbackServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    # The ports are compiled into the test program, so a second run of the
    # suites elsewhere (another build folder) is waited for, not fought with.
    PORT_WAIT = 120.0

    def __init__(self, address, handler):
        deadline = time.monotonic() + self.PORT_WAIT
        while True:
            try:
                super().__init__(address, handler)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise OSError(error.errno, f"cannot listen on {address[0]}:{address[1]}: {error.strerror}"
                                  " (another run of the end-to-end tests?)") from None
                time.sleep(0.5)
        self.seen = _Recorder()
        self._thread = threading.Thread(target=self.serve_forever, daemon=True)
        self._thread.start()

    def close(self) -> None:
        self.shutdown()
        self.server_close()
        self._thread.join(5)

    def count(self, path: str) -> int:
        """How many requests asked for `path` (the query left aside)."""
        with self.seen._changed:
            return sum(1 for p, _ in self.seen.requests if p == path)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _answer(self, status: int, body: bytes = b"", content_type: str = "text/plain",
                headers: Iterable[tuple[str, str]] = ()) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class _SiteHandler(_Handler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        event = query if url.path == "/log" else None
        self.server.seen.add(url.path, dict(self.headers.items()), event)
        if url.path == "/" and self.server.home_pause:
            # The doctype and a comment at once, the rest after a pause: the
            # load commits long before the document has its first element.
            head = b"<!doctype html>\n<!--" + b" " * 2048 + b"-->\n"
            body = head + TEST_PAGE[len(b"<!doctype html>\n"):]
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(head)
            self.wfile.flush()
            time.sleep(self.server.home_pause)
            self.wfile.write(body[len(head):])
        elif url.path == "/":
            self._answer(200, TEST_PAGE, "text/html; charset=utf-8")
        elif url.path == "/log":
            self._answer(204)
        elif url.path == "/cookies/set":
            # /cookies/set?name=value sets each pair as a cookie for a year.
            self._answer(200, b"set", headers=[
                ("Set-Cookie", f"{name}={value}; Max-Age=31536000; Path=/") for name, value in query.items()])
        elif url.path == "/cookies":
            self._answer(200, self.headers.get("Cookie", "").encode())
        else:
            self._answer(404, b"not found")

    do_HEAD = do_GET


class _UpdateHandler(_Handler):
    def do_GET(self):
        self.server.seen.add(self.path, dict(self.headers.items()), None)
        path = urllib.parse.urlsplit(self.path).path
        slow = self.server.slow.get(path)
        if slow is not None:
            self._answer_slowly(*slow)
            return
        answer = self.server.answers.get(path)
        if answer is None:
            self._answer(404, b"no release here")
        else:
            self._answer(200, answer[1], answer[0])

    def _answer_slowly(self, body: bytes, piece: int, pause: float) -> None:
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            for at in range(0, len(body), piece):
                self.wfile.write(body[at:at + piece])
                self.wfile.flush()
                time.sleep(pause)
        except OSError:
            # The client went away (a cancelled download).
            self.server.hung_up.add(self.path)


class TestSite(_LoopbackServer):
    """The main window's home address: serves TEST_PAGE at "/", records the
    page's reports sent to "/log", sets cookies at "/cookies/set?name=value"
    and echoes the request's cookies at "/cookies".
    """

    def __init__(self, address: tuple[str, int] = SITE_ADDRESS):
        # Seconds the home page holds back the rest of itself after its first bytes.
        self.home_pause = 0.0
        super().__init__(address, _SiteHandler)

    def page_loads(self) -> int:
        return self.count("/")

    def mark(self) -> int:
        """A point in the page's reports: pass it as `after` to see only later ones."""
        with self.seen._changed:
            return len(self.seen.events)

    def index_of(self, report: dict[str, str]) -> int:
        """The mark just before `report`, one of `reports()`: later ones start there."""
        with self.seen._changed:
            return next(i for i, e in enumerate(self.seen.events) if e is report)

    def reports(self, after: int = 0, **fields: str) -> list[dict[str, str]]:
        """The page's reports (since `after`) whose fields have the given values."""
        with self.seen._changed:
            return [e for e in self.seen.events[after:] if all(e.get(k) == v for k, v in fields.items())]

    def wait_for_report(self, timeout: float = 10, after: int = 0, **fields: str) -> dict[str, str]:
        """The first page report since `after` with the given field values."""
        found = self.seen.wait(lambda: self.reports(after, **fields), timeout, f"a page report {fields}")
        return found[0]

    def wait_for_page_loads(self, count: int, timeout: float = 10) -> None:
        self.seen.wait(lambda: self.count("/") >= count, timeout, f"request {count} for the page")

    def cookies_sent(self) -> list[str]:
        with self.seen._changed:
            return [h.get("Cookie", "") for _, h in self.seen.requests]


class UpdateStub(_LoopbackServer):
    """The update endpoint: answers every request with 404, so the program's
    update check ends quietly, unless a test serves something at a path; it
    records what was asked for."""

    def __init__(self, address: tuple[str, int] = UPDATE_ADDRESS):
        self.answers: dict[str, tuple[str, bytes]] = {}
        self.slow: dict[str, tuple[bytes, int, float]] = {}
        self.hung_up: set[str] = set()
        super().__init__(address, _UpdateHandler)

    def serve_slowly(self, path: str, body: bytes, piece: int, pause: float) -> str:
        """Answers `path` with 200 and `body` (with its Content-Length), `piece`
        bytes at a time with `pause` seconds after each; returns its address.
        A client that hangs up before the end is noted in `hung_up`."""
        self.slow[path] = (body, piece, pause)
        host, port = self.server_address[:2]
        return f"http://{host}:{port}{path}"

    def serve(self, path: str, body: bytes, content_type: str = "application/octet-stream") -> str:
        """Answers `path` with 200 and `body` from now on; returns its full address."""
        self.answers[path] = (content_type, body)
        host, port = self.server_address[:2]
        return f"http://{host}:{port}{path}"

    def requests(self, path: str) -> list[dict[str, str]]:
        """The headers of every request for `path`."""
        with self.seen._changed:
            return [h for p, h in self.seen.requests if urllib.parse.urlsplit(p).path == path]

    def paths(self) -> list[str]:
        with self.seen._changed:
            return [p for p, _ in self.seen.requests]


# --- the program -------------------------------------------------------------


def _clean_environment(folder: Path) -> dict[str, str]:
    """The caller's environment with a fresh home and XDG folders under
    `folder`, and nothing that points at another display, bus or proxy."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GDK_", "GTK_"))
           and k.lower() not in ("display", "http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    home = folder / "home"
    for name, sub in [("XDG_DATA_HOME", ".local/share"), ("XDG_CACHE_HOME", ".cache"),
                      ("XDG_CONFIG_HOME", ".config"), ("XDG_RUNTIME_DIR", "runtime")]:
        path = home / sub
        path.mkdir(parents=True, exist_ok=True, mode=0o700)
        env[name] = str(path)
    env["HOME"] = str(home)
    env["no_proxy"] = "127.0.0.1,localhost"
    return env


class SessionBus:
    """A private D-Bus session bus, so that GTK and WebKit do not autolaunch
    one that would outlive the test; services it activates (the accessibility
    bus) stay in its process group and end with it."""

    def __init__(self, env: dict[str, str]):
        self._process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address=unix:path={env['XDG_RUNTIME_DIR']}/bus"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True, text=True)
        self.address = self._process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def stop(self) -> None:
        _stop_group(self._process)
        self._process.stdout.close()


class Program:
    """One run of a program, in a session of its own, with its standard
    output and standard error in files."""

    def __init__(self, command: list[str], env: dict[str, str], folder: Path, closed: tuple[int, ...] = ()):
        """`closed` names standard descriptors the program starts without (`vidloom 1>&-`)."""
        folder.mkdir(parents=True, exist_ok=True)
        self.stdout_path, self.stderr_path = folder / "stdout", folder / "stderr"

        def close_descriptors():
            for descriptor in closed:
                os.close(descriptor)

        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.started = time.monotonic()
            self._process = subprocess.Popen(command, env=env, cwd=folder, stdin=subprocess.DEVNULL,
                                             stdout=out, stderr=err, start_new_session=True,
                                             preexec_fn=close_descriptors if closed else None)
        self.pid = self._process.pid

    def elapsed(self) -> float:
        return time.monotonic() - self.started

    def output(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def errors(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def running(self) -> bool:
        return self._process.poll() is None

    def wait_for_output(self, text: str, timeout: float) -> float:
        """Seconds from start until `text` first shows in standard output."""
        wait_until(lambda: text in self.output() or not self.running(), timeout,
                   f"{text!r} on standard output", interval=0.01)
        if text not in self.output():
            raise AssertionError(f"the program ended (status {self._process.returncode}) "
                                 f"before writing {text!r}; standard error:\n{self.errors()[-2000:]}")
        return self.elapsed()

    def exit_status(self, timeout: float) -> int:
        try:
            return self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program still runs {timeout:g} s later") from None

    def tree(self) -> list[int]:
        """The program's process and all its live descendants."""
        parents: dict[int, list[int]] = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                stat = Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] != "Z":
                parents.setdefault(int(fields[1]), []).append(int(entry))
        found, todo = [], [self.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo.extend(parents.get(pid, []))
        return found

    def stop(self) -> None:
        _stop_group(self._process)


def program_path(real_timers: bool = False) -> str:
    """The test program; with `real_timers`, the one built with the real
    program's splash phase and answer timer."""
    variable, target = (("VIDLOOM_E2E_REAL_TIMERS_PROGRAM", "vidloom-e2e-real-timers") if real_timers
                        else ("VIDLOOM_E2E_PROGRAM", "vidloom-e2e"))
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"{variable}={path!r} does not name the built test program "
                           f"(ctest sets it; the target is {target})")
    return path


class ProgramTestCase(unittest.TestCase):
    """A test with its own display, session bus, loopback servers and home.

    The program has the short timers of the test builds (SPLASH_SECONDS,
    ANSWER_SECONDS) unless the class sets `real_timers`; `splash_seconds`
    and `answer_seconds` are those of the program the test runs."""

    window_manager = False
    real_timers = False

    @property
    def splash_seconds(self) -> float:
        return REAL_SPLASH_SECONDS if self.real_timers else SPLASH_SECONDS

    @property
    def answer_seconds(self) -> float:
        return REAL_ANSWER_SECONDS if self.real_timers else ANSWER_SECONDS

    def setUp(self):
        self.program_path = program_path(self.real_timers)
        self.folder = Path(tempfile.mkdtemp(prefix="vidloom-e2e-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.site = TestSite()
        self.addCleanup(self.site.close)
        self.updates = UpdateStub()
        self.addCleanup(self.updates.close)
        self.x = XServer(self.folder, self.window_manager)
        self.addCleanup(self.x.stop)
        self.bus = SessionBus(self.x.env)
        self.addCleanup(self.bus.stop)
        self.x.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address

    def start_program(self, *args: str, display: bool = True, closed: tuple[int, ...] = ()) -> Program:
        env = dict(self.x.env)
        if not display:
            del env["DISPLAY"]
        runs = len(list(self.folder.glob("run-*")))
        program = Program([self.program_path, *args], env, self.folder / f"run-{runs}", closed)
        # Cleanups run last-in first-out: keep the evidence, then stop the program.
        self.addCleanup(program.stop)
        self.addCleanup(self._keep_artifacts, program, runs)
        return program

    def _keep_artifacts(self, program: Program, run: int) -> None:
        root = os.environ.get("VIDLOOM_E2E_ARTIFACTS")
        if not root:
            return
        folder = Path(root) / self.id().rsplit(".", 2)[-1] / f"run-{run}"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        shutil.copy(program.stdout_path, folder)
        shutil.copy(program.stderr_path, folder)
        try:
            self.x.screenshot(folder / "screen.png")
        except Exception:  # a screenshot is a help, never a failure of its own
            pass

    def main_window(self, what: str = "the main window") -> Window:
        """Waits for the main window on screen, after the hand-over."""
        return self.x.wait_for_window(lambda w: w.viewable and w.size == MAIN_SIZE, timeout=15, what=what)

    def open_main_window(self, report: str = "load") -> tuple[Program, Window, str]:
        """Starts the program, waits for the main window on screen with the
        page's `report` ("load", or "show" where history matters) and gives it
        the focus; returns the program, the window and the page's document id."""
        program = self.start_program()
        mark = self.site.mark()
        main = self.main_window()
        reported = self.site.wait_for_report(type=report, after=mark)
        self.x.focus(main)
        return program, main, reported["doc"]

    def describe(self, program: Program) -> str:
        """What the program wrote and which windows exist: for failure messages."""
        windows = "\n".join(f"  {w}" for w in self.x.windows()) or "  (none)"
        return (f"\nwindows titled {PROGRAM_TITLE!r}:\n{windows}"
                f"\nstandard output:\n{program.output()[-1000:]}"
                f"\nstandard error:\n{program.errors()[-2000:]}")
