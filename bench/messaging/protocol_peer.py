#!/usr/bin/python3
"""A client that speaks only the protocol, the anchor of the messaging bench.

  protocol_peer.py --port P --ca FILE --login L [--password W] [--appdir D]

It does what a client must do for a text message and nothing else: it signs
up, publishes an Ed25519 signing key and an RSA-4096 device key, encrypts each
text under a chat key (AES-256-CBC) wrapped for every recipient device, signs
it, and on the receiving side unwraps, decrypts and verifies each message and
reports it delivered. It keeps no database, no model and no windows.

Commands on stdin, one per line, as the program's peer takes them:
  add <user id>            add a contact
  send <chat id> <text>    send a text
  quit
Records on stdout, one JSON object per line, named as the program's peer names
them: "ready" (user_id), "chat" (chat_id), "received" (chat_id, server_id,
text, verified), "status" (local_id or server_id, "sent" or "delivered").
--appdir and --password are taken for the same command line and not used.
"""
import argparse
import asyncio
import base64
import json
import os
import secrets
import ssl
import sys
import time

import nacl.exceptions
import nacl.signing
import websockets
from cryptography.hazmat.primitives import padding as sym_padding
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PROTOCOL = 10


def emit(**record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def b64(data):
    return base64.b64encode(data).decode("ascii")


def encrypt(key, plain):
    iv = secrets.token_bytes(16)
    padder = sym_padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return iv + encryptor.update(padded) + encryptor.finalize()


def decrypt(key, data):
    decryptor = Cipher(algorithms.AES(key), modes.CBC(data[:16])).decryptor()
    padded = decryptor.update(data[16:]) + decryptor.finalize()
    unpadder = sym_padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


class Peer:
    def __init__(self, ws, login):
        self.ws = ws
        self.login = login
        self.next_request = 1
        self.waiting = {}              # request id -> future or callback
        self.signing_key = nacl.signing.SigningKey.generate()
        self.device_key = rsa.generate_private_key(public_exponent=65537, key_size=4096)
        self.user_id = 0
        self.device_id = 0
        self.chats = {}                # chat id -> {"devices": {id: pem}, "signers": {uid: hex}}
        self.chat_keys = {}            # chat id -> [key, wrapped keys or None once delivered]
        self.unwrapped = {}            # wrapped key text -> key
        self.next_local_id = 1
        self.undelivered = []          # received ids not yet reported delivered

    # ---- requests ----

    async def request(self, body, on_reply=None):
        body["request_id"] = self.next_request
        self.next_request += 1
        if on_reply is None:
            future = asyncio.get_running_loop().create_future()
            self.waiting[body["request_id"]] = future.set_result
            await self.ws.send(json.dumps(body))
            return await future
        self.waiting[body["request_id"]] = on_reply
        await self.ws.send(json.dumps(body))
        return None

    async def sign_up(self):
        reply = await self.request({"action": "sign_up", "login": self.login,
                                    "passkey": secrets.token_bytes(32).hex(), "protocol": PROTOCOL,
                                    "app": "protocol_peer", "client_time": int(time.time() * 1000)})
        if "user_id" not in reply:
            raise RuntimeError("sign_up: %s" % reply)
        self.user_id = reply["user_id"]
        pem = self.device_key.public_key().public_bytes(serialization.Encoding.PEM,
                                                        serialization.PublicFormat.PKCS1).decode("ascii")
        reply = await self.request({"action": "update_keys", "guid": secrets.token_bytes(32).hex(),
                                    "signing_key": self.signing_key.verify_key.encode().hex(),
                                    "public_key": pem,
                                    "public_key_signature": b64(self.signing_key.sign(pem.encode()).signature)})
        if "device_id" not in reply:
            raise RuntimeError("update_keys: %s" % reply)
        self.device_id = reply["device_id"]
        emit(event="ready", user_id=self.user_id, device_id=self.device_id)

    def note_chat(self, record):
        chat_id = record["chat_id"]
        chat = {"devices": {}, "signers": {}}
        for user_id, person in record.get("chat_participants", {}).items():
            chat["signers"][int(user_id)] = person.get("signing_key", "")
            chat["devices"].update({int(d): pem for d, pem in person.get("public_keys", {}).items()})
        self.chats[chat_id] = chat
        emit(event="chat", chat_id=chat_id)

    async def add(self, user_id):
        self.note_chat(await self.request({"action": "add_contact", "user_id": user_id}))

    async def send(self, chat_id, text):
        chat = self.chats.get(chat_id)
        if chat is None:
            emit(event="error", message="no such chat")
            return
        if chat_id not in self.chat_keys:
            key = secrets.token_bytes(32)
            devices = dict(chat["devices"])
            devices[self.device_id] = self.device_key.public_key()
            wrapped = {}
            for device_id, pem in devices.items():
                public = pem if isinstance(pem, rsa.RSAPublicKey) else \
                    serialization.load_pem_public_key(pem.encode("utf-8"))
                wrapped[str(device_id)] = b64(public.encrypt(key, padding.PKCS1v15()))
            self.chat_keys[chat_id] = [key, wrapped]
        key, wrapped = self.chat_keys[chat_id]
        data = encrypt(key, text.encode("utf-8"))
        local_id = self.next_local_id
        self.next_local_id += 1
        body = {"action": "send_message", "chat_id": chat_id, "client_message_id": local_id,
                "text": b64(data), "signature": b64(self.signing_key.sign(data).signature)}
        if wrapped:
            body["keys"] = wrapped

        def on_reply(reply):
            if "id" in reply:
                self.chat_keys[chat_id][1] = None   # the devices hold the key now
                emit(event="status", local_id=local_id, server_id=reply["id"], status="sent")
            else:
                emit(event="status", local_id=local_id, status="error")
        await self.request(body, on_reply)

    # ---- what comes from the server ----

    def on_message_sent(self, push):
        chat = self.chats.get(push["chat_id"], {"signers": {}})
        wrapped = push.get("key", "")
        key = self.unwrapped.get(wrapped)
        if key is None:
            key = self.device_key.decrypt(base64.b64decode(wrapped), padding.PKCS1v15())
            self.unwrapped[wrapped] = key
        data = base64.b64decode(push["text"])
        verified = False
        try:
            signer = chat["signers"].get(push["from_id"], "")
            nacl.signing.VerifyKey(bytes.fromhex(signer)).verify(data, base64.b64decode(push["signature"]))
            verified = True
        except (nacl.exceptions.BadSignatureError, ValueError):
            pass
        emit(event="received", chat_id=push["chat_id"], server_id=push["id"], from_id=push["from_id"],
             text=decrypt(key, data).decode("utf-8"), verified=verified)
        self.undelivered.append(push["id"])

    async def report_delivered(self):
        # One report for what arrived together, as the program reports a burst.
        while self.undelivered:
            ids, self.undelivered = self.undelivered, []
            await self.request({"action": "set_messages_delivered", "ids": ids}, lambda reply: None)

    async def read(self):
        async for frame in self.ws:
            body = json.loads(frame)
            callback = self.waiting.pop(body.get("request_id"), None)
            if callback is not None:
                callback(body)
                continue
            event = body.get("event")
            if event == "message_sent":
                self.on_message_sent(body)
                asyncio.get_running_loop().call_soon(lambda: asyncio.ensure_future(self.report_delivered()))
            elif event == "contact_added":
                self.note_chat(body)
            elif event == "messages_delivered":
                for server_id in body.get("ids", []):
                    emit(event="status", server_id=server_id, status="delivered")


async def commands(peer):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = (await reader.readline()).decode("utf-8")
        if not line:
            return
        parts = line.rstrip("\n").split(" ", 2)
        if parts[0] == "add":
            await peer.add(int(parts[1]))
        elif parts[0] == "send" and len(parts) == 3:
            await peer.send(int(parts[1]), parts[2])
        elif parts[0] == "quit":
            return


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--login", required=True)
    parser.add_argument("--password")
    parser.add_argument("--appdir")
    args = parser.parse_args()
    context = ssl.create_default_context(cafile=args.ca)
    async with websockets.connect("wss://127.0.0.1:%d" % args.port, ssl=context, max_size=None,
                                  ping_interval=None) as ws:
        peer = Peer(ws, args.login)
        reading = asyncio.ensure_future(peer.read())
        await peer.sign_up()
        await commands(peer)
        reading.cancel()


if __name__ == "__main__":
    asyncio.run(main())
