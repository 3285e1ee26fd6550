"""A peer played by the test server itself, for roads that need a message no
copy of this program writes (voice messages are recorded by other clients).

  {"cmd": "peer_user", "login": "..."}
      an account whose Ed25519 signing key the server holds (in memory only,
      made anew for each run); it has no device and never signs in, and it
      accepts every contact request at once
  {"cmd": "peer_voice", "from": "...", "to": "...", "file": PATH,
   ["duration": seconds], ["peaks": [0-255, ...]]}
      the description's "duration" is in whole seconds, as the recording
      clients write it and the program reads it (by default the length of
      a WAV file, else 0); the file is encrypted with a fresh file key and
      IV and stored in the file service; a voice message describing it is encrypted with a fresh
      chat key wrapped for every device of "to", signed by "from" and sent
      in their chat like any other message, once "to" has made the chat
      (waited for up to 30 s). Reported as {"event": "peer_voice", "id": N, "file_id": "..."}
  {"cmd": "peer_texts", "from": "...", "to": "...", "count": N, "size": bytes}
      N texts of `size` letters each ("<n>:" and then letters), sealed the
      same way beside the server's loop (reported as {"event": "peer_sealed"})
      and then stored at once, their pushes leaving one after the other as
      fast as the connection takes them (so the client is soon far behind,
      while the server stays able to answer its pings). Reported as
      {"event": "peer_texts", "ids": [...]}. With "hold": true they are sent
      only on {"cmd": "peer_release"}.
  {"cmd": "peer_edits", "from": "...", "to": "...", "id": N, "count": N, "size": bytes,
   ["sizes": {"<n>": bytes}]}
      edits message N (one of "from"'s) `count` times, each a text of `size`
      letters ("edit <n>:" and then letters; "sizes" gives edit n another size),
      all under one chat key, as the events of their chat; nobody is pushed
      them (the receiver is away). Reported as {"event": "peer_edits", "ids": [event ids]}.
  {"cmd": "peer_events", "steps": [{"from": "...", "to": "...", "kind": "edit"|"delete", "id": N,
   ["size": bytes]}, ...]}
      message events of several chats in the order given, so that their ids
      interleave: "edit" as in peer_edits (a text of `size` letters, "edit
      <step>:" first; one chat key for each chat's edits), "delete" removes
      message N for everyone. Nobody is pushed them (the receivers are away).
      Reported as {"event": "peer_events", "ids": [event ids]}.
"""
import asyncio
import base64
import io
import json
import os
import secrets
import sys
import time
import wave

import nacl.signing
from cryptography.hazmat.primitives import padding as sym_padding
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from loopback_server import report

FILE_MARKER = b"\0\0file\0\0"


def _time_factor():
    """VARNO_TEST_TIME_FACTOR, by which the tests' waits grow (1 when unset or not a number)."""
    value = os.environ.get("VARNO_TEST_TIME_FACTOR", "")
    return max(1, int(value)) if value.isdigit() else 1


# A command of a peer waits for its chat as long as a test waits for an event (120 s, grown by the factor).
CHAT_WAIT_ROUNDS = 1200 * _time_factor()


def _cbc(key, iv, plain):
    padder = sym_padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def wav_seconds(data):
    """The length of a WAV recording in whole seconds, rounded; 0 for anything else."""
    try:
        with wave.open(io.BytesIO(data)) as recording:
            return round(recording.getnframes() / recording.getframerate())
    except (wave.Error, EOFError, ZeroDivisionError):
        return 0


def _b64(data):
    return base64.b64encode(data).decode("ascii")


class ScriptedPeer:
    """Mixin: accounts whose messages the server writes and signs."""

    def run_peer_command(self, command):
        """True when the command was one of this mixin's."""
        name = command.get("cmd")
        if name == "peer_user":
            self.peer_user(command["login"])
        elif name == "peer_voice":
            asyncio.ensure_future(self.peer_when_chat(command, self.peer_voice))
        elif name == "peer_texts":
            asyncio.ensure_future(self.peer_when_chat(command, self.peer_texts))
        elif name == "peer_edits":
            asyncio.ensure_future(self.peer_when_chat(command, self.peer_edits))
        elif name == "peer_events":
            asyncio.ensure_future(self.peer_events(command))
        elif name == "peer_contacts":
            self.peer_contacts(command["login"], int(command["count"]))
        elif name == "peer_release":
            held, self.peer_held = getattr(self, "peer_held", None), None
            if held:
                held()
        else:
            return False
        return True

    def peer_user(self, login):
        if not hasattr(self, "peer_signing_keys"):
            self.peer_signing_keys = {}
        signing_key = nacl.signing.SigningKey.generate()
        account = self.new_account(login, secrets.token_bytes(32).hex())
        account["signing_key"] = signing_key.verify_key.encode().hex()
        self.peer_signing_keys[login] = signing_key
        self.save()
        report(event="peer_user", login=login, user_id=account["user_id"])

    def peer_contacts(self, login, count):
        owner = self.accounts()[login]
        if not hasattr(self, "peer_device_pem"):
            key = rsa.generate_private_key(public_exponent=65537, key_size=4096)
            self.peer_device_pem = key.public_key().public_bytes(
                serialization.Encoding.PEM, serialization.PublicFormat.PKCS1).decode("ascii")
        for n in range(count):
            signing_key = nacl.signing.SigningKey.generate()
            account = self.new_account("%s-contact-%d" % (login, n), secrets.token_bytes(32).hex())
            account["signing_key"] = signing_key.verify_key.encode().hex()
            device = account["devices"][str(self.new_device(account, secrets.token_bytes(32).hex()))]
            device["public_key"] = self.peer_device_pem
            device["public_key_signature"] = _b64(signing_key.sign(self.peer_device_pem.encode("utf-8")).signature)
            pair = sorted([owner["user_id"], account["user_id"]])
            chat_id = self.next_chat_id
            self.next_chat_id += 1
            self.chats[chat_id] = {"is_group": False, "participants": pair, "keys": {}, "events": [],
                                   "client_ids": set(), "last_message_id": 0, "last_event_id": 0,
                                   "last_active": int(time.time() * 1000), "created_by": account["user_id"]}
        self.save()
        report(event="peer_contacts", count=count)

    def chat_between(self, sender, receiver):
        pair = sorted({sender["user_id"], receiver["user_id"]})
        return next((cid for cid, c in self.chats.items()
                     if not c["is_group"] and sorted(c["participants"]) == pair), None)

    async def peer_when_chat(self, command, action):
        sender = self.accounts()[command["from"]]
        receiver = self.accounts()[command["to"]]
        for _ in range(CHAT_WAIT_ROUNDS):
            chat_id = self.chat_between(sender, receiver)
            if chat_id is not None:
                try:
                    done = action(command, sender, receiver, chat_id)
                    if asyncio.iscoroutine(done):
                        await done
                except Exception as e:  # a bad command must not stop the server
                    print("%s: %s" % (command["cmd"], e), file=sys.stderr)
                    report(event="error", message=str(e))
                return
            await asyncio.sleep(0.1)
        print("%s: no chat between %s and %s" % (command["cmd"], command["from"], command["to"]), file=sys.stderr)
        report(event="error", message="no chat between %s and %s" % (command["from"], command["to"]))

    def peer_voice(self, command, sender, receiver, chat_id):
        chat = self.chats[chat_id]

        with open(command["file"], "rb") as f:
            plain = f.read()
        file_id = secrets.token_hex(16)
        file_key, file_iv = secrets.token_bytes(32), secrets.token_bytes(16)
        with open(self.file_path(file_id), "wb") as f:
            f.write(_cbc(file_key, file_iv, plain))
        description = {"id": file_id, "iv": _b64(file_iv), "key": _b64(file_key),
                       "name": os.path.basename(command["file"]), "size": str(len(plain)),
                       "type": "voice", "duration": int(command.get("duration", wav_seconds(plain))),
                       "volume_peaks": command.get("peaks", [40, 120, 200, 160, 90, 30])}
        text = FILE_MARKER + json.dumps(description, indent=4).encode("utf-8")
        message_id = self.peer_message(command["from"], sender, receiver, chat_id, text)
        report(event="peer_voice", id=message_id, file_id=file_id)

    async def peer_texts(self, command, sender, receiver, chat_id):
        # Sealing takes long: it runs beside the loop, which goes on serving.
        loop = asyncio.get_running_loop()
        letters = b"abcdefghijklmnopqrstuvwxyz" * (int(command["size"]) // 26 + 1)
        sealed = []
        for n in range(int(command["count"])):
            head = b"%d:" % n
            text = head + letters[:max(0, int(command["size"]) - len(head))]
            sealed.append(await loop.run_in_executor(None, self.seal, command["from"], receiver, text))
        report(event="peer_sealed", count=len(sealed))

        def release():
            ids = self.in_turn(lambda: [self.deliver(sender, chat_id, message) for message in sealed])
            report(event="peer_texts", ids=ids)
        if command.get("hold"):
            self.peer_held = release
        else:
            release()

    async def peer_edits(self, command, sender, receiver, chat_id):
        # The events are read with the sender's current wrapped key: one chat key for every edit.
        loop = asyncio.get_running_loop()
        chat = self.chats[chat_id]
        message = self.messages[int(command["id"])]
        chat_key = secrets.token_bytes(32)
        sizes = {int(n): int(size) for n, size in command.get("sizes", {}).items()}

        def seal_edits():
            sealed = []
            for n in range(int(command["count"])):
                size = sizes.get(n, int(command["size"]))
                letters = b"abcdefghijklmnopqrstuvwxyz" * (size // 26 + 1)
                head = b"edit %d:" % n
                sealed.append(self.seal(command["from"], receiver, head + letters[:max(0, size - len(head))],
                                        chat_key))
            return sealed
        sealed = await loop.run_in_executor(None, seal_edits)
        ids = []
        for edit in sealed:
            message.update(text=edit["text"], signature=edit["signature"], edited=True)
            ids.append(self.log_event(chat, "edited", message["id"], text=edit["text"],
                                      from_id=message["from_id"]))
        chat["keys"][sender["user_id"]] = dict(sealed[-1]["keys"]) if sealed else chat["keys"].get(sender["user_id"])
        self.note_key(message["id"], {"keys": sealed[-1]["keys"]} if sealed else {})
        self.save()
        report(event="peer_edits", ids=ids)

    async def peer_events(self, command):
        loop = asyncio.get_running_loop()
        steps = []
        for step in command["steps"]:
            sender, receiver = self.accounts()[step["from"]], self.accounts()[step["to"]]
            steps.append((step, sender, receiver, self.chat_between(sender, receiver)))
        chat_keys = {}

        def seal_edits():
            sealed = {}
            for n, (step, sender, receiver, chat_id) in enumerate(steps):
                if step["kind"] != "edit":
                    continue
                size = int(step.get("size", 100))
                letters = b"abcdefghijklmnopqrstuvwxyz" * (size // 26 + 1)
                head = b"edit %d:" % n
                key = chat_keys.setdefault(chat_id, secrets.token_bytes(32))
                sealed[n] = self.seal(step["from"], receiver, head + letters[:max(0, size - len(head))], key)
            return sealed
        try:
            sealed = await loop.run_in_executor(None, seal_edits)
            ids = []
            for n, (step, sender, receiver, chat_id) in enumerate(steps):
                chat = self.chats[chat_id]
                message_id = int(step["id"])
                if step["kind"] == "delete":
                    self.messages.pop(message_id, None)
                    ids.append(self.log_event(chat, "deleted", message_id, by_id=sender["user_id"]))
                    continue
                edit = sealed[n]
                self.messages[message_id].update(text=edit["text"], signature=edit["signature"], edited=True)
                ids.append(self.log_event(chat, "edited", message_id, text=edit["text"],
                                          from_id=sender["user_id"]))
                chat["keys"][sender["user_id"]] = dict(edit["keys"])
                self.note_key(message_id, {"keys": edit["keys"]})
            self.save()
            report(event="peer_events", ids=ids)
        except Exception as e:  # a bad command must not stop the server
            print("peer_events: %s" % e, file=sys.stderr)
            report(event="error", message=str(e))

    def peer_message(self, login, sender, receiver, chat_id, text):
        """Encrypts, signs and relays one message of `login`; its id."""
        return self.deliver(sender, chat_id, self.seal(login, receiver, text))

    def seal(self, login, receiver, text, chat_key=None):
        """The encrypted text of `login`, its signature and its chat key (a
        fresh one unless given) wrapped for every device of `receiver`
        (touches no server state)."""
        chat_key, text_iv = chat_key or secrets.token_bytes(32), secrets.token_bytes(16)
        ciphertext = text_iv + _cbc(chat_key, text_iv, text)
        wrapped = {}
        for device_id, device in receiver["devices"].items():
            if device.get("public_key"):
                public_key = serialization.load_pem_public_key(device["public_key"].encode("utf-8"))
                wrapped[device_id] = _b64(public_key.encrypt(chat_key, padding.PKCS1v15()))
        signature = self.peer_signing_keys[login].sign(ciphertext).signature
        return {"text": _b64(ciphertext), "signature": _b64(signature), "keys": wrapped}

    def deliver(self, sender, chat_id, sealed):
        """Stores a sealed message in the chat and pushes it; its id."""
        chat = self.chats[chat_id]
        message_id = self.next_message_id
        self.next_message_id += 1
        wrapped = sealed["keys"]
        chat["keys"][sender["user_id"]] = dict(wrapped)
        message = {"id": message_id, "chat_id": chat_id, "from_id": sender["user_id"],
                   "text": sealed["text"], "signature": sealed["signature"],
                   "time": int(time.time() * 1000), "lifetime": 0, "status": "sent", "edited": False,
                   "keys": dict(wrapped)}
        self.messages[message_id] = message
        chat["last_message_id"] = message_id
        self.note_key(message_id, {"keys": wrapped})
        pushed = {k: message[k] for k in ("chat_id", "from_id", "id", "text", "signature", "time",
                                          "lifetime", "edited")}
        pushed["event"] = "message_sent"
        self.relay_message(chat, message, pushed, None)
        return message_id
