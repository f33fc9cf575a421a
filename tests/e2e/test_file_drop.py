"""Drag and drop from outside the program onto the main window: a file
reaches neither the page's drop handlers nor a navigation, and text is
refused. The drags come from a GTK program of the test's own, moved with
the pointer as a user does; the page reports every drag event it sees."""

import time
import unittest

from engine_helpers import DROP_ZONE_SPOT, PLAIN_SPOT, SETTLE, DragSource, EngineTestCase
from harness import SITE_ORIGIN

# A file that tells the test site when the engine opens it.
DROPPED_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Dropped file</title></head>
<body><img src="%s/log?type=file-opened" alt=""></body></html>
""" % SITE_ORIGIN

DRAG_EVENTS = ("dragenter", "dragover", "dragleave", "drop")

# Where a drop lands, and what the page would do with it if it got it: the
# drop zone takes it in its handler, anywhere else the engine opens the file.
SPOTS = [("the page's drop zone", DROP_ZONE_SPOT), ("the page outside the drop zone", PLAIN_SPOT)]


class FileDropTest(EngineTestCase):
    def drag_reports(self, after):
        """The page's drag events since `after`, as (type, inside the drop zone)."""
        return [(r["type"], r["zone"]) for r in self.site.reports(after=after) if r.get("type") in DRAG_EVENTS]

    def test_a_dropped_file_reaches_no_page_handler_and_opens_nothing(self):
        program, main, doc = self.open_main_window()
        dropped = self.folder / "dropped.html"
        dropped.write_text(DROPPED_PAGE)
        source = DragSource(self, "--uri", dropped.as_uri())

        for where, spot in SPOTS:
            with self.subTest(onto=where):
                mark = self.site.mark()
                steps = source.drag_to(*self.at(main, spot))
                self.assertIn(f"over {main.id}", steps, "the drag did not reach the main window")
                # Opening the file would take the engine a moment.
                time.sleep(2 * SETTLE)
                self.assertEqual(self.drag_reports(mark), [], "the page saw the drag")
                self.assertEqual(self.probe(main)["doc"], doc, "the page was replaced")
                self.assertEqual(self.site.reports(type="file-opened"), [], "the engine opened the file")
        self.assertEqual(self.site.page_loads(), 1)
        self.assertTrue(program.running(), self.describe(program))

    def test_dragged_text_is_refused_and_the_page_sees_no_drag(self):
        program, main, doc = self.open_main_window()
        source = DragSource(self, "--text", "dragged words")

        mark = self.site.mark()
        steps = source.drag_to(*self.at(main, DROP_ZONE_SPOT))
        self.assertIn(f"over {main.id}", steps, "the drag did not reach the main window")
        # No action offered: the no-drop cursor, and the drop goes nowhere.
        self.assertIn("failed no-target", steps)
        self.assertIn("end none", steps)
        time.sleep(SETTLE)
        self.assertEqual(self.drag_reports(mark), [], "the page saw the drag")
        self.assertEqual(self.probe(main)["doc"], doc)
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
