"""Sticker service, sticker requests and the bug-report endpoint of the test
and development servers. A mix-in for VarnoServer (put it before
LoopbackServer among the bases); its HTTPS part answers on the file service's
port (FileService hands it every request first).

  GET  /sticker/<pack>             the pack's title picture (PNG)
  GET  /sticker/<pack>/<sticker>   one sticker picture (PNG); 404 when unknown
  POST /logs?login=L&platform=P&comment=C
                                   the body is kept in a file of its own
  HEAD|GET /image-links/<name>     pictures and pages behind links (image_links.py)

The pictures are drawn here on first use: plain PNG files of a few sizes, some
larger than the client's 256 px cap. Each pack is a dict:
  {"pack_id": N, "title": {"en": ..}, "sticker_ids": "1,2-4",
   "enabled": bool (default for accounts), "size": [w, h] of its pictures}

Requests (websocket):
  get_stickers {if_updated_since, if_configured_since}
      the configuration {"stickers": [...], "last_updated", "last_configured"},
      or {} when the client's two times are both current
  configure_stickers {enabled_pack_ids}
      answered with the push {"event": "stickers_configured",
      "enabled_pack_ids": [...], "time": T}

Records on stdout:
  {"event": "media_request", "method": M, "path": P}
  {"event": "log_upload", "path": P, "query": {k: v}, "headers": {...},
   "file": F, "size": N}                    a bug report or crash file arrived

Commands on stdin:
  {"cmd": "sticker_packs", "packs": [...], ["last_updated": T]}
  {"cmd": "sticker_push", ["login": L]}  the configuration as a "got_stickers"
                                          push to the account's connections
"""
import json
import os
import re
import shutil
import struct
import tempfile
import time
import urllib.parse
import zlib

from image_links import PREFIX as IMAGE_LINKS, serve_image_link
from loopback_server import report

STICKER_PATH = re.compile(r"^/sticker/(\d{1,10})(?:/(\d{1,10}))?$")
DEFAULT_PACKS = [
    {"pack_id": 1, "title": {"en": "Shapes", "ru": "Фигуры"}, "sticker_ids": "1,3-5",
     "enabled": True, "size": [600, 400]},
    {"pack_id": 2, "title": {"en": "Small"}, "sticker_ids": "1,2", "enabled": False, "size": [90, 120]},
]


def png(width, height, seed):
    """A width x height RGB PNG: a colour gradient that differs per seed."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes((((x * 255 // max(1, width - 1)) ^ seed) & 255,
                           (y * 255 // max(1, height - 1)) & 255, (seed * 37) & 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6))
            + chunk(b"IEND", b""))


def sticker_ids(text):
    """The ids a "sticker_ids" text names (at most 1000, as the client keeps)."""
    ids = []
    for item in text.split(","):
        parts = item.split("-")
        if len(parts) == 1 and parts[0].isdigit():
            ids.append(int(parts[0]))
        elif len(parts) == 2 and parts[0].isdigit() and parts[1].isdigit():
            ids.extend(range(int(parts[0]), min(int(parts[1]), int(parts[0]) + 999) + 1))
    return ids


class MediaService:
    def init_media(self):
        self.logs_dir = tempfile.mkdtemp(prefix="varno-logs-")
        self.sticker_last_updated = 1000
        self.set_packs([])   # the development server starts with DEFAULT_PACKS

    def close_files(self):
        shutil.rmtree(self.logs_dir, ignore_errors=True)
        super().close_files()

    def set_packs(self, packs):
        self.sticker_packs = [dict(p) for p in packs]
        self.sticker_pictures = {}

    def sticker_picture(self, pack_id, sticker_id):
        """The PNG of a title (sticker_id None) or sticker, drawn on first use."""
        key = (pack_id, sticker_id)
        if key not in self.sticker_pictures:
            pack = next((p for p in self.sticker_packs if p["pack_id"] == pack_id), None)
            if pack is None or (sticker_id is not None and sticker_id not in sticker_ids(pack["sticker_ids"])):
                return None
            w, h = pack.get("size", [300, 300])
            self.sticker_pictures[key] = png(w, h, pack_id * 16 + (sticker_id or 0))
        return self.sticker_pictures[key]

    # ---- HTTPS ----

    async def serve_media_request(self, proto, method, target, headers):
        url = urllib.parse.urlsplit(target)
        if url.path.startswith(IMAGE_LINKS):
            await self.discard_body(proto, headers)
            return await serve_image_link(self, proto, method, url.path, png)
        if url.path != "/logs" and not STICKER_PATH.match(url.path):
            return False
        report(event="media_request", method=method, path=target)
        if url.path == "/logs":
            await self.receive_log(proto, method, url, headers)
            return True
        body = await self.discard_body(proto, headers)
        match = STICKER_PATH.match(url.path)
        sticker = int(match.group(2)) if match.group(2) else None
        picture = self.sticker_picture(int(match.group(1)), sticker) if method == "GET" and body else None
        if picture is None:
            self.respond(proto, 404, "Not Found")
            return True
        self.respond(proto, 200, "OK", extra=[("Content-Type", "image/png")], length=len(picture))
        proto.transport.write(picture)
        return True

    async def receive_log(self, proto, method, url, headers):
        length = int(headers.get("Content-Length", "-1") or -1)
        if method != "POST" or length < 0:
            await self.discard_body(proto, headers)
            return self.respond(proto, 400, "Bad Request")
        data = b""
        while len(data) < length:
            chunk = await proto.reader.read(length - len(data))
            if not chunk:
                return
            data += chunk
        fd, path = tempfile.mkstemp(prefix="upload-", suffix=".gz", dir=self.logs_dir)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        report(event="log_upload", path=url.path,
               query=dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
               raw_query=url.query, headers={k: v for k, v in headers.raw_items()}, file=path, size=len(data))
        self.respond(proto, 200, "OK")

    # ---- websocket requests ----

    def sticker_config(self, account):
        enabled = account.get("enabled_sticker_packs")
        packs = []
        for p in self.sticker_packs:
            on = p.get("enabled", False) if enabled is None else p["pack_id"] in enabled
            packs.append({"pack_id": p["pack_id"], "title": p["title"], "sticker_ids": p["sticker_ids"],
                          "enabled": on, "is_new": False})
        return {"stickers": packs, "last_updated": self.sticker_last_updated,
                "last_configured": account.get("stickers_configured_at", 0)}

    def do_get_stickers(self, conn, request):
        account, _ = self.signed_in(conn)
        config = self.sticker_config(account)
        if request.get("if_updated_since", 0) >= config["last_updated"] \
                and request.get("if_configured_since", 0) >= config["last_configured"]:
            return {}
        return config

    def do_configure_stickers(self, conn, request):
        account, _ = self.signed_in(conn)
        ids = request.get("enabled_pack_ids")
        if not isinstance(ids, list) or not all(isinstance(i, int) and i >= 0 for i in ids):
            raise self.Refused("malformed_request.enabled_pack_ids.invalid")
        account["enabled_sticker_packs"] = ids
        account["stickers_configured_at"] = int(time.time())
        self.save()
        return {"event": "stickers_configured", "enabled_pack_ids": ids,
                "time": account["stickers_configured_at"]}

    # ---- commands ----

    async def run_command(self, command):
        name = command.get("cmd")
        if name == "sticker_packs":
            self.set_packs(command["packs"])
            self.sticker_last_updated = int(command.get("last_updated", self.sticker_last_updated + 1))
        elif name == "sticker_push":
            for conn, s in list(self.sessions.items()):
                account = self.accounts().get(s.get("login", ""))
                if account and command.get("login", account["login"]) == account["login"]:
                    push = dict(self.sticker_config(account), event="got_stickers")
                    ws = self.connections.get(conn)
                    if ws:
                        await ws.send(json.dumps(push, indent=4))
        else:
            await super().run_command(command)
