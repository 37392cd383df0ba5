#!/usr/bin/env python3
"""The stand-in's output as the run command keeps it (demo/standin.log): the
port, then one line per request with its method, path and status, in the order
the answers went out.

Usage: standin_log_test.py STANDIN_SCRIPT
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "standin", "standin.py")


class StandinLogTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.folder.name, "standin.log")
        port_file = os.path.join(self.folder.name, "port")
        self.log = open(self.log_path, "w")
        self.server = subprocess.Popen(
            [sys.executable, SCRIPT, "--port-file", port_file],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.port = 0
        for _ in range(100):
            if os.path.exists(port_file):
                with open(port_file) as f:
                    text = f.read().strip()
                if text:
                    self.port = int(text)
                    break
            time.sleep(0.05)
        self.assertTrue(self.port, "the stand-in did not start")

    def tearDown(self):
        self.server.terminate()
        self.server.wait()
        self.log.close()
        self.folder.cleanup()

    def request(self, method, path, body=None):
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path),
                                     data=body, method=method)
        try:
            with urllib.request.urlopen(req, timeout=10) as reply:
                reply.read()
        except urllib.error.HTTPError as error:
            error.read()

    def lines(self, count):
        for _ in range(100):
            with open(self.log_path) as log:
                lines = log.read().splitlines()
            if len(lines) >= count:
                return lines
            time.sleep(0.05)
        return lines

    def test_one_line_per_request(self):
        self.request("GET", "/login")
        self.request("GET", "/no/such/page?x=1")
        self.request("POST", "/resume/uploadsave2", b"--x--")
        self.request("GET", "/clientlastupdate")
        self.assertEqual(self.lines(5), [
            "PORT %d" % self.port,
            "GET /login 200",
            "GET /no/such/page?x=1 404",
            "POST /resume/uploadsave2 200",
            "GET /clientlastupdate 200",
        ])


if __name__ == "__main__":
    unittest.main()
