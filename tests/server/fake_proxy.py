#!/usr/bin/python3
"""Small proxies for the client's tests, on 127.0.0.1.

  fake_proxy.py socks5 [--user U --password P] [--bound ipv4|ipv6|domain]
                       [--reply HEX]
      A SOCKS5 proxy (RFC 1928, user/password per RFC 1929 when --user is
      given) that tunnels CONNECT requests. --bound picks the address type of
      the bound address in its success reply; --reply replaces the CONNECT
      reply with raw bytes and tunnels nothing (a broken proxy).
  fake_proxy.py http-endless
      Answers any request with a reply head that never ends.
  fake_proxy.py silent
      Accepts connections and never answers.

Reports on stdout, one JSON object per line:
  {"event": "listening", "port": N}
  {"event": "greeting" | "auth" | "connect" | "request", "conn": id, "hex": "..."}
  {"event": "tunnel", "conn": id, "host": "...", "port": N}
  {"event": "refused", "conn": id, "reason": "..."}
  {"event": "closed", "conn": id, "sent": bytes written to the client}
"""
import argparse
import asyncio
import ipaddress
import json
import sys


def report(**record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class Proxy:
    def __init__(self, args):
        self.args = args
        self.next_id = 1

    async def handle(self, reader, writer):
        conn = self.next_id
        self.next_id += 1
        sent = [0]

        def send(data):
            writer.write(data)
            sent[0] += len(data)

        try:
            if self.args.mode == "socks5":
                await self.socks5(conn, reader, writer, send)
            elif self.args.mode == "http-endless":
                await self.http_endless(conn, reader, writer, send)
            else:
                await reader.read()
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()
            report(event="closed", conn=conn, sent=sent[0])

    async def http_endless(self, conn, reader, writer, send):
        head = await reader.readuntil(b"\r\n\r\n")
        report(event="request", conn=conn, hex=head.hex())
        send(b"HTTP/1.1 200 Connection established\r\nX-Filler: ")
        while True:
            send(b"a" * 4096)
            await writer.drain()
            await asyncio.sleep(0.001)

    async def socks5(self, conn, reader, writer, send):
        version, count = await reader.readexactly(2)
        methods = await reader.readexactly(count)
        report(event="greeting", conn=conn, hex=(bytes([version, count]) + methods).hex())
        wanted = 0x02 if self.args.user is not None else 0x00
        if version != 5 or wanted not in methods:
            send(b"\x05\xff")
            report(event="refused", conn=conn, reason="no acceptable method")
            return
        send(bytes([5, wanted]))
        if wanted == 0x02:
            auth_version, user_length = await reader.readexactly(2)
            user = await reader.readexactly(user_length)
            (password_length,) = await reader.readexactly(1)
            password = await reader.readexactly(password_length)
            raw = bytes([auth_version, user_length]) + user + bytes([password_length]) + password
            report(event="auth", conn=conn, hex=raw.hex())
            if (auth_version != 1 or user != self.args.user.encode()
                    or password != self.args.password.encode()):
                send(b"\x01\x01")
                report(event="refused", conn=conn, reason="bad credentials")
                return
            send(b"\x01\x00")

        header = await reader.readexactly(4)
        if header[3] == 3:
            (length,) = await reader.readexactly(1)
            address = await reader.readexactly(length)
            raw_address = bytes([length]) + address
            host = address.decode()
        elif header[3] == 1:
            raw_address = await reader.readexactly(4)
            host = str(ipaddress.IPv4Address(raw_address))
        else:
            raw_address = await reader.readexactly(16)
            host = str(ipaddress.IPv6Address(raw_address))
        port_bytes = await reader.readexactly(2)
        report(event="connect", conn=conn, hex=(header + raw_address + port_bytes).hex())
        if self.args.reply is not None:
            send(bytes.fromhex(self.args.reply))
            await writer.drain()
            await reader.read()
            return

        port = int.from_bytes(port_bytes, "big")
        try:
            up_reader, up_writer = await asyncio.open_connection(host, port)
        except OSError:
            send(b"\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00")
            report(event="refused", conn=conn, reason="target unreachable")
            return
        bound = self.args.bound
        if bound == "ipv6":
            address = b"\x04" + ipaddress.IPv6Address("::1").packed
        elif bound == "domain":
            name = b"bound.proxy.test"
            address = b"\x03" + bytes([len(name)]) + name
        else:
            address = b"\x01" + bytes([10, 0, 0, 1])
        send(b"\x05\x00\x00" + address + (1080).to_bytes(2, "big"))
        report(event="tunnel", conn=conn, host=host, port=port)
        await asyncio.gather(self.pipe(reader, up_writer), self.pipe(up_reader, writer, send))

    @staticmethod
    async def pipe(reader, writer, send=None):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                (send or writer.write)(data)
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["socks5", "http-endless", "silent"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--bound", choices=["ipv4", "ipv6", "domain"], default="ipv4")
    parser.add_argument("--reply")
    args = parser.parse_args()

    proxy = Proxy(args)
    server = await asyncio.start_server(proxy.handle, "127.0.0.1", args.port)
    report(event="listening", port=server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
