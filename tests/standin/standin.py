#!/usr/bin/env python3
"""Stand-in servers for the tests and the demo, on one loopback port.

Plays the recruitment server, job sites and the update host. Each role lives in
a module beside this script that defines register(router); the core here routes
requests, records every one of them and offers a small control interface:

  GET  /_standin/requests            every recorded request as JSON (body in Base64)
  POST /_standin/reset               forget recorded requests and switches
  POST /_standin/switch?NAME=VALUE   set switches (several at once allowed)
  GET  /_standin/switches            the switches as JSON
  GET  /_standin/last-header?path=P&name=N   that header of the last request to P
  GET  /_standin/last-body?path=P    the body bytes of the last request to P
  GET  /_standin/count?path=P        how many requests P received
  POST /_standin/file?path=/x        store the request body, served at GET /x
                                     (content type from the "type" parameter)

Usage: standin.py [--port N] [--port-file FILE] [--root DIR]
The chosen port is printed as "PORT <n>" on the first line of output; then
each request gets one line "METHOD PATH STATUS" as it is answered (STATUS "-"
for one closed without an answer).
"""

import argparse
import base64
import importlib
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from replies import send

HERE = os.path.dirname(os.path.abspath(__file__))
ROLES = ("site_pages", "recruit_server", "job_site", "update_host", "bench_pages")
OUTPUT_LOCK = threading.Lock()


def log_line(method, target, status):
    """One request's line on standard output, whole even when threads meet."""
    with OUTPUT_LOCK:
        sys.stdout.write("%s %s %s\n" % (method, target, status))
        sys.stdout.flush()


class Request:
    """What a role handler sees of one request."""

    def __init__(self, handler, body):
        self.handler = handler
        self.method = handler.command
        split = urllib.parse.urlsplit(handler.path)
        self.path = split.path
        self.query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        self.raw_path = handler.path
        self.headers = handler.headers
        self.body = body
        self.cookies = {}
        for part in (handler.headers.get("Cookie") or "").split(";"):
            if "=" in part:
                k, v = part.strip().split("=", 1)
                self.cookies[k] = v

    def arg(self, name, default=""):
        values = self.query.get(name)
        return values[0] if values else default

    @property
    def base_url(self):
        host = self.headers.get("Host") or "127.0.0.1:%d" % self.handler.server.server_port
        return "http://" + host


class State:
    def __init__(self, root):
        self.lock = threading.Lock()
        self.requests = []
        self.switches = {}
        self.files = {}
        self.root = root

    def switch(self, name, default=""):
        with self.lock:
            return self.switches.get(name, default)


class Router:
    def __init__(self, state):
        self.state = state
        self.routes = []  # (method or None, path, prefix?, handler)

    def add(self, method, path, handler, prefix=False):
        self.routes.append((method, path, prefix, handler))

    def find(self, method, path):
        for m, p, prefix, h in self.routes:
            if m not in (None, method):
                continue
            if path == p or (prefix and path.startswith(p)):
                return h
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin/1"

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes; without this a kept-alive
        # connection waits for the client's delayed acknowledgement each time.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_request(self, code="-", size="-"):
        # Called as the status line goes out; the request's line is written
        # then, so a long answer (a stalled package) shows at once.
        if not getattr(self, "_logged", False):
            self._logged = True
            log_line(self.command, self.path, int(code) if isinstance(code, int) else code)

    def log_message(self, fmt, *args):  # keep test output quiet
        if os.environ.get("STANDIN_VERBOSE"):
            sys.stderr.write("standin: " + (fmt % args) + "\n")

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _handle(self):
        self._logged = False
        try:
            self._answer()
        finally:
            if not self._logged:
                log_line(self.command, self.path, "-")

    def _answer(self):
        state = self.server.state
        body = self._body()
        req = Request(self, body)
        if req.path.startswith("/_standin/"):
            return self._control(req, state)
        with state.lock:
            state.requests.append({
                "time": time.time(),
                "method": req.method,
                "path": req.path,
                "target": req.raw_path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "cookies": req.cookies,
                "body": base64.b64encode(body).decode("ascii"),
            })
            stored = state.files.get(req.path)
        if stored is not None and req.method in ("GET", "HEAD"):
            data, ctype = stored
            return send(self, 200, data, ctype)
        route = self.server.router.find(req.method, req.path)
        if route is None:
            return send(self, 404, "<html><body>not found</body></html>")
        route(req, state)

    def _control(self, req, state):
        name = req.path[len("/_standin/"):]
        if name == "requests":
            with state.lock:
                data = json.dumps(state.requests)
            return send(self, 200, data, "application/json")
        if name == "reset":
            with state.lock:
                state.requests.clear()
                state.switches.clear()
                state.files.clear()
            return send(self, 200, "{}", "application/json")
        if name == "switch":
            with state.lock:
                for k, v in req.query.items():
                    state.switches[k] = v[0]
            return send(self, 200, "{}", "application/json")
        if name == "switches":
            with state.lock:
                data = json.dumps(state.switches)
            return send(self, 200, data, "application/json")
        if name in ("last-header", "last-body", "count"):
            path = req.arg("path")
            with state.lock:
                hits = [r for r in state.requests if r["path"] == path]
            if name == "count":
                return send(self, 200, str(len(hits)), "text/plain")
            if not hits:
                return send(self, 404, "", "text/plain")
            if name == "last-body":
                return send(self, 200, base64.b64decode(hits[-1]["body"]), "application/octet-stream")
            wanted = req.arg("name").lower()
            for k, v in hits[-1]["headers"]:
                if k.lower() == wanted:
                    return send(self, 200, v, "text/plain; charset=utf-8")
            return send(self, 404, "", "text/plain")
        if name == "file":
            with state.lock:
                state.files[req.arg("path")] = (req.body, req.arg("type", "application/octet-stream"))
            return send(self, 200, "{}", "application/json")
        return send(self, 404, "{}", "application/json")

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = _handle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--root", default=HERE)
    args = parser.parse_args()

    state = State(args.root)
    router = Router(state)
    sys.path.insert(0, HERE)
    for role in ROLES:
        if os.path.exists(os.path.join(HERE, role + ".py")):
            importlib.import_module(role).register(router)

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = state
    server.router = router
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.replace(tmp, args.port_file)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
