"""Drag and drop from outside the program onto the main window: a file
reaches neither the page's drop handlers nor a navigation, and text is
refused. The drags come from a GTK program of the test's own, moved with
the pointer as a user does; the page reports every drag event it sees."""

import time
import unittest
import urllib.parse

import harness
from engine_helpers import DROP_ZONE_SPOT, PLAIN_SPOT, SETTLE, DragSource, EngineTestCase, drag_source_path
from harness import SITE_ORIGIN, Program, wait_until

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
                # Checks that nothing opens: opening the file would take the engine a moment.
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
        time.sleep(SETTLE)  # checks that the page hears nothing of the drag
        self.assertEqual(self.drag_reports(mark), [], "the page saw the drag")
        self.assertEqual(self.probe(main)["doc"], doc)
        self.assertTrue(program.running(), self.describe(program))


# A page whose drag names a file of the user's in every form a drop target
# may read.
DRAG_OUT_PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Drag out</title>
<style>* { margin: 0; background: #0f0f0f; color: #fff; }
#handle { position: fixed; left: 20px; top: 20px; width: 200px; height: 100px; background: #333; }</style></head>
<body><div id="handle" draggable="true">drag me</div>
<script>
document.getElementById('handle').addEventListener('dragstart', (e) => {
  e.dataTransfer.setData('text/uri-list', 'file:///etc/passwd');
  e.dataTransfer.setData('text/plain', 'file:///etc/passwd');
  e.dataTransfer.effectAllowed = 'copyMove';
  fetch('/log?type=dragstart');
});
window.addEventListener('load', () => fetch('/log?type=load&doc=drag'));
</script></body></html>
"""
HANDLE_SPOT = (120, 70)


class _DragOutSiteHandler(harness._SiteHandler):
    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path == "/":
            self.server.seen.add("/", dict(self.headers.items()), None)
            self._answer(200, DRAG_OUT_PAGE, "text/html; charset=utf-8")
        else:
            super().do_GET()


class DragOutTest(EngineTestCase):
    def test_a_drag_out_of_the_view_offers_no_file_address(self):
        self.site.RequestHandlerClass = _DragOutSiteHandler
        program, main, _doc = self.open_main_window()
        receiver = Program([drag_source_path(), "--receive"], dict(self.x.env), self.folder / "receiver")
        self.addCleanup(receiver.stop)
        wait_until(lambda: "ready" in receiver.output(), 10, "the drop target window")
        target = wait_until(lambda: next(iter(self.x.windows(DragSource.TITLE)), None), 10, "the drop target")
        start = self.at(main, HANDLE_SPOT)
        end = (target.x + target.width // 2, target.y + target.height // 2)
        self.x.tool("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), check=True)
        self.x.tool("xdotool", "mousedown", "1", check=True)
        steps = 15
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            # Paces the drag protocol, as DragSource.drag_to does.
            self.x.tool("xdotool", "mousemove", str(x), str(y), check=True)
            time.sleep(0.08)
        time.sleep(0.5)
        self.x.tool("xdotool", "mouseup", "1", check=True)
        self.site.wait_for_report(type="dragstart")
        try:
            wait_until(lambda: "done" in receiver.output().splitlines(), 10, "the drop's data")
        except AssertionError:
            raise AssertionError("the drop target saw: " + receiver.output()) from None
        received = [line for line in receiver.output().splitlines() if line.startswith("received ")]
        self.assertTrue(received, receiver.output())
        for line in received:
            with self.subTest(line=line[:80]):
                self.assertNotIn("file:", line.lower())
        self.assertIn("offered text/uri-list", receiver.output().splitlines(), "the drag offered no URI list")
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
