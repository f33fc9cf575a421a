"""The main window when its page cannot be shown: a refused connection, or a
home page that does not answer, shows the program's own page, whose Retry
loads the home again once the site is up; a page process that is killed is reloaded once, and when it is killed
again soon after, the program's page offers Retry."""

import os
import signal
import threading
import time
import unittest
import urllib.parse

import harness
from harness import MAIN_SIZE, PAGE_COLOUR, ProgramTestCase, TestSite, wait_until
from navigation_helpers import page_processes

# A page that has nothing more to do has done it after this long.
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


class PageFailureTest(ProgramTestCase):
    window_manager = True

    def main_window(self, program):
        return self.x.wait_for_window(lambda w: w.viewable and w.size == MAIN_SIZE, timeout=15,
                                      what="the main window")

    def click_retry(self, main):
        # The failure page's text, Retry and the hint stand in one column in
        # the middle of the view, Retry in the middle.
        self.x.focus(main)
        self.x.click(main.x + main.width // 2, main.y + main.height // 2)

    def test_a_refused_connection_shows_the_failure_page_and_retry_loads_the_home_once_the_site_is_up(self):
        self.site.close()
        program = self.start_program()
        main = self.main_window(program)
        corner = (main.x + CORNER_SPOT[0], main.y + CORNER_SPOT[1])
        # The engine's own error text stands on white; the program's page is dark.
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, 15, "the dark failure page")

        self.site = TestSite()
        self.addCleanup(self.site.close)
        time.sleep(SETTLE)
        self.assertEqual(self.site.page_loads(), 0, "the page loaded without Retry")
        self.click_retry(main)
        self.site.wait_for_report(type="load", timeout=15)
        self.assertTrue(program.running(), self.describe(program))

    def test_a_home_page_that_does_not_answer_for_30_seconds_shows_the_failure_page(self):
        self.site.RequestHandlerClass = _SilentSiteHandler
        _SILENT.set()
        self.addCleanup(_SILENT.clear)
        program = self.start_program()
        main = self.main_window(program)
        corner = (main.x + CORNER_SPOT[0], main.y + CORNER_SPOT[1])
        self.site.seen.wait(lambda: self.site.count("/silent") >= 1, 15, "the request for the home page")
        time.sleep(20)
        self.assertNotEqual(self.x.protocol.pixel(*corner), PAGE_COLOUR, "the page came before 30 s")
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, 20, "the dark failure page")

        _SILENT.clear()
        self.click_retry(main)
        self.site.wait_for_report(type="load", timeout=15)
        self.assertTrue(program.running(), self.describe(program))

    def test_a_killed_page_process_is_reloaded_once_and_a_second_end_soon_after_offers_retry(self):
        program = self.start_program()
        main = self.main_window(program)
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
        time.sleep(SETTLE)
        self.assertEqual(self.site.page_loads(), loads, "the page was reloaded again")
        self.click_retry(main)
        self.site.wait_for_report(type="load", after=mark, timeout=15)
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
