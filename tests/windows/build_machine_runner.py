#!/usr/bin/env python3
"""Runs a Windows test program under Wine beside a small runner that starts
the fixture-making scripts on this machine for it, since a Windows program
cannot start them itself. Only `python3 <script>` with one of the allowed
scripts is run, and only for a caller that knows the key of this run.

    build_machine_runner.py --allow SCRIPT [--allow SCRIPT...] -- WINE PROGRAM [ARGUMENTS...]

The program finds the runner in VIDLOOM_BUILD_MACHINE_RUNNER, "<port> <key>
<folder>": a loopback port, the key, and a temporary folder that both sides
reach (Wine's drive Z: is this machine's root). A request is the key on one
line, then the argument list as JSON on the next; the answer is the exit
status on one line. The folder is removed at the end.
"""
import argparse
import json
import os
import secrets
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--allow", action="append", default=[], help="a script the program may run")
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()
    allowed = {os.path.realpath(script) for script in options.allow}
    key = secrets.token_hex(16)

    class Handler(socketserver.StreamRequestHandler):
        def handle(self) -> None:
            if self.rfile.readline().decode().strip() != key:
                return
            try:
                argv = json.loads(self.rfile.readline().decode())
            except ValueError:
                return
            if (not isinstance(argv, list) or len(argv) < 2 or argv[0] != "python3"
                    or not all(isinstance(a, str) for a in argv)
                    or os.path.realpath(argv[1]) not in allowed):
                print("build_machine_runner.py: refused: %r" % (argv,), file=sys.stderr)
                self.wfile.write(b"refused\n")
                return
            status = subprocess.run([sys.executable] + argv[1:], stdout=sys.stderr, check=False).returncode
            self.wfile.write(b"%d\n" % status)

    folder = tempfile.mkdtemp(prefix="vidloom-runner-")
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        environment = dict(os.environ)
        environment["VIDLOOM_BUILD_MACHINE_RUNNER"] = "%d %s %s" % (server.server_address[1], key, folder)
        return subprocess.run(options.command, env=environment, check=False).returncode
    finally:
        server.shutdown()
        server.server_close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
