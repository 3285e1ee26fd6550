"""Pictures and pages behind links in messages, for the client's image-link
checker. Served over HTTPS on the file service's port by MediaService:

  HEAD|GET /image-links/<name>

  picture.png   image/png, a 40 x 30 picture
  page.html     text/html
  imagery       a content type that merely contains "image"
  moved         302 to picture.png with a text/html body (never followed)
  huge.png      image/png announced as 2 GiB; a little is sent, then the
                connection stays open until the client gives up
  endless.png   image/png without a length, 40 MiB streamed until the client
                closes
"""
import asyncio

from loopback_server import report

PREFIX = "/image-links/"


async def serve_image_link(service, proto, method, path, png):
    name = path[len(PREFIX):]
    report(event="image_link_request", method=method, name=name)
    head = method == "HEAD"
    pages = {
        "picture.png": ("image/png", png(40, 30, 7)),
        "page.html": ("text/html; charset=utf-8", b"<html><body>not a picture</body></html>"),
        "imagery": ("application/imagery", b"bytes"),
    }
    if name in pages:
        kind, body = pages[name]
        service.respond(proto, 200, "OK", extra=[("Content-Type", kind)], length=len(body))
        if not head:
            proto.transport.write(body)
    elif name == "moved":
        body = b"<html>moved</html>"
        service.respond(proto, 302, "Found", length=len(body),
                        extra=[("Location", PREFIX + "picture.png"), ("Content-Type", "text/html")])
        if not head:
            proto.transport.write(body)
    elif name == "huge.png":
        service.respond(proto, 200, "OK", extra=[("Content-Type", "image/png")], length=2 * 1024 ** 3)
        if not head:
            proto.transport.write(png(40, 30, 9))
            await proto.reader.read()   # until the client closes
    elif name == "endless.png":
        proto.transport.write(b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n")
        if not head:
            chunk = bytes(256 * 1024)
            for _ in range(160):
                if proto.transport.is_closing():
                    break
                proto.transport.write(chunk)
                await asyncio.sleep(0)
    else:
        service.respond(proto, 404, "Not Found")
    return True
