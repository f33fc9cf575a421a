"""The main window when its page cannot be shown: a refused connection, a
certificate the engine does not trust, or a home page that does not answer,
shows the program's own page, whose Retry
loads the home again once the site is up; a page process that is killed is reloaded once, and when it is killed
again soon after, the program's page offers Retry."""

import http.server
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import harness
from harness import PAGE_COLOUR, UNTRUSTED_ADDRESS, ProgramTestCase, TestSite, wait_until
from navigation_helpers import page_processes

# A page that has nothing more to do has done it after this long: the settle
# of the checks that something does not happen.
SETTLE = 2.0
# Inside the view, away from the failure page's text and button.
CORNER_SPOT = (20, 20)

# Set while the site's home page is to keep every request waiting unanswered.
_SILENT = threading.Event()


class _SilentSiteHandler(harness._SiteHandler):
    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path == "/" and _SILENT.is_set():
            self.server.seen.add("/silent", dict(self.headers.items()), None)
            while _SILENT.is_set():
                time.sleep(0.1)
            return  # the connection closes unanswered
        super().do_GET()

# A server whose certificate nobody signed, on a port of its own.


class _UntrustedRedirectHandler(harness._SiteHandler):
    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path == "/":
            self.server.seen.add("/redirected", dict(self.headers.items()), None)
            self._answer(302, headers=[("Location", "https://%s:%d/" % UNTRUSTED_ADDRESS)])
            return
        super().do_GET()


class _UntrustedServer(http.server.ThreadingHTTPServer):
    """An HTTPS server with a fresh self-signed certificate, which answers
    every request it gets to the end of the handshake with a light page."""

    daemon_threads = True

    def __init__(self, folder: str):
        key, certificate = os.path.join(folder, "key.pem"), os.path.join(folder, "certificate.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                        certificate], check=True, capture_output=True)
        super().__init__(UNTRUSTED_ADDRESS, _LightPageHandler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)
        self.answered = 0
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def close(self):
        self.shutdown()
        self.server_close()


class _LightPageHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.answered += 1
        body = b"<!doctype html><body style='background:#fff'>reached"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class PageFailureTestCase(ProgramTestCase):
    window_manager = True

    def click_retry(self, main):
        # The failure page's text, Retry and the hint stand in one column in
        # the middle of the view, Retry in the middle.
        self.x.focus(main)
        self.x.click(main.x + main.width // 2, main.y + main.height // 2)

    def check_a_home_page_that_does_not_answer_in_time_shows_the_failure_page(self):
        self.site.RequestHandlerClass = _SilentSiteHandler
        _SILENT.set()
        self.addCleanup(_SILENT.clear)
        program = self.start_program()
        main = self.main_window()
        corner = (main.x + CORNER_SPOT[0], main.y + CORNER_SPOT[1])
        self.site.seen.wait(lambda: self.site.count("/silent") >= 1, 15, "the request for the home page")
        # The load starts after the program does, so its timer cannot end sooner than this.
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, self.answer_seconds + 20,
                   "the dark failure page", interval=0.1)
        self.assertGreaterEqual(program.elapsed(), self.answer_seconds,
                                f"the page came before {self.answer_seconds:g} s")

        _SILENT.clear()
        self.click_retry(main)
        self.site.wait_for_report(type="load", timeout=15)
        self.assertTrue(program.running(), self.describe(program))


class PageFailureTest(PageFailureTestCase):
    def test_a_refused_connection_shows_the_failure_page_and_retry_loads_the_home_once_the_site_is_up(self):
        self.site.close()
        program = self.start_program()
        main = self.main_window()
        corner = (main.x + CORNER_SPOT[0], main.y + CORNER_SPOT[1])
        # The engine's own error text stands on white; the program's page is dark.
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, 15, "the dark failure page")

        self.site = TestSite()
        self.addCleanup(self.site.close)
        time.sleep(SETTLE)  # checks that nothing loads by itself
        self.assertEqual(self.site.page_loads(), 0, "the page loaded without Retry")
        self.click_retry(main)
        self.site.wait_for_report(type="load", timeout=15)
        self.assertTrue(program.running(), self.describe(program))

    def test_a_certificate_the_engine_does_not_trust_shows_the_failure_page_and_nothing_of_the_server(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        untrusted = _UntrustedServer(folder.name)
        self.addCleanup(untrusted.close)
        self.site.RequestHandlerClass = _UntrustedRedirectHandler
        program = self.start_program()
        main = self.main_window()
        corner = (main.x + CORNER_SPOT[0], main.y + CORNER_SPOT[1])
        self.site.seen.wait(lambda: self.site.count("/redirected") >= 1, 15, "the redirected home page")
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, 15, "the dark failure page")
        time.sleep(SETTLE)  # checks that the failure page stays
        self.assertEqual(self.x.protocol.pixel(*corner), PAGE_COLOUR, "the failure page gave way")
        self.assertEqual(untrusted.answered, 0, "the engine took the untrusted certificate")
        self.assertTrue(program.running(), self.describe(program))

    def test_a_home_page_that_does_not_answer_in_time_shows_the_failure_page(self):
        self.check_a_home_page_that_does_not_answer_in_time_shows_the_failure_page()

    def test_a_killed_page_process_is_reloaded_once_and_a_second_end_soon_after_offers_retry(self):
        program = self.start_program()
        main = self.main_window()
        first = self.site.wait_for_report(type="load")["doc"]

        def kill_page_processes():
            processes = wait_until(lambda: page_processes(program), 10, "a page process")
            for pid in processes:
                os.kill(pid, signal.SIGKILL)
            wait_until(lambda: not set(processes) & set(page_processes(program)), 10, "the processes to end")

        mark = self.site.mark()
        kill_page_processes()
        second = self.site.wait_for_report(type="load", after=mark, timeout=15)["doc"]
        self.assertNotEqual(second, first)

        mark = self.site.mark()
        loads = self.site.page_loads()
        kill_page_processes()
        time.sleep(SETTLE)  # checks that no second reload comes
        self.assertEqual(self.site.page_loads(), loads, "the page was reloaded again")
        self.click_retry(main)
        self.site.wait_for_report(type="load", after=mark, timeout=15)
        self.assertTrue(program.running(), self.describe(program))


class RealTimersPageFailureTest(PageFailureTestCase):
    """The cases that tell the real 30-second answer timer from other causes."""

    real_timers = True

    def test_a_home_page_that_does_not_answer_for_30_seconds_shows_the_failure_page(self):
        self.check_a_home_page_that_does_not_answer_in_time_shows_the_failure_page()

    def test_a_proxy_that_refuses_the_connection_shows_the_failure_page_at_once(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        # Every address through a proxy on a port where nothing listens.
        self.x.env["http_proxy"] = f"http://127.0.0.1:{port}/"
        self.x.env["no_proxy"] = ""
        program = self.start_program()
        main = self.main_window()
        corner = (main.x + CORNER_SPOT[0], main.y + CORNER_SPOT[1])
        # Long before the answer timer would say anything.
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, 10, "the dark failure page")
        self.assertLess(program.elapsed(), self.answer_seconds - 10)
        self.assertEqual(self.site.page_loads(), 0, "the page came past the proxy")
        self.assertTrue(program.running(), self.describe(program))


class NetworkReturnTest(unittest.TestCase):
    """The machine's network going and coming back, made in a network
    namespace of the test's own (network_return_inside.py), where a virtual
    link's default route can be added without touching the machine's."""

    def test_the_failure_page_retries_when_the_network_comes_back(self):
        if shutil.which("unshare") is None or shutil.which("ip") is None:
            self.skipTest("needs unshare and ip")
        if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs a network namespace of its own (root, or a user namespace)")
        inside = subprocess.run(
            ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$0" -B -m unittest -v network_return_inside',
             sys.executable], cwd=os.path.dirname(os.path.abspath(__file__)), capture_output=True, text=True,
            timeout=120, env={**os.environ, "VIDLOOM_E2E_OUTER_NETWORK": str(os.stat("/proc/self/ns/net").st_ino)})
        self.assertEqual(inside.returncode, 0, inside.stdout + inside.stderr)


if __name__ == "__main__":
    unittest.main()
