"""Plain pages under /site/ for the browser tests: titles, new windows,
a chain of popups, a page to right-click, sub-resources and attachments.

  /site/page/NAME?t=TITLE   a page titled TITLE (default NAME), with an image
                            /site/res/NAME.gif so sub-resource requests show too
  /site/res/NAME            a 1x1 GIF
  /site/links/NAME          links that open /site/page/NAME-blank (target=_blank)
                            and /site/page/NAME-open (window.open)
  /site/chain/NAME          opens /site/opener/NAME in a new window, which opens
                            /site/page/NAME-end in a further one as it loads
  /site/plain               a page of plain text, nothing to edit or follow
  /site/file/NAME?size=N    an attachment NAME of N bytes (default 1000)
  /site/redirect?to=URL     302 to URL
"""

import html
import urllib.parse
from replies import send

GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
       b"\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")


def page(title, body):
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>"
            "<body>%s</body></html>" % (html.escape(title), body))


def rest(req, prefix):
    return urllib.parse.unquote(req.path[len(prefix):])


def titled_page(req, state):
    name = rest(req, "/site/page/")
    title = req.arg("t", name)
    img = "<img src=\"/site/res/%s.gif\" alt=\"\">" % urllib.parse.quote(name)
    send(req.handler, 200, page(title, "<p>%s</p>%s" % (html.escape(name), img)))


def resource(req, state):
    send(req.handler, 200, GIF, "image/gif")


def links(req, state):
    name = urllib.parse.quote(rest(req, "/site/links/"))
    body = ("<a id=\"blank\" href=\"/site/page/%s-blank\" target=\"_blank\">new window</a>"
            "<button id=\"open\" onclick=\"window.open('/site/page/%s-open')\">open</button>"
            % (name, name))
    send(req.handler, 200, page("links", body))


def chain(req, state):
    name = urllib.parse.quote(rest(req, "/site/chain/"))
    body = "<a id=\"blank\" href=\"/site/opener/%s\" target=\"_blank\">next</a>" % name
    send(req.handler, 200, page("chain", body))


def opener(req, state):
    name = urllib.parse.quote(rest(req, "/site/opener/"))
    body = ("<p>opening</p><script>window.open('/site/page/%s-end');</script>" % name)
    send(req.handler, 200, page("opener", body))


def plain(req, state):
    text = "<p>" + "plain text " * 200 + "</p>"
    send(req.handler, 200, page("plain", text))


def attachment(req, state):
    name = rest(req, "/site/file/")
    size = int(req.arg("size", "1000"))
    data = bytes((i * 7) % 256 for i in range(size))
    quoted = urllib.parse.quote(name)
    send(req.handler, 200, data, "application/octet-stream",
         [("Content-Disposition", "attachment; filename=\"%s\"; filename*=UTF-8''%s"
           % (name.encode("ascii", "replace").decode("ascii"), quoted))])


def redirect(req, state):
    send(req.handler, 302, "", headers=[("Location", req.arg("to", "/"))])


def register(router):
    router.add("GET", "/site/page/", titled_page, prefix=True)
    router.add("GET", "/site/res/", resource, prefix=True)
    router.add("GET", "/site/links/", links, prefix=True)
    router.add("GET", "/site/chain/", chain, prefix=True)
    router.add("GET", "/site/opener/", opener, prefix=True)
    router.add("GET", "/site/plain", plain)
    router.add("GET", "/site/file/", attachment, prefix=True)
    router.add("GET", "/site/redirect", redirect)
