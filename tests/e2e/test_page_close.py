"""A page that closes its own window: the window is destroyed without a close
request and, as the last window, ends the program with status 0."""

import unittest

from harness import ProgramTestCase
from local_content_helpers import serve_home_page

# Closes its own window once the hand-over has shown it.
CLOSING_PAGE = b"""<!doctype html>
<html><body style="background:#0f0f0f">
<script>
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'visible') setTimeout(function () { window.close(); }, 1500);
});
</script>
</body></html>
"""


class PageCloseTest(ProgramTestCase):
    window_manager = True

    def test_a_page_closing_its_own_window_ends_the_program_with_status_0(self):
        serve_home_page(self.site, CLOSING_PAGE)
        program = self.start_program()
        main = self.main_window()
        self.assertGreaterEqual(program.elapsed(), self.splash_seconds - 0.5, "the main window is shown by the hand-over")
        self.assertEqual(program.exit_status(15), 0, self.describe(program))
        self.assertNotIn(main.id, [w.id for w in self.x.viewable_windows()])


if __name__ == "__main__":
    unittest.main()
