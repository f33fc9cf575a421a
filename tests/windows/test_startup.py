"""vidloom.exe started under Wine, where no WebView2 runtime is installed:
the start-up steps before the first window, and the fatal path.

    WINEPREFIX=<prefix> VIDLOOM_EXE=build-windows/vidloom.exe python3 -m unittest -v test_startup
"""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

FATAL_STATUS = 101
TIMEOUT = 120


def run_program(executable):
    wine = os.environ.get("VIDLOOM_WINE", "wine")
    return subprocess.run([wine, executable], capture_output=True, text=True, timeout=TIMEOUT)


def local_app_data():
    prefix = os.environ["WINEPREFIX"]
    folders = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local"))
    folders = [f for f in folders if os.path.basename(os.path.dirname(os.path.dirname(f))) != "Public"]
    if len(folders) != 1:
        raise AssertionError(f"expected one user's local application-data folder in {prefix}, found {folders}")
    return folders[0]


class Startup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.executable = os.environ["VIDLOOM_EXE"]
        cls.with_engine = os.environ.get("VIDLOOM_WITH_WEBVIEW2", "OFF") == "ON"

    def test_without_a_runtime_start_up_fails_with_the_engines_code_and_status_101(self):
        shutil.rmtree(os.path.join(local_app_data(), "com.vidloom.app"), ignore_errors=True)
        result = run_program(self.executable)
        self.assertEqual(result.returncode, FATAL_STATUS, result.stderr)
        lines = [line for line in result.stderr.splitlines() if line.startswith("failed to run app: ")]
        self.assertEqual(len(lines), 1, result.stderr)
        if self.with_engine:
            self.assertEqual(lines[0], "failed to run app: cannot create the WebView2 environment: "
                                       "File not found. (HRESULT 0x80070002)")
        else:
            self.assertEqual(lines[0], "failed to run app: this build has no WebView2 engine adapter")
        self.assertEqual(result.stdout, "")
        # The browsing-data folder was created before the engine was asked.
        self.assertTrue(os.path.isdir(os.path.join(local_app_data(), "com.vidloom.app")))

    def test_an_existing_browsing_data_folder_is_left_as_it_is(self):
        folder = os.path.join(local_app_data(), "com.vidloom.app")
        os.makedirs(os.path.join(folder, "EBWebView"), exist_ok=True)
        with open(os.path.join(folder, "EBWebView", "Local State"), "w") as state:
            state.write("{}")
        result = run_program(self.executable)
        self.assertEqual(result.returncode, FATAL_STATUS, result.stderr)
        with open(os.path.join(folder, "EBWebView", "Local State")) as state:
            self.assertEqual(state.read(), "{}")

    def test_a_browsing_data_folder_that_cannot_be_created_is_fatal(self):
        folder = os.path.join(local_app_data(), "com.vidloom.app")
        shutil.rmtree(folder, ignore_errors=True)
        with open(folder, "w") as blocker:
            blocker.write("a file where the folder belongs")
        try:
            result = run_program(self.executable)
        finally:
            os.remove(folder)
        self.assertEqual(result.returncode, FATAL_STATUS, result.stderr)
        self.assertIn("failed to run app: ", result.stderr)
        self.assertIn("com.vidloom.app", result.stderr)
        self.assertNotIn("WebView2", result.stderr, "no engine is asked for after the folder failed")

    @unittest.skipUnless(os.environ.get("VIDLOOM_WITH_WEBVIEW2") == "ON", "built without the WebView2 adapter")
    def test_without_the_loader_dll_start_up_fails_the_same_way(self):
        with tempfile.TemporaryDirectory() as alone:
            copy = os.path.join(alone, "vidloom.exe")
            shutil.copy(self.executable, copy)
            # A loader in the current folder is not taken.
            loader = os.path.join(os.path.dirname(self.executable), "WebView2Loader.dll")
            result = subprocess.run([os.environ.get("VIDLOOM_WINE", "wine"), copy], capture_output=True, text=True,
                                    timeout=TIMEOUT, cwd=os.path.dirname(loader))
        self.assertEqual(result.returncode, FATAL_STATUS, result.stderr)
        self.assertIn("failed to run app: cannot load WebView2Loader.dll: ", result.stderr)
        self.assertIn("(HRESULT 0x8007007E)", result.stderr)


if __name__ == "__main__":
    unittest.main()
