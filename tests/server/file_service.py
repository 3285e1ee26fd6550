"""HTTPS file service of the test and development servers, on the same TLS
port as the websocket: requests that are not a websocket upgrade are answered
here. Files live in a folder, one file per id, exactly as uploaded (the
client's ciphertext).

  HEAD /file/<id>   200 with "Range: bytes=0-N" (N: last byte held) and
                    "Tail" (the last 32 bytes held, Base64); 404 unknown id
  POST /file/<id>   body stored from the start of "Content-Range: bytes a-b/s"
                    (a <= bytes held: what follows a is replaced); 200
  GET  /file/<id>   the file; "Range: bytes=T-" gives 206 and the rest from T
  410 for every method once the file was removed.

Records on stdout:
  {"event": "file_request", "method": M, "path": P, "headers": {...}}
  {"event": "file_stored", "id": I, "size": N}       a POST body arrived whole
  {"event": "file_cut", "id": I, "method": M, "at": N}   a transfer was cut
  {"event": "file_held", "id": I, "method": M, "at": N}  a transfer waits
  {"event": "file_info", "id": I, "exists": bool, "path": P, "size": N}

Commands on stdin:
  {"cmd": "file_fault", "kind": K, ["id": I], ["method": M], ["after": N], ["count": 1]}
      the next `count` matching transfers (any id / method when not given):
        "cut"        the connection is dropped after N body bytes
        "hold"       the transfer stops after N body bytes until "release"
      with "at": P in place of "after", a cut or hold happens where the
      transfer reaches byte P of the file (at once when it starts there or
      beyond), so that resumed transfers meet it at the same place
        "full_body"  a ranged GET is answered 200 with the whole file
        "short"      a GET sends N bytes fewer, with a Content-Length to match
  {"cmd": "release"}                    held transfers go on
  {"cmd": "clear_file_faults"}
  {"cmd": "remove_file", "id": I}       later requests get 410
  {"cmd": "file_info", "id": I}
"""
import asyncio
import base64
import os
import re
import shutil
import tempfile

from websockets.datastructures import Headers

from loopback_server import RecordingProtocol, report

ID_PATTERN = re.compile(r"^/file/([a-z0-9]{1,64})$")
CHUNK = 64 * 1024
TAIL = 32


class FileRequestServed(ConnectionError):
    """Raised once a file request was answered: the connection ends there,
    without a websocket handshake (and without an error reply)."""


class FileServingProtocol(RecordingProtocol):
    async def read_http_request(self):
        head = await self.reader.readuntil(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = Headers()
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip()] = value.strip()
        if method == "GET" and headers.get("Upgrade", "").lower() == "websocket":
            self.path, self.request_headers = target, headers
            return target, headers
        await self.server_state.serve_file_request(self, method, target, headers)
        raise FileRequestServed()


class FileService:
    protocol_class = FileServingProtocol

    def init_files(self, folder=None):
        self.own_files_dir = folder is None
        self.files_dir = folder or tempfile.mkdtemp(prefix="varno-files-")
        os.makedirs(self.files_dir, exist_ok=True)
        self.removed_files = set()
        self.file_faults = []
        self.released = asyncio.Event()

    def close_files(self):
        if self.own_files_dir:
            shutil.rmtree(self.files_dir, ignore_errors=True)

    def file_path(self, file_id):
        return os.path.join(self.files_dir, file_id)

    def take_file_fault(self, file_id, method, kinds, start=0):
        for fault in self.file_faults:
            if fault["kind"] in kinds and fault.get("id", file_id) == file_id \
                    and fault.get("method", method) == method:
                fault["count"] = fault.get("count", 1) - 1
                if fault["count"] <= 0:
                    self.file_faults.remove(fault)
                if "at" in fault:
                    return dict(fault, after=max(0, int(fault["at"]) - start))
                return dict(fault, after=int(fault.get("after", 0)))
        return None

    # ---- requests ----

    async def serve_file_request(self, proto, method, target, headers):
        report(event="file_request", method=method, path=target,
               headers={k: v for k, v in headers.raw_items()})
        media = getattr(self, "serve_media_request", None)
        if media and await media(proto, method, target, headers):
            return
        match = ID_PATTERN.match(target)
        file_id = match.group(1) if match else ""
        handler = {"HEAD": self.do_head, "POST": self.do_post, "GET": self.do_get}.get(method)
        refusal = None
        if not match:
            refusal = (404, "Not Found")
        elif file_id in self.removed_files:
            refusal = (410, "Gone")
        elif handler is None:
            refusal = (405, "Method Not Allowed")
        if refusal:
            await self.discard_body(proto, headers)
            return self.respond(proto, *refusal)
        await handler(proto, file_id, headers)

    @staticmethod
    async def discard_body(proto, headers):
        left = int(headers.get("Content-Length", "0") or 0)
        while left > 0:
            left -= len(await proto.reader.read(min(left, CHUNK)))
        return True

    @staticmethod
    def respond(proto, status, reason, extra=(), length=0):
        lines = ["HTTP/1.1 %d %s" % (status, reason), "Content-Length: %d" % length, "Connection: close"]
        lines += ["%s: %s" % item for item in extra]
        proto.transport.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    async def do_head(self, proto, file_id, headers):
        path = self.file_path(file_id)
        if not os.path.exists(path):
            return self.respond(proto, 404, "Not Found")
        with open(path, "rb") as f:
            data = f.read()
        extra = []
        if data:
            extra = [("Range", "bytes=0-%d" % (len(data) - 1)),
                     ("Tail", base64.b64encode(data[-TAIL:]).decode("ascii"))]
        self.respond(proto, 200, "OK", extra=extra)

    async def pause_or_cut(self, proto, fault, file_id, method, at):
        if fault["kind"] == "cut":
            report(event="file_cut", id=file_id, method=method, at=at)
            proto.transport.abort()
            raise FileRequestServed()
        report(event="file_held", id=file_id, method=method, at=at)
        await self.released.wait()

    async def do_post(self, proto, file_id, headers):
        found = re.match(r"^bytes (\d+)-(\d+)/(\d+)$", headers.get("Content-Range", ""))
        length = int(headers.get("Content-Length", "-1") or -1)
        path = self.file_path(file_id)
        held = os.path.getsize(path) if os.path.exists(path) else 0
        if not found or length < 0:
            await self.discard_body(proto, headers)
            return self.respond(proto, 400, "Bad Request")
        start, total = int(found.group(1)), int(found.group(3))
        if start > held or start + length != total:
            await self.discard_body(proto, headers)
            return self.respond(proto, 416, "Range Not Satisfiable")
        fault = self.take_file_fault(file_id, "POST", ("cut", "hold"), start)
        with open(path, "r+b" if os.path.exists(path) else "wb") as f:
            f.truncate(start)
            f.seek(start)
            received = 0
            while received < length:
                if fault and received >= fault.get("after", 0):
                    f.flush()
                    await self.pause_or_cut(proto, fault, file_id, "POST", start + received)
                    fault = None
                step = length - received
                if fault:
                    step = min(step, max(1, fault.get("after", 0) - received))
                data = await proto.reader.read(min(step, CHUNK))
                if not data:
                    raise FileRequestServed()
                f.write(data)
                received += len(data)
        report(event="file_stored", id=file_id, size=total)
        self.respond(proto, 200, "OK")

    async def do_get(self, proto, file_id, headers):
        path = self.file_path(file_id)
        if not os.path.exists(path):
            return self.respond(proto, 404, "Not Found")
        size = os.path.getsize(path)
        ranged = re.match(r"^bytes=(\d+)-$", headers.get("Range", ""))
        start = int(ranged.group(1)) if ranged else 0
        if start > size:
            return self.respond(proto, 416, "Range Not Satisfiable",
                                      extra=[("Content-Range", "bytes */%d" % size)])
        if self.take_file_fault(file_id, "GET", ("full_body",)):
            start, ranged = 0, None
        short = self.take_file_fault(file_id, "GET", ("short",))
        end = size - (short.get("after", 16) if short else 0)
        fault = self.take_file_fault(file_id, "GET", ("cut", "hold"), start)
        if ranged and size > 0:
            self.respond(proto, 206, "Partial Content", length=end - start,
                               extra=[("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))])
        else:
            self.respond(proto, 200, "OK", length=end - start)
        with open(path, "rb") as f:
            f.seek(start)
            sent = start
            while sent < end:
                step = min(CHUNK, end - sent)
                if fault:
                    if sent - start >= fault.get("after", 0):
                        await proto._drain()
                        await self.pause_or_cut(proto, fault, file_id, "GET", sent)
                        fault = None
                    else:
                        step = min(step, fault.get("after", 0) - (sent - start))
                data = f.read(step)
                proto.transport.write(data)
                sent += len(data)
                await proto._drain()

    # ---- commands ----

    def run_file_command(self, command):
        name = command.get("cmd")
        if name == "file_fault":
            fault = {k: v for k, v in command.items() if k not in ("cmd", "seq")}
            if fault.get("kind") not in ("cut", "hold", "full_body", "short"):
                raise ValueError("unknown file fault %r" % fault.get("kind"))
            self.released.clear()
            self.file_faults.append(fault)
        elif name == "release":
            self.released.set()
        elif name == "clear_file_faults":
            self.file_faults.clear()
        elif name == "remove_file":
            self.removed_files.add(command["id"])
        elif name == "file_info":
            path = self.file_path(command["id"]) if ID_PATTERN.match("/file/" + command["id"]) else ""
            exists = bool(path) and os.path.exists(path)
            report(event="file_info", id=command["id"], exists=exists, path=path,
                   size=os.path.getsize(path) if exists else 0)
        else:
            return False
        return True
