"""Run by test_page_failures inside a network namespace of its own (never on
its own): the machine's network seems to go away and come back through a
pair of virtual links whose default route is added, and the failure page
retries by itself when it comes back."""

import os
import subprocess
import time
import unittest

from harness import PAGE_COLOUR, ProgramTestCase, TestSite, wait_until

SETTLE = 2.0
CORNER_SPOT = (20, 20)
LINK, PEER = "vidloom0", "vidloom1"


def ip(*arguments: str) -> None:
    subprocess.run(["ip", *arguments], check=True, capture_output=True, timeout=10)


def in_own_network() -> bool:
    """True in a network namespace other than the one the starting test ran in."""
    outer = os.environ.get("VIDLOOM_E2E_OUTER_NETWORK")
    return outer is not None and os.stat("/proc/self/ns/net").st_ino != int(outer)


class NetworkReturnTest(ProgramTestCase):
    window_manager = True

    def setUp(self):
        # The routes below are the machine's own anywhere else.
        if not in_own_network():
            self.fail("this suite changes routes and runs only in a network namespace of its own")
        ip("link", "add", LINK, "type", "veth", "peer", "name", PEER)
        ip("address", "add", "10.213.0.1/24", "dev", LINK)
        ip("link", "set", PEER, "up")
        ip("link", "set", LINK, "up")
        super().setUp()

    def test_the_failure_page_loads_the_home_again_when_the_network_comes_back(self):
        self.site.close()
        program = self.start_program()
        main = self.main_window()
        corner = (main.x + CORNER_SPOT[0], main.y + CORNER_SPOT[1])
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, 15, "the dark failure page")

        self.site = TestSite()
        self.addCleanup(self.site.close)
        time.sleep(SETTLE)  # checks that nothing loads before the network is back
        self.assertEqual(self.site.page_loads(), 0, "the page loaded before the network came back")
        ip("route", "add", "default", "dev", LINK)
        self.site.wait_for_report(type="load", timeout=15)
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
