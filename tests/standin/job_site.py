"""A job site of the stand-in: a list page whose links download resume files as
attachments, directly and through a popup.

Paths (all under /jobs/):
  GET /jobs/                 the list page (title "人才网")
  GET /jobs/file/NAME        NAME as an attachment; known names below
  GET /jobs/popup/NAME       a page that, once shown, starts the download of NAME
  GET /jobs/slow/NAME        NAME sent in pieces over about three seconds

Files: CV.DOCX, cv.doc, resume.pdf, photo.jpg, notes (no extension), cv.doc.zip,
and 简历.doc. Any other NAME gets a small text body, so tests can make
addresses unique with a query (?n=1); "?v=X" adds " vX" to the content, so two
files of one name can differ.
"""

import time
import urllib.parse
from replies import send as _send

FILES = {
    "CV.DOCX": b"PK\x03\x04 docx resume of a candidate",
    "cv.doc": b"\xd0\xcf\x11\xe0 doc resume",
    "resume.pdf": b"%PDF-1.4 resume\n%%EOF\n",
    "photo.jpg": b"\xff\xd8\xff\xe0 photo",
    "notes": b"plain notes without extension",
    "cv.doc.zip": b"PK\x05\x06" + b"\0" * 18,
    "简历.doc": "中文简历".encode("utf-8"),
}


def _content(name):
    return FILES.get(name, ("file " + name + "\n").encode("utf-8"))


def _disposition(name):
    # RFC 6266: an ASCII fallback and the UTF-8 name.
    ascii_name = name.encode("ascii", "replace").decode("ascii").replace("?", "_")
    return 'attachment; filename="%s"; filename*=UTF-8\'\'%s' % (
        ascii_name, urllib.parse.quote(name))


def _list_page(req, state):
    links = []
    for name in FILES:
        q = urllib.parse.quote(name)
        links.append('<li><a id="direct-%s" href="/jobs/file/%s">%s</a> '
                     '<a id="popup-%s" href="/jobs/popup/%s" target="_blank">%s（新窗口）</a> '
                     '<a id="newwin-%s" href="/jobs/file/%s" target="_blank">%s（直接新窗口）</a></li>'
                     % (q, q, name, q, q, name, q, q, name))
    body = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>人才网</title></head>
<body><h1>人才网</h1><ul>%s</ul>
<p><a id="slow" href="/jobs/slow/CV.DOCX">慢速下载</a>
<a id="slow-newwin" href="/jobs/slow/CV.DOCX" target="_blank">慢速下载（新窗口）</a></p>
</body></html>""" % "\n".join(links)
    _send(req.handler, 200, body)


def _name(req, prefix):
    return urllib.parse.unquote(req.path[len(prefix):])


def _file(req, state):
    name = _name(req, "/jobs/file/")
    content = _content(name)
    if req.arg("v"):
        content += (" v" + req.arg("v")).encode("utf-8")
    _send(req.handler, 200, content, "application/octet-stream",
          headers=[("Content-Disposition", _disposition(name))])


def _popup(req, state):
    name = urllib.parse.quote(_name(req, "/jobs/popup/"))
    query = ("?" + req.raw_path.split("?", 1)[1]) if "?" in req.raw_path else ""
    body = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>下载简历</title></head>
<body><p>正在下载…</p>
<script>
// The download starts once the page has been shown.
addEventListener("load", function () {
  setTimeout(function () { location.href = "/jobs/file/%s%s"; }, 300);
});
</script>
</body></html>""" % (name, query)
    _send(req.handler, 200, body)


def _slow(req, state):
    name = _name(req, "/jobs/slow/")
    data = _content(name) + b"." * 4000
    h = req.handler
    h.send_response(200)
    h.send_header("Content-Type", "application/octet-stream")
    h.send_header("Content-Disposition", _disposition(name))
    h.send_header("Content-Length", str(len(data)))
    h.end_headers()
    pieces = 6
    step = (len(data) + pieces - 1) // pieces
    for i in range(0, len(data), step):
        h.wfile.write(data[i:i + step])
        h.wfile.flush()
        time.sleep(0.5)


def register(router):
    router.add("GET", "/jobs/", _list_page)
    router.add("GET", "/jobs/file/", _file, prefix=True)
    router.add("GET", "/jobs/popup/", _popup, prefix=True)
    router.add("GET", "/jobs/slow/", _slow, prefix=True)
