#!/usr/bin/python3
"""Loopback websocket server for the client's tests (TLS, 127.0.0.1 only).

  loopback_server.py --cert FILE --key FILE [--port N]

Reports on stdout, one JSON object per line:
  {"event": "listening", "port": N}
  {"event": "sni", "name": "..." | null}  server name of a TLS handshake
  {"event": "connected", "conn": id, "path": "/", "headers": {...},
   "extensions": "<offered Sec-WebSocket-Extensions>", "accepted": "<answered>"}
  {"event": "frame", "conn": id, "type": "text"|"binary", "data": "...",
   "compressed": bool}                   whether the message came deflated
  {"event": "ping", "conn": id, "answered": bool}
  {"event": "disconnected", "conn": id, "code": N}
  {"event": "ack", "seq": N}             after a command with "seq" ran
  {"event": "error", "message": "..."}   a command could not be carried out

Takes commands on stdin, one JSON object per line:
  {"cmd": "push", "text": "...", ["fragments": N], ["conn": id]}
      send a text message to one or every connection; with "fragments" the
      message goes out as N continuation frames
  {"cmd": "push", "size": N, ["random": bool], ["count": C], ...}
      instead of "text": C (default 1) messages of N characters each, each
      starting with its index; "random" makes them compress poorly
  {"cmd": "push_json", ["fields": {...}], ["items": [[id, bytes], ...]], ["array": name],
   ["then": "..."], ["conn": id]}
      one JSON object of the top-level "fields", with an array "array"
      (default "events") of {"id": id, "text": bytes letters} objects, then
      the text "then" as a message of its own
  {"cmd": "push_raw", "size": N, ["compress": bool]}
      one random text message of N characters written as a single frame
      straight to the socket (compressed at level 1 with a fresh context when
      asked: only as the first message of a connection), for messages too
      large to go through the library quickly
  {"cmd": "push_stalled", "stall_after": N, ["fields": {...}], ["items": [[id, bytes], ...]], ["array": name]}
      the JSON object of push_json in one uncompressed frame written straight
      to the socket, which stalls for good after its first N bytes (the
      connection's pings are not answered inside it)
  {"cmd": "sync"}                        nothing: its ack follows every record written before it
  {"cmd": "echo", "on": bool}            send every received message back
  {"cmd": "answer_pings", "on": bool}    stop or resume answering pings
  {"cmd": "digest", "ms": N}             after each message of 64 KB or more,
      read nothing more for N ms (0: off), as a server busy with it: a ping
      behind the message is answered that much later
  {"cmd": "drop", ["conn": id]}          cut the TCP connection, no close frame
  {"cmd": "close", ["code": 1000]}       close handshake from the server side
  {"cmd": "quit"}
  {"cmd": "script", "action": "...", "reply": {...} | null, ["times": N]}
      protocol mode: answer the next N (default: every) JSON request whose
      "action" matches with the given object plus the request's "request_id";
      a null reply means the request is recorded and left unanswered. An
      error answer is a reply such as {"event": "error", "type": "..."}.
  {"cmd": "unscript", ["action": "..."]}  forget one or every scripted answer
Every command may carry "seq"; the matching ack follows once it is done.

Message handling lives in LoopbackServer.on_message; a protocol mode grows
there without touching the transport parts.
"""
import argparse
import asyncio
import base64
import collections
import contextlib
import json
import os
import re
import ssl
import struct
import sys
import zlib

import websockets
from websockets.extensions.permessage_deflate import ServerPerMessageDeflateFactory
from websockets.frames import OP_BINARY, OP_TEXT
from websockets.legacy.server import WebSocketServerProtocol


# With MASK_SECRETS on (varno_server.py --mask-secrets) every record carries
# secret values masked: the bytes of a hex value (the UTF-8 bytes of other
# text) XOR 0xA5, as hex. A test that scans its own memory for the secrets
# then finds no copy made by its records of the traffic.
MASK_SECRETS = False
# Off (varno_server.py --no-deflate): permessage-deflate is declined.
DEFLATE = True
# Keep-alive pings of the server (seconds; None: none) and how long it waits
# for their pongs before it drops the connection.
PING_INTERVAL = None
PING_TIMEOUT = 20
# The largest message the server takes (bytes, after decompression); a larger
# one ends the connection with close code 1009 (varno_server.py --max-message).
MAX_MESSAGE = 1024 * 1024
# A message from which the server takes its time ("digest").
DIGEST_FROM = 64 * 1024
SECRET_KEYS = ("passkey", "old_passkey", "new_passkey", "session_key", "home_key", "pin", "destruction_pin")
SECRET_TEXT = re.compile(r'"(%s)"(\s*:\s*)"([^"\\]*)"' % "|".join(SECRET_KEYS))
SECRET_MEMBER = re.compile(rb'"(%s)"\s*:' % "|".join(SECRET_KEYS).encode())


def mask_secret(text):
    try:
        raw = bytes.fromhex(text)
    except ValueError:
        raw = text.encode("utf-8")
    return bytes(b ^ 0xA5 for b in raw).hex()


def masked(value, key=None):
    if isinstance(value, dict):
        return {k: masked(v, k) for k, v in value.items()}
    if isinstance(value, list):
        return [masked(v) for v in value]
    if isinstance(value, str) and key in SECRET_KEYS:
        return mask_secret(value)
    if isinstance(value, str) and '"' in value:
        return SECRET_TEXT.sub(lambda m: '"%s"%s"%s"' % (m.group(1), m.group(2), mask_secret(m.group(3))), value)
    return value


# A record longer than this has its long strings shortened, so that a flood
# of large messages does not flood the test's pipe as well.
WHOLE_RECORD_BYTES = 1024 * 1024
LONG_STRING = 4096


def shortened(value):
    """The value with every string past LONG_STRING characters replaced by
    its first 64 and its length: "<head>...(<n> chars)"."""
    if isinstance(value, dict):
        return {k: shortened(v) for k, v in value.items()}
    if isinstance(value, list):
        return [shortened(v) for v in value]
    if isinstance(value, str) and len(value) > LONG_STRING:
        return "%s...(%d chars)" % (value[:64], len(value))
    return value


_held_records = None


def report(**record):
    if MASK_SECRETS:
        record = masked(record)
    line = json.dumps(record)
    if len(line) > WHOLE_RECORD_BYTES:
        line = json.dumps(shortened(record))
    if _held_records is not None:
        _held_records.append(line + "\n")
        return
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


@contextlib.contextmanager
def records_held():
    """The records reported inside go out in one write when it ends (stdout
    may be unbuffered: one write per record costs a system call each). For
    code that does not wait and writes to no connection inside, so that
    every record still leaves before anything a client can see after it."""
    global _held_records
    if _held_records is not None:
        yield
        return
    _held_records = []
    try:
        yield
    finally:
        lines = "".join(_held_records)
        _held_records = None
        if lines:
            sys.stdout.write(lines)
            sys.stdout.flush()


class RecordingDeflateFactory(ServerPerMessageDeflateFactory):
    """permessage-deflate that notes, message by message, whether the client
    compressed it (the RSV1 bit of its first frame)."""

    def process_request_params(self, params, accepted_extensions):
        response, extension = super().process_request_params(params, accepted_extensions)
        extension.compressed = collections.deque()
        decode = extension.decode

        def recording_decode(frame, *, max_size=None):
            if frame.opcode in (OP_TEXT, OP_BINARY):
                extension.compressed.append(frame.rsv1)
            return decode(frame, max_size=max_size)

        extension.decode = recording_decode
        return response, extension


def was_compressed(ws):
    for extension in ws.extensions:
        if hasattr(extension, "compressed") and extension.compressed:
            return extension.compressed.popleft()
    return False


class RecordingProtocol(WebSocketServerProtocol):
    """Records pings and can be told to leave them unanswered."""

    server_state = None

    def write_frame_sync(self, fin, opcode, data):
        # A whole message that carries a secret leaves uncompressed, so that
        # neither side's compression window keeps it (the choice is the
        # sender's, message by message).
        if fin and opcode == OP_TEXT and SECRET_MEMBER.search(data):
            saved = self.extensions
            self.extensions = []
            try:
                super().write_frame_sync(fin, opcode, data)
            finally:
                self.extensions = saved
            return
        super().write_frame_sync(fin, opcode, data)

    async def read_message(self):
        message = await super().read_message()
        digest = getattr(self.server_state, "digest_ms", 0)
        if digest and message is not None and len(message) >= DIGEST_FROM:
            self.digest_until = asyncio.get_running_loop().time() + digest / 1000
        return message

    async def pong(self, data=b""):
        # Called by the receive loop to answer every ping from the client.
        # Inside a frame written straight to the socket no pong can go out.
        # A server still busy with a large message reads the ping only then.
        busy = getattr(self, "digest_until", 0) - asyncio.get_running_loop().time()
        if busy > 0:
            await asyncio.sleep(busy)
        answered = self.server_state.answer_pings and not getattr(self, "inside_frame", False)
        report(event="ping", conn=getattr(self, "conn_id", 0), answered=answered)
        if answered:
            await super().pong(data)


class StalledTransport:
    """A connection's transport once a message on it stalled: nothing more
    is written, so that the message stays stalled; the rest is the transport's."""

    def __init__(self, transport):
        self._transport = transport

    def write(self, data):
        pass

    def writelines(self, data):
        pass

    def __getattr__(self, name):
        return getattr(self._transport, name)


def stall(ws, text, after):
    """Writes the text message `text` as one uncompressed frame straight to the
    socket of `ws`, which stalls for good after its first `after` bytes: the
    connection writes nothing more (no pong, no reply, no push)."""
    payload = text.encode()
    # The length in its shortest form, as the protocol asks.
    head = bytes([0x81, 126]) + struct.pack("!H", len(payload)) if len(payload) < 65536 \
        else bytes([0x81, 127]) + struct.pack("!Q", len(payload))
    ws.inside_frame = True
    ws.transport.write(head + payload[:after])
    ws.transport = StalledTransport(ws.transport)


class LoopbackServer:
    def __init__(self):
        self.connections = {}
        self.next_id = 1
        self.echo = False
        self.scripts = {}
        self.answer_pings = True
        self.digest_ms = 0
        self.stopped = asyncio.Event()

    # ---- connections ----

    async def handler(self, ws, path):
        conn = self.next_id
        self.next_id += 1
        ws.conn_id = conn
        self.connections[conn] = ws
        report(event="connected", conn=conn, path=path,
               headers={k: v for k, v in ws.request_headers.raw_items()},
               extensions=ws.request_headers.get("Sec-WebSocket-Extensions", ""),
               accepted=ws.response_headers.get("Sec-WebSocket-Extensions", ""))
        try:
            async for message in ws:
                await self.on_message(conn, ws, message)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.connections.pop(conn, None)
            report(event="disconnected", conn=conn, code=ws.close_code)

    async def on_message(self, conn, ws, message):
        compressed = was_compressed(ws)
        if isinstance(message, bytes):
            report(event="frame", conn=conn, type="binary", data=message.hex(), compressed=compressed)
        else:
            report(event="frame", conn=conn, type="text", data=message, compressed=compressed)
        if self.echo:
            await ws.send(message)
        elif isinstance(message, str):
            await self.answer_request(ws, message)

    async def answer_request(self, ws, message):
        """Protocol mode: answer a JSON request by the scripted table."""
        try:
            request = json.loads(message)
        except ValueError:
            return
        if not isinstance(request, dict):
            return
        action = request.get("action")
        script = self.scripts.get(action)
        if script is None:
            return
        if script["times"] is not None:
            script["times"] -= 1
            if script["times"] <= 0:
                del self.scripts[action]
        if script["reply"] is None:
            return
        reply = dict(script["reply"])
        if "request_id" in request:
            reply["request_id"] = request["request_id"]
        await ws.send(json.dumps(reply, indent=4))

    @staticmethod
    def texts(command):
        if "text" in command:
            return [command["text"]]
        size = int(command["size"])
        texts = []
        for index in range(int(command.get("count", 1))):
            head = "%d:" % index
            if command.get("random"):
                body = base64.b64encode(os.urandom(size * 3 // 4 + 3)).decode()
            else:
                body = "x" * size
            texts.append((head + body)[:size])
        return texts

    @staticmethod
    def json_body(command):
        """The object of push_json: "fields", and an array of {"id", "text"} items."""
        body = dict(command.get("fields", {}))
        if "items" in command:
            body[command.get("array", "events")] = [{"id": item_id, "text": "x" * int(size)}
                                                   for item_id, size in command["items"]]
        return body

    @staticmethod
    def raw_frame(size, compress):
        payload = base64.b64encode(os.urandom(size * 3 // 4 + 3))[:size]
        first = 0x81
        if compress:
            deflater = zlib.compressobj(1, zlib.DEFLATED, -15)
            payload = deflater.compress(payload) + deflater.flush(zlib.Z_SYNC_FLUSH)
            payload = payload[:-4]   # the empty block's 00 00 ff ff
            first |= 0x40
        return bytes([first, 127]) + struct.pack("!Q", len(payload)) + payload

    def targets(self, command):
        if "conn" in command:
            ws = self.connections.get(command["conn"])
            return [ws] if ws else []
        return list(self.connections.values())

    # ---- commands ----

    async def run_command(self, command):
        name = command.get("cmd")
        if name == "push":
            pieces = max(1, int(command.get("fragments", 1)))
            for text in self.texts(command):
                for ws in self.targets(command):
                    if pieces == 1:
                        await ws.send(text)
                    else:
                        step = max(1, -(-len(text) // pieces))
                        await ws.send([text[i:i + step] for i in range(0, len(text), step)])
        elif name == "push_json":
            # One JSON object: "fields" at its top, and with "items" ([[id, text bytes], ...])
            # an array "array" (default "events") of {"id", "text"} objects; then "then", if given.
            body = self.json_body(command)
            texts = [json.dumps(body)] + ([command["then"]] if "then" in command else [])
            for text in texts:
                for ws in self.targets(command):
                    await ws.send(text)
        elif name == "push_stalled":
            text = json.dumps(self.json_body(command))
            for ws in self.targets(command):
                stall(ws, text, int(command["stall_after"]))
        elif name == "push_raw":
            frame = self.raw_frame(int(command["size"]), bool(command.get("compress")))
            for ws in self.targets(command):
                ws.transport.write(frame)
        elif name == "sync":
            pass
        elif name == "echo":
            self.echo = bool(command.get("on", True))
        elif name == "answer_pings":
            self.answer_pings = bool(command.get("on", True))
        elif name == "digest":
            self.digest_ms = max(0, int(command.get("ms", 0)))
        elif name == "drop":
            for ws in self.targets(command):
                ws.transport.abort()
        elif name == "close":
            for ws in self.targets(command):
                await ws.close(code=int(command.get("code", 1000)))
        elif name == "script":
            times = command.get("times")
            self.scripts[command["action"]] = {
                "reply": command.get("reply"),
                "times": int(times) if times is not None else None,
            }
        elif name == "unscript":
            if "action" in command:
                self.scripts.pop(command["action"], None)
            else:
                self.scripts.clear()
        elif name == "quit":
            self.stopped.set()
        else:
            raise ValueError("unknown command %r" % name)

    async def read_commands(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while not self.stopped.is_set():
            line = await reader.readline()
            if not line:
                break
            command = {}
            try:
                command = json.loads(line)
                await self.run_command(command)
            except Exception as e:  # a bad command must not stop the server
                report(event="error", message=str(e))
            if isinstance(command, dict) and "seq" in command:
                report(event="ack", seq=command["seq"])
        self.stopped.set()


async def serve(server, cert, key, port, run):
    """Serves `server` over TLS on 127.0.0.1:port (0: any free port), reports
    the port it listens on, and keeps serving until run() returns."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.sni_callback = lambda sock, name, ctx: report(event="sni", name=name)
    protocol = getattr(server, "protocol_class", RecordingProtocol)
    protocol.server_state = server
    # Accept whatever window sizes the client offers.
    deflate = RecordingDeflateFactory()
    async with websockets.serve(server.handler, "127.0.0.1", port, ssl=context,
                                create_protocol=protocol, extensions=[deflate] if DEFLATE else [],
                                compression=None, ping_interval=PING_INTERVAL,
                                ping_timeout=PING_TIMEOUT, max_size=MAX_MESSAGE) as ws_server:
        report(event="listening", port=ws_server.sockets[0].getsockname()[1])
        await run()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    server = LoopbackServer()
    await serve(server, args.cert, args.key, args.port, server.read_commands)


if __name__ == "__main__":
    asyncio.run(main())
