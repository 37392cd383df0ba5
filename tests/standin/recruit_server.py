"""The recruitment server of the stand-in: login page, logged-in page with the
page-script contract, logout and the upload path.

Switches (POST /_standin/switch?NAME=VALUE):
  recruit_login   ""                 the proper login page (both markers)
                  "no_enterprise"    a login page without "企业版"
                  "only_enterprise"  a page with "企业版" but no login box
                  "error"            status 500 (the body still holds both markers)
                  "gbk"              the login page as GBK bytes, not UTF-8
                  "stall"            read the request, never answer (until the
                                     switch changes or two minutes pass)
  recruit_root    "redirect"         "/" answers 302 to "/login" (the body holds
                                     both markers); otherwise "/" is the login page
  recruit_upload_status, recruit_upload_message
                                     status and message of the upload answer
                                     (default "1" and "ok")
  recruit_answer  "two_pieces"       the upload answer has only status|message
                  "wrong_key"        the answer names another frame than "key"
                  "no_leading_quote" status|message|key" (the first quotation mark missing)
                  "file_size"        the message is the byte count of the "files"
                                     part as this server's parser finds it
  recruit_frame   "wrong"            addzxiframe creates a frame whose name differs
                                     from the one asked for

Paths: GET / and /login, POST /login (form user, password: sets the "session"
cookie, 302 to /main), GET /main (logged-in page, else 302 to /login),
GET /logout, POST /resume/uploadsave2, GET /showclientupload-called.

A second origin: the stand-in listens on 127.0.0.1 only, but the engine also
reaches it as "localhost", which is another host to it. The logged-in page
links to /partner, which redirects to /lookalike/main on the other of the two
names: a page of another site that copies the logged-in page (the frame
"zxhiddeniframe", the three functions) without any login.
"""

import html
import secrets
import threading
import time
import urllib.parse
from replies import send as _send

SESSION_COOKIE = "session"
_sessions = set()
_sessions_lock = threading.Lock()


# ---------------------------------------------------------------- sending

def _redirect(req, location, body="", headers=()):
    _send(req.handler, 302, body, headers=[("Location", location)] + list(headers))


# ---------------------------------------------------------------- pages

def _login_page(box=True, enterprise=True):
    edition = "<p class=\"edition\">猎头管理系统 企业版</p>" if enterprise else \
              "<p class=\"edition\">猎头管理系统 标准版</p>"
    form = ""
    if box:
        form = """<div class="loginbox_content">
  <form method="post" action="/login">
    <label>用户名 <input name="user" value="demo"></label>
    <label>密码 <input name="password" type="password" value="demo"></label>
    <button type="submit" id="loginbutton">登录</button>
  </form>
</div>"""
    return """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>猎头管理系统 登录</title></head>
<body>
%s
%s
</body></html>
""" % (edition, form)


MAIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>猎头管理系统</title>
<script>
function addzxiframe(name) {
  var f = document.createElement("iframe");
  f.name = %(frame_name)s;
  f.id = f.name;
  f.style.display = "none";
  document.body.appendChild(f);
}
function delzxiframe(name) {
  var frames = document.getElementsByTagName("iframe");
  for (var i = frames.length - 1; i >= 0; i--) {
    if (frames[i].name === name) frames[i].parentNode.removeChild(frames[i]);
  }
}
function showclientupload() {
  fetch("/showclientupload-called", {method: "POST", body: ""});
  document.getElementById("uploadlist").style.display = "block";
}
</script></head>
<body>
<h1>猎头管理系统 企业版</h1>
<p>已登录：%(user)s · <a href="/logout">退出</a> · <a id="partner" href="/partner">合作伙伴</a></p>
<div id="uploadlist" style="display:none">客户端上传记录</div>
<iframe name="zxhiddeniframe" id="zxhiddeniframe" style="display:none"></iframe>
</body></html>
"""


def _main_page(user, wrong_frame):
    frame_name = '"wrong_" + name' if wrong_frame else "name"
    return MAIN_PAGE % {"frame_name": frame_name, "user": html.escape(user)}


# ---------------------------------------------------------------- login

def _logged_in(req):
    session = req.cookies.get(SESSION_COOKIE)
    with _sessions_lock:
        return session in _sessions


def _stall(req, state):
    """Reads the request and keeps the connection without answering."""
    deadline = time.time() + 120
    while state.switch("recruit_login") == "stall" and time.time() < deadline:
        time.sleep(0.05)
    req.handler.close_connection = True


def _serve_login(req, state):
    variant = state.switch("recruit_login")
    if variant == "stall":
        return _stall(req, state)
    if variant == "no_enterprise":
        return _send(req.handler, 200, _login_page(enterprise=False))
    if variant == "only_enterprise":
        return _send(req.handler, 200, _login_page(box=False))
    if variant == "error":
        return _send(req.handler, 500, _login_page())
    if variant == "gbk":
        return _send(req.handler, 200, _login_page().encode("gbk"), "text/html; charset=gbk")
    return _send(req.handler, 200, _login_page())


def _root(req, state):
    if state.switch("recruit_root") == "redirect":
        return _redirect(req, "/login", _login_page())
    return _serve_login(req, state)


def _form_fields(body):
    return {k: v[0] for k, v in urllib.parse.parse_qs(body.decode("utf-8", "replace")).items()}


def _login_submit(req, state):
    user = _form_fields(req.body).get("user", "")
    if not user:
        return _redirect(req, "/login")
    session = secrets.token_hex(16)
    with _sessions_lock:
        _sessions.add(session)
    _redirect(req, "/main?user=" + urllib.parse.quote(user),
              headers=[("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, session))])


def _main(req, state):
    if not _logged_in(req):
        return _redirect(req, "/login")
    wrong_frame = state.switch("recruit_frame") == "wrong"
    _send(req.handler, 200, _main_page(req.arg("user", "demo"), wrong_frame))


def _other_origin(req):
    """The stand-in's address under the other loopback name than this request's."""
    host = req.headers.get("Host") or "127.0.0.1:%d" % req.handler.server.server_port
    name, _, port = host.rpartition(":")
    return "http://%s:%s" % ("127.0.0.1" if name == "localhost" else "localhost", port)


def _partner(req, state):
    _redirect(req, _other_origin(req) + "/lookalike/main")


def _lookalike(req, state):
    _send(req.handler, 200, _main_page("demo", False))


def _logout(req, state):
    with _sessions_lock:
        _sessions.discard(req.cookies.get(SESSION_COOKIE))
    _redirect(req, "/login", headers=[("Set-Cookie", "%s=; Path=/; Max-Age=0" % SESSION_COOKIE)])


# ---------------------------------------------------------------- upload

def _multipart_field(req, name):
    """The value of one field of a multipart/form-data body, as text ("" when absent)."""
    return _multipart_bytes(req, name).decode("utf-8", "replace")


def _multipart_bytes(req, name):
    """The value of one field of a multipart/form-data body (b"" when absent)."""
    ctype = req.headers.get("Content-Type") or ""
    boundary = None
    for piece in ctype.split(";"):
        piece = piece.strip()
        if piece.startswith("boundary="):
            boundary = piece[len("boundary="):].strip('"')
    if not boundary:
        return b""
    wanted = ('name="%s"' % name).encode()
    for part in req.body.split(b"--" + boundary.encode()):
        head, sep, content = part.partition(b"\r\n\r\n")
        if not sep:
            continue
        disposition = [line for line in head.split(b"\r\n") if line.lower().startswith(b"content-disposition")]
        if disposition and wanted in disposition[0]:
            if content.endswith(b"\r\n"):
                content = content[:-2]
            return content
    return b""


def _upload(req, state):
    status = state.switch("recruit_upload_status", "1")
    message = state.switch("recruit_upload_message", "ok")
    key = _multipart_field(req, "key")
    shape = state.switch("recruit_answer")
    if shape == "file_size":
        message = str(len(_multipart_bytes(req, "files")))
    if shape == "two_pieces":
        answer = '"%s|%s"' % (status, message)
    elif shape == "no_leading_quote":
        answer = '%s|%s|%s"' % (status, message, key)
    else:
        if shape == "wrong_key":
            key = "wrong" + key
        answer = '"%s|%s|%s"' % (status, message, key)
    _send(req.handler, 200, answer, "text/plain; charset=utf-8")


def _show_client_upload_called(req, state):
    _send(req.handler, 200, "", "text/plain")


# ---------------------------------------------------------------- routes

def register(router):
    router.add("GET", "/", _root)
    router.add("GET", "/login", _serve_login)
    router.add("POST", "/login", _login_submit)
    router.add("GET", "/main", _main)
    router.add("GET", "/logout", _logout)
    router.add("GET", "/partner", _partner)
    router.add("GET", "/lookalike/main", _lookalike)
    router.add("POST", "/resume/uploadsave2", _upload)
    router.add(None, "/showclientupload-called", _show_client_upload_called)
