"""Downloads: the program writes no file that a website sends. Every
download a page starts is refused, named on standard error, and the user's
download folder is left as it was, a file there with the suggested name
included."""

from __future__ import annotations

import dataclasses
import time
import unittest
import urllib.parse
from pathlib import Path

import harness
from harness import ProgramTestCase, wait_until

# A download that was let through has reached the disk by then: the settle
# of the check that none does.
SETTLE = 2.0


@dataclasses.dataclass(frozen=True)
class DownloadCase:
    name: str
    # The file name the site suggests; a file of the user's has that name.
    file: str
    # Where the site answers with the attachment.
    address: str
    # What the page holds to start the download.
    markup: str


CASES = [
    DownloadCase("a hidden frame of another origin", "report.odt", f"http://localhost:{harness.BASE_PORT}/attachment/report.odt",
                 f'<iframe src="http://localhost:{harness.BASE_PORT}/attachment/report.odt" style="display: none"></iframe>'),
    DownloadCase("a download link that the page clicks", "notes.txt", harness.SITE_ORIGIN + "/attachment/notes.txt",
                 '<a id="link" href="/attachment/notes.txt" download>notes</a>'
                 "<script>document.getElementById('link').click();</script>"),
]

# A page's own data: address of a megabyte, downloaded by a click it makes itself.
DATA_DOWNLOAD_MARKUP = ('<a id="data" download="big.bin">big</a>'
                        "<script>const big = document.getElementById('data');"
                        "big.href = 'data:application/octet-stream,' + 'a'.repeat(1 << 20);"
                        # After the link's own download has started: a second click at once would replace it.
                        "setTimeout(() => big.click(), 1500);</script>")

DOWNLOAD_PAGE = ("""<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Download test page</title></head>
<body>
""" + "\n".join(case.markup for case in CASES) + DATA_DOWNLOAD_MARKUP + """
</body>
</html>
""").encode()


class _DownloadSiteHandler(harness._SiteHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/":
            self.server.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, DOWNLOAD_PAGE, "text/html; charset=utf-8")
        elif path.startswith("/attachment/"):
            name = path.removeprefix("/attachment/")
            self.server.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, f"the website's {name}".encode(), "application/octet-stream",
                         headers=[("Content-Disposition", f'attachment; filename="{name}"')])
        else:
            super().do_GET()

    do_HEAD = do_GET


def files_in(folder: Path) -> dict[str, bytes]:
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


class DownloadTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.site.RequestHandlerClass = _DownloadSiteHandler
        home = Path(self.x.env["HOME"])
        # The download folder as a desktop session names it.
        self.downloads = home / "Downloads"
        self.downloads.mkdir()
        (Path(self.x.env["XDG_CONFIG_HOME"]) / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        for case in CASES:
            (self.downloads / case.file).write_text(f"the user's own {case.file}")

    def test_a_download_that_a_page_starts_is_refused_and_writes_nothing(self):
        before = files_in(self.downloads)
        home = Path(self.x.env["HOME"])
        program = self.start_program()
        for case in CASES:
            self.site.seen.wait(lambda: self.site.count(urllib.parse.urlsplit(case.address).path), 15,
                                f"the request of {case.name}")
        expected_lines = [f"download refused: {case.address}" for case in CASES]
        try:
            wait_until(lambda: all(line in program.errors() for line in expected_lines), 10, "the refusals")
        except AssertionError:
            pass  # the files say more; the lines are checked below
        time.sleep(SETTLE)

        self.assertEqual(files_in(self.downloads), before, "the download folder changed")
        self.assertEqual([p.relative_to(home) for p in home.rglob("*") if p.name.startswith(("report", "notes"))
                          and p.parent != self.downloads], [], "a downloaded file elsewhere in the home folder")
        for case, line in zip(CASES, expected_lines):
            with self.subTest(case.name):
                self.assertIn(line, program.errors().splitlines(), self.describe(program))
        with self.subTest("a megabyte of data: address"):
            data_lines = [line for line in program.errors().splitlines()
                          if line.startswith("download refused: data:")]
            self.assertEqual(len(data_lines), 1, self.describe(program))
            # The address is cut: the line stays short however long the page makes it.
            self.assertLessEqual(len(data_lines[0]), 250)
            self.assertTrue(data_lines[0].endswith("..."), data_lines[0][:300])
            self.assertLess(len(program.errors()), 4096, "standard error grew with the page's data")
        self.assertFalse((self.downloads / "big.bin").exists())


if __name__ == "__main__":
    unittest.main()
