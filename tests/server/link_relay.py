#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 standing for the network between a client and a
server, which a test can make go silent and come back.

  link_relay.py --target-port N [--target-host 127.0.0.1]

Commands on stdin, one JSON object per line (acknowledged with
{"event": "ack", "seq": N} when they carry a "seq"):
  {"cmd": "cut"}      the link goes silent: every byte either side sends from
                      now on is swallowed, nothing is closed or reset, and new
                      connections are accepted but get nothing through
  {"cmd": "restore"}  bytes are forwarded again (those swallowed stay lost)
  {"cmd": "rate", "bytes_per_second": N}
                      a slow link: each way forwards at most N bytes a second
                      (0: as fast as it can); bytes not forwarded yet stay,
                      but for a few KB, unacknowledged in the sender's socket,
                      as on a slow link without a relay

Reports on stdout, one JSON object per line:
  {"event": "listening", "port": N}
  {"event": "accepted", "conn": id}
  {"event": "swallowed", "conn": id, "bytes": N}   once per chunk while cut
  {"event": "closed", "conn": id}
"""
import argparse
import asyncio
import json
import socket
import sys

# Bytes a reader of the relay keeps before it stops taking more from its
# socket, and the receive buffer of a socket read at a rate: a slow link
# keeps what it has not carried yet on the sender's side. The client's
# segments are those of a real network, so that the window a small buffer
# offers opens as the relay reads (on loopback they would be 64 KB, larger
# than such a window, which would open only at the sender's probes).
READ_LIMIT = 8192
SLOW_RECEIVE_BUFFER = 16384
SEGMENT_BYTES = 1448


def report(**record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class Relay:
    def __init__(self, args):
        self.args = args
        self.next_id = 1
        self.cut = False
        self.rate = 0
        self.clients = set()
        self.stopped = asyncio.Event()

    def narrow(self):
        """Sockets of clients read at a rate keep little in their receive buffers."""
        if self.rate:
            for sock in self.clients:
                try:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SLOW_RECEIVE_BUFFER)
                except OSError:
                    pass   # closing

    async def pipe(self, conn, reader, writer):
        try:
            while True:
                data = await reader.read(READ_LIMIT if self.rate else 65536)
                if not data:
                    break
                if self.cut:
                    report(event="swallowed", conn=conn, bytes=len(data))
                    continue
                writer.write(data)
                await writer.drain()
                if self.rate:
                    await asyncio.sleep(len(data) / self.rate)
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

    async def handle(self, client_reader, client_writer):
        conn = self.next_id
        self.next_id += 1
        report(event="accepted", conn=conn)
        try:
            server_reader, server_writer = await asyncio.open_connection(self.args.target_host,
                                                                         self.args.target_port,
                                                                         limit=READ_LIMIT)
        except OSError:
            client_writer.close()
            report(event="closed", conn=conn)
            return
        client = client_writer.get_extra_info("socket")
        self.clients.add(client)
        self.narrow()
        await asyncio.gather(self.pipe(conn, client_reader, server_writer),
                             self.pipe(conn, server_reader, client_writer))
        self.clients.discard(client)
        report(event="closed", conn=conn)

    async def read_commands(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                break
            try:
                command = json.loads(line)
            except ValueError:
                report(event="error", message="not JSON")
                continue
            if command.get("cmd") == "cut":
                self.cut = True
            elif command.get("cmd") == "restore":
                self.cut = False
            elif command.get("cmd") == "rate":
                self.rate = max(0, int(command.get("bytes_per_second", 0)))
                self.narrow()
            else:
                report(event="error", message="unknown command %r" % command.get("cmd"))
            if "seq" in command:
                report(event="ack", seq=command["seq"])


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--target-host", default="127.0.0.1")
    args = parser.parse_args()
    relay = Relay(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, SEGMENT_BYTES)
    listener.bind(("127.0.0.1", 0))
    server = await asyncio.start_server(relay.handle, sock=listener, limit=READ_LIMIT)
    report(event="listening", port=server.sockets[0].getsockname()[1])
    async with server:
        await relay.read_commands()


if __name__ == "__main__":
    asyncio.run(main())
