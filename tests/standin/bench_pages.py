"""Pages for the client's benchmarks, under /bench/.

  /bench/page?n=N&run=K     a page with N sub-resources of run K, in turn an
                            image, a script and a style sheet, each at its own
                            address /bench/res/K/I.(gif|js|css), so nothing
                            comes out of a cache when every load uses a new K
  /bench/res/K/I.EXT        one small sub-resource (served without caching)
  /bench/stats?run=K        what run K received, as JSON: {"page": pages,
                            "resources": sub-resource requests, "with_header":
                            requests of the run carrying the "kelvara" header}
"""

import json
import threading
from replies import send

GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
       b"\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
TYPES = {
    "gif": ("image/gif", lambda i: GIF),
    "js": ("text/javascript", lambda i: ("window.kvBench%d = %d;\n" % (i, i)).encode("ascii")),
    "css": ("text/css", lambda i: (".kv%d { margin: %dpx; }\n" % (i, i % 7)).encode("ascii")),
}
EXTENSIONS = ("gif", "js", "css")
MAX_RESOURCES = 5000

_lock = threading.Lock()
_runs = {}  # run -> {"page": n, "resources": n, "with_header": n}


def _send(handler, status, body, content_type):
    send(handler, status, body, content_type, headers=[("Cache-Control", "no-store")])

def _count(run, field, req):
    with _lock:
        stats = _runs.setdefault(run, {"page": 0, "resources": 0, "with_header": 0})
        stats[field] += 1
        if req.headers.get("kelvara"):
            stats["with_header"] += 1


def _resource_tag(run, i):
    ext = EXTENSIONS[i % len(EXTENSIONS)]
    src = "/bench/res/%s/%d.%s" % (run, i, ext)
    if ext == "gif":
        return "<img src=\"%s\" width=\"1\" height=\"1\" alt=\"\">" % src
    if ext == "js":
        return "<script src=\"%s\"></script>" % src
    return "<link rel=\"stylesheet\" href=\"%s\">" % src


def page(req, state):
    try:
        n = int(req.arg("n", "300"))
    except ValueError:
        return _send(req.handler, 400, b"n must be a number", "text/plain")
    if not 0 <= n <= MAX_RESOURCES:
        return _send(req.handler, 400, b"n out of range", "text/plain")
    run = req.arg("run", "0")
    if not run.isalnum():
        return _send(req.handler, 400, b"run must be letters and digits", "text/plain")
    _count(run, "page", req)
    tags = "\n".join(_resource_tag(run, i) for i in range(n))
    body = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>bench %s</title>"
            "</head><body>\n%s\n</body></html>" % (run, tags)).encode("utf-8")
    _send(req.handler, 200, body, "text/html; charset=utf-8")


def resource(req, state):
    parts = req.path[len("/bench/res/"):].split("/")
    if len(parts) != 2 or "." not in parts[1]:
        return _send(req.handler, 404, b"", "text/plain")
    run = parts[0]
    number, ext = parts[1].split(".", 1)
    if ext not in TYPES or not number.isdigit():
        return _send(req.handler, 404, b"", "text/plain")
    _count(run, "resources", req)
    content_type, make = TYPES[ext]
    _send(req.handler, 200, make(int(number)), content_type)


def stats(req, state):
    with _lock:
        data = dict(_runs.get(req.arg("run", "0"), {"page": 0, "resources": 0, "with_header": 0}))
    _send(req.handler, 200, json.dumps(data).encode("ascii"), "application/json")


def register(router):
    router.add("GET", "/bench/page", page)
    router.add("GET", "/bench/res/", resource, prefix=True)
    router.add("GET", "/bench/stats", stats)
