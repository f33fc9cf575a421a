"""The WinHTTP client under Wine against a TLS server whose certificate no
one trusts: the connection is refused and nothing is read from the server.

    WINEPREFIX=<prefix> VIDLOOM_HTTP_GET_PROBE=build-windows/http_get_probe.exe python3 -m unittest -v test_https
"""
import os
import subprocess
import sys
import tempfile
import unittest

TIMEOUT = 60
TLS_SERVER = os.path.join(os.path.dirname(__file__), "..", "updater", "tls_server.py")


class Https(unittest.TestCase):
    def test_a_certificate_the_system_does_not_trust_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                           check=True, capture_output=True, timeout=TIMEOUT)
            server = subprocess.Popen([sys.executable, TLS_SERVER, cert, key], stdout=subprocess.PIPE, text=True)
            try:
                port = int(server.stdout.readline())
                result = subprocess.run([os.environ.get("VIDLOOM_WINE", "wine"), os.environ["VIDLOOM_HTTP_GET_PROBE"],
                                         f"https://127.0.0.1:{port}/latest.json"],
                                        capture_output=True, text=True, timeout=TIMEOUT)
            finally:
                server.kill()
                server.wait()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertTrue(result.stdout.startswith("failed no_response: "), result.stdout)
        self.assertNotIn("1.3.0", result.stdout, "the server's document was read")


if __name__ == "__main__":
    unittest.main()
