"""Sending a reply, shared by the stand-in's core and its roles."""


def send(handler, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
    """Sends a whole response with its length."""
    if isinstance(body, str):
        body = body.encode("utf-8")
    handler.send_response(status)
    if content_type:
        handler.send_header("Content-Type", content_type)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    if handler.command != "HEAD":
        handler.wfile.write(body)
