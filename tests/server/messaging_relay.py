"""Contacts, chats and messages for the test protocol server.

A mixin for a LoopbackServer subclass that keeps accounts (see
varno_server.py): it needs

  self.accounts()        login -> account {"user_id", "login", "nickname",
                         "signing_key", "devices": {id: {"public_key",
                         "public_key_signature"}}, "trust_signatures": {uid: b64}}
  self.signed_in(conn)   (account, session {"device_id"}) or raises Refused
  self.sessions          conn -> session
  self.connections       conn -> websocket

Actions: get_contacts, add_contact, send_message, edit_message,
delete_messages, clear_history, set_messages_delivered, set_messages_read,
get_message_events, trust_user. Messages are relayed between connected clients as pushes
("message_sent", "message_edited", "messages_deleted", "messages_delivered",
"messages_read", "history_cleared", "contact_added", "user_trusted");
"messages_read" and "history_cleared" also go to the other devices of the
reader or clearer. A chat record's "unread_messages" counts the
messages of others in the chat that the viewer has not reported read
("set_messages_read") from any of her devices, so a message that came while
she was away is unread at her next sign-in; a group's message counts only for
those who were its members when it was sent. A message takes its chat's lifetime (set by
"set_messages_lifetime"); once read it is dropped when that runs out, here
as by the clients. The edit push carries "chat_id", "id", "text", "key" and
"message_event_id" only (no writer, no signature); edit events name their
writer by "from_id", deletions (push and event) by "by_id". Every message signature is
checked with the sender's signing key (PyNaCl) before anything is stored; the
wrapped chat keys must be 512-byte blocks and the text IV plus whole blocks.

A dialogue that one side adds is a contact request, "outgoing_request" for
the asker and "incoming_request" for the other, until the other side adds
the asker in turn; a peer played by the server (scripted_peer.py) accepts at
once. For roads about other things a request can be accepted by command:
  {"cmd": "accept_contact", "login": "...", "of": "..."}
      the account "login" accepts the contact request of the account "of",
      as its own add_contact would (both are told by "contact_added")

With a device's private key given by the command
  {"cmd": "device_private_key", "device_id": N, "pem_file": "..."}
the server unwraps the chat key of every message sent to that device and
decrypts the text on its own (python3-cryptography), reporting
  {"event": "server_decrypted", "id": N, "device_id": N, "text": "..."}
An event of "get_message_events" carries its "id" after its other members
(its text first); to test a client that must read the id wherever it is:
  {"cmd": "event_members", "id_first": true}
      the events answered from now on carry their "id" first (false: last again)
To test a client that reads what a push carries, whatever it is:
  {"cmd": "push_members", "event": "...", "members": {member: value}, ["count": N]}
      the next N (default 1) pushes of that event carry those members instead
      (a null one is left out)
To test pushes that reach a client together, as a network may deliver them:
  {"cmd": "gather_pushes", "user_id": N}
      the pushes to that user's connections wait, in order, ...
  {"cmd": "flush_pushes"}
      ... until they are written, each connection's in one write (reported as
      {"event": "pushes_flushed", "conn": id, "count": N})
What the server holds of an account's reports:
  {"cmd": "unread", "login": "..."}
      reported as {"event": "unread", "login": "...", "chats": {chat id: the
      chat record's "unread_messages"}, "statuses": {message id: "sent",
      "delivered" or "read"}} over the messages of others in its chats
Other records: {"event": "message_checked", "id": N, "signature_valid": bool}
and {"event": "push", "conn": id, "push": {...}}.
"""
import asyncio
import base64
import binascii
import json
import struct
import time

import nacl.exceptions
import nacl.signing
import websockets
from cryptography.hazmat.primitives import padding as sym_padding
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from described_shapes import push_shape
from loopback_server import report

MAX_SAFE_ID = 9007199254740991


def _b64(value):
    if not isinstance(value, str):
        return None
    try:
        return base64.b64decode(value, validate=True)
    except (binascii.Error, ValueError):
        return None


def _signature_valid(signing_key_hex, message, signature_b64):
    signature = _b64(signature_b64)
    try:
        key = bytes.fromhex(signing_key_hex or "")
    except ValueError:
        return False
    if signature is None or len(signature) != 64 or len(key) != 32:
        return False
    try:
        nacl.signing.VerifyKey(key).verify(message, signature)
        return True
    except nacl.exceptions.BadSignatureError:
        return False


def with_members(item, members):
    """A copy of the object with the members given set (a null one left out)."""
    changed = dict(item)
    for key, value in members.items():
        if value is None:
            changed.pop(key, None)
        else:
            changed[key] = value
    return changed


def decrypt_message(private_key, wrapped_b64, text_b64):
    """Unwraps the chat key with the device's RSA key and decrypts the text."""
    key = private_key.decrypt(base64.b64decode(wrapped_b64), padding.PKCS1v15())
    if len(key) != 32:
        raise ValueError("unwrapped %d bytes" % len(key))
    data = base64.b64decode(text_b64)
    decryptor = Cipher(algorithms.AES(key), modes.CBC(data[:16])).decryptor()
    padded = decryptor.update(data[16:]) + decryptor.finalize()
    unpadder = sym_padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


class MessagingRelay:
    """Mixin: the chats and messages of the accounts of the host server."""

    def init_messaging(self):
        self.chats = {}             # chat id -> chat
        self.messages = {}          # server id -> message
        self.next_chat_id = 100
        self.next_message_id = 1000
        self.next_event_id = 1
        self.private_keys = {}      # device id -> RSA private key (for the independent check)
        # Strict mode: replies and pushes carry the described members only, and
        # a new message is pushed to the device that sent it too, before the
        # answer to its request, as a server may.
        self.strict = False
        self.answering = None       # the connection whose request is being answered
        self.before_reply = []      # pushes to it that leave before the answer (strict mode)
        self.held_pushes = None     # a list: pushes are kept there instead of leaving (in_turn)
        self.gathering = set()      # user ids whose pushes wait for "flush_pushes"
        self.gathered = []          # (conn, text) of the waiting pushes, in order
        self.push_changes = []      # {"event", "members", "count"} of "push_members"

    # ---- helpers ----

    def account_by_id(self, user_id):
        for account in self.accounts().values():
            if account["user_id"] == user_id:
                return account
        return None

    def conns_of(self, user_id):
        conns = []
        for conn, session in self.sessions.items():
            account = self.accounts().get(session.get("login", ""))
            if account and account["user_id"] == user_id and conn in self.connections:
                conns.append(conn)
        return conns

    def push(self, user_id, event, skip_conn=None, per_conn=None, skip_conns=()):
        for conn in self.conns_of(user_id):
            if conn == skip_conn or conn in skip_conns:
                continue
            body = dict(event)
            if per_conn:
                body.update(per_conn(conn))
            if self.strict:
                body = push_shape(body)
            body = self.changed_push(body)
            report(event="push", conn=conn, push=body)
            if user_id in self.gathering:
                self.gathered.append((conn, json.dumps(body, indent=4)))
            elif self.strict and conn == self.answering:
                self.before_reply.append(body)
            elif self.held_pushes is not None:
                self.held_pushes.append((conn, body))
            else:
                asyncio.ensure_future(self.connections[conn].send(json.dumps(body, indent=4)))

    def changed_push(self, body):
        for change in self.push_changes:
            if change["event"] == body.get("event"):
                change["count"] = change.get("count", 1) - 1
                if change["count"] <= 0:
                    self.push_changes.remove(change)
                return with_members(body, change.get("members", {}))
        return body

    def in_turn(self, make_pushes):
        """Runs make_pushes() with its pushes held, then sends them one after
        the other, each once its connection has taken the one before: the
        library compresses a message inside the loop, so pushes of many large
        messages handed over at once would leave the server deaf (to pings,
        handshakes and requests) until all of them are compressed. Returns
        what make_pushes() returned."""
        self.held_pushes = []
        try:
            result = make_pushes()
        finally:
            held, self.held_pushes = self.held_pushes, None

        async def send_all():
            for conn, body in held:
                ws = self.connections.get(conn)
                if ws is None:
                    continue
                try:
                    await ws.send(json.dumps(body, indent=4))
                except websockets.ConnectionClosed:
                    pass
        asyncio.ensure_future(send_all())
        return result

    @staticmethod
    def text_frame(text):
        """One unmasked, uncompressed text frame (a server's frame)."""
        payload = text.encode("utf-8")
        if len(payload) < 126:
            header = bytes([0x81, len(payload)])
        elif len(payload) < 65536:
            header = bytes([0x81, 126]) + struct.pack("!H", len(payload))
        else:
            header = bytes([0x81, 127]) + struct.pack("!Q", len(payload))
        return header + payload

    def flush_gathered(self):
        """Writes the gathered pushes of each connection in one write, as a
        network may deliver pushes together."""
        by_conn = {}
        for conn, text in self.gathered:
            by_conn.setdefault(conn, []).append(self.text_frame(text))
        self.gathered = []
        self.gathering = set()
        for conn, frames in by_conn.items():
            ws = self.connections.get(conn)
            if ws:
                ws.transport.write(b"".join(frames))
                report(event="pushes_flushed", conn=conn, count=len(frames))

    def participant_record(self, viewer, account):
        devices = {d: v for d, v in account["devices"].items() if v.get("public_key")}
        record = {
            "login": account["login"],
            "nickname": account.get("nickname", ""),
            "online": bool(self.conns_of(account["user_id"])),
            "allow_images": False,
            "signing_key": account.get("signing_key", ""),
            "public_keys": {d: v["public_key"] for d, v in devices.items()},
            "public_key_signatures": {d: v["public_key_signature"] for d, v in devices.items()
                                      if v.get("public_key_signature")},
        }
        trust = viewer.get("trust_signatures", {}).get(str(account["user_id"]))
        if trust:
            record["trust_signature"] = trust
        return record

    def unread_counts(self, viewer):
        """Chat id -> the messages of others there, sent while the viewer was a
        member, that she has not reported read on any of her devices."""
        me = viewer["user_id"]
        counts = {}
        member = {}   # chat id -> the test of membership at a message id
        for message in self.messages.values():
            if message["from_id"] == me or me in message.get("read_by", ()):
                continue
            chat_id = message["chat_id"]
            if chat_id not in member:
                member[chat_id] = self.membership(self.chats.get(chat_id), me)
            if member[chat_id](message["id"]):
                counts[chat_id] = counts.get(chat_id, 0) + 1
        return counts

    @staticmethod
    def membership(chat, user_id):
        """A test whether the user was a member of the chat when the message
        of a given id was sent. A group's members change only through its chat
        events ("created", "participants_joined", "participants_left"), which
        are numbered with the messages; a dialogue's never change."""
        if chat is None:
            return lambda message_id: False
        changes = [(e["id"], e["type"] != "participants_left") for e in chat.get("chat_events", [])
                   if e.get("type") in ("created", "participants_joined", "participants_left")
                   and user_id in e.get("participant_ids", ())]
        if not chat["is_group"] or not any(e.get("type") == "created" for e in chat.get("chat_events", [])):
            return lambda message_id: user_id in chat["participants"]

        def was_member(message_id):
            joined = False
            for event_id, joins in changes:
                if event_id > message_id:
                    break
                joined = joins
            return joined
        return was_member

    def chat_record(self, viewer, chat_id, unread=None):
        chat = self.chats[chat_id]
        me = viewer["user_id"]
        if unread is None:
            unread = self.unread_counts(viewer).get(chat_id, 0)
        others = [uid for uid in chat["participants"] if uid != me or len(chat["participants"]) == 1]
        ids = chat["participants"] if chat["is_group"] else others
        return {
            "chat_id": chat_id, "is_group": chat["is_group"], "name": "",
            "last_message_id": chat["last_message_id"], "unread_messages": unread,
            "last_active": chat["last_active"], "messages_lifetime": chat.get("lifetime", 0),
            "last_message_event_id": chat["last_event_id"], "muted": False,
            "chat_participant_ids": ids, "chat_former_participant_ids": [],
            "status": self.request_status(viewer, chat), "removed": False, "chat_name": "",
            "chat_participants": {str(uid): self.participant_record(viewer, self.account_by_id(uid))
                                  for uid in ids},
            "added_by_id": chat["created_by"], "chat_event_id": 0,
        }

    @staticmethod
    def request_status(viewer, chat):
        """A dialogue asked for by one side and not yet accepted by the other is a
        request: outgoing for the asker, incoming for the other."""
        asker = chat.get("requested_by")
        if asker is None or chat["is_group"]:
            return "active"
        return "outgoing_request" if viewer["user_id"] == asker else "incoming_request"

    def accepts_at_once(self, account):
        return account["login"] in getattr(self, "peer_signing_keys", {})

    @staticmethod
    def in_chat(account, chat):
        """A participant who has not removed the dialogue herself."""
        me = account["user_id"]
        return me in chat["participants"] and chat.get("removed_by") != me

    def lists_chat(self, viewer, chat):
        return self.in_chat(viewer, chat)

    def chat_of(self, account, request):
        chat = self.chats.get(request.get("chat_id"))
        if not chat or not self.in_chat(account, chat):
            raise self.refused("malformed_request.chat_id.invalid")
        return chat

    def open_chat_of(self, account, request):
        """The chat, where messages may still be written: not a removed dialogue."""
        chat = self.chat_of(account, request)
        if chat.get("removed_by") is not None:
            raise self.refused("invalid.chat_id.removed")
        return chat

    def refused(self, code):
        # The host's error type (varno_server.Refused), which becomes an error reply.
        return self.Refused(code)

    def checked_text(self, request):
        text = _b64(request.get("text"))
        if text is None or len(text) < 32 or len(text) % 16 != 0:
            raise self.refused("malformed_request.text.malformed")
        return text

    def checked_keys(self, request):
        keys = request.get("keys", {})
        if not isinstance(keys, dict):
            raise self.refused("malformed_request.keys.malformed")
        for device_id, wrapped in keys.items():
            block = _b64(wrapped)
            if not device_id.isdigit() or block is None or len(block) != 512:
                raise self.refused("malformed_request.keys.malformed")
        return keys

    def check_signature(self, account, text, request, message_id):
        valid = _signature_valid(account.get("signing_key"), text, request.get("signature"))
        report(event="message_checked", id=message_id, signature_valid=valid)
        if not valid:
            raise self.refused("malformed_request.signature.invalid")

    def decrypt_independently(self, message):
        for device_id, key in self.private_keys.items():
            wrapped = message["keys"].get(str(device_id))
            if not wrapped:
                continue
            try:
                text = decrypt_message(key, wrapped, message["text"]).decode("utf-8")
            except Exception as e:  # reported, never fatal for the server
                text = None
                report(event="server_decrypt_failed", id=message["id"], device_id=device_id, reason=str(e))
            if text is not None:
                report(event="server_decrypted", id=message["id"], device_id=device_id, text=text)

    def log_event(self, chat, kind, message_id, **fields):
        """Appends to the chat's message-event log; the new event id."""
        event_id = self.next_event_id
        self.next_event_id += 1
        chat["events"].append(dict(fields, id=event_id, event=kind, message_id=message_id))
        chat["last_event_id"] = event_id
        return event_id

    def relay_message(self, chat, message, event, skip_conn):
        """Sends a message push to every participant's connection but the sender's."""
        def key_for(conn):
            device_id = str(self.sessions.get(conn, {}).get("device_id", ""))
            return {"key": chat["keys"].get(message["from_id"], {}).get(device_id, "")}
        for uid in chat["participants"]:
            self.push(uid, event, skip_conn=skip_conn, per_conn=key_for)

    # ---- actions ----

    def do_get_contacts(self, conn, request):
        account, _ = self.signed_in(conn)
        me = account["user_id"]
        contacts, people = {}, {str(me): self.participant_record(account, account)}
        unread = self.unread_counts(account)
        for chat_id, chat in self.chats.items():
            if not self.lists_chat(account, chat):
                continue
            record = self.chat_record(account, chat_id, unread.get(chat_id, 0))
            people.update(record.pop("chat_participants"))
            contacts[str(chat_id)] = record
        return {"chat_participants": people, "contacts": contacts}

    def do_add_contact(self, conn, request):
        """A new dialogue is a contact request until the other side adds the
        asker in turn; both sides (and the asker's other devices) are told
        by "contact_added" with the chat's status as each of them sees it."""
        account, _ = self.signed_in(conn)
        other = self.account_by_id(request.get("user_id"))
        if not other:
            raise self.refused("malformed_request.user_id.invalid")
        return self.add_contact(account, other, conn)

    def add_contact(self, account, other, conn=None):
        pair = sorted({account["user_id"], other["user_id"]})
        chat_id = next((cid for cid, c in self.chats.items()
                        if not c["is_group"] and sorted(c["participants"]) == pair), None)
        chat = self.chats.get(chat_id)
        if chat is None:
            chat_id = self.next_chat_id
            self.next_chat_id += 1
            chat = self.chats[chat_id] = {"is_group": False, "participants": pair, "keys": {}, "events": [],
                                          "client_ids": set(), "last_message_id": 0, "last_event_id": 0,
                                          "last_active": int(time.time() * 1000),
                                          "created_by": account["user_id"]}
            # The own notes need nobody's consent, and a peer the server plays accepts at once.
            if other["user_id"] != account["user_id"] and not self.accepts_at_once(other):
                chat["requested_by"] = account["user_id"]
        elif chat.get("removed_by") is not None:
            # A dialogue one side removed, asked for again: a new request.
            del chat["removed_by"]
            chat.pop("requested_by", None)
            if other["user_id"] != account["user_id"] and not self.accepts_at_once(other):
                chat["requested_by"] = account["user_id"]
        elif chat.get("requested_by") not in (None, account["user_id"]):
            del chat["requested_by"]   # the other side accepts
        else:
            return self.chat_record(account, chat_id)
        if other["user_id"] != account["user_id"]:
            pushed = self.chat_record(other, chat_id)
            pushed["event"] = "contact_added"
            self.push(other["user_id"], pushed)
        # The account's other devices learn of the chat too.
        own = self.chat_record(account, chat_id)
        own["event"] = "contact_added"
        self.push(account["user_id"], own, skip_conn=conn)
        return self.chat_record(account, chat_id)

    def do_send_message(self, conn, request):
        account, session = self.signed_in(conn)
        chat = self.open_chat_of(account, request)
        text = self.checked_text(request)
        keys = self.checked_keys(request)
        client_id = (account["user_id"], session.get("device_id"), request.get("client_message_id"))
        if client_id in chat["client_ids"]:
            raise self.refused("message_already_sent")
        message_id = self.next_message_id
        self.check_signature(account, text, request, message_id)
        self.next_message_id += 1
        chat["client_ids"].add(client_id)
        if keys:
            chat["keys"][account["user_id"]] = dict(keys)
        message = {"id": message_id, "chat_id": request["chat_id"], "from_id": account["user_id"],
                   "text": request["text"], "signature": request.get("signature", ""),
                   "time": int(time.time() * 1000), "lifetime": chat.get("lifetime", 0), "status": "sent",
                   "edited": False, "keys": dict(chat["keys"].get(account["user_id"], {}))}
        self.messages[message_id] = message
        chat["last_message_id"] = message_id
        self.decrypt_independently(message)
        pushed = {k: message[k] for k in ("chat_id", "from_id", "id", "text", "signature", "time",
                                          "lifetime", "edited")}
        pushed["event"] = "message_sent"
        self.relay_message(chat, message, pushed, None if self.strict else conn)
        return {"id": message_id, "lifetime": message["lifetime"]}

    def do_edit_message(self, conn, request):
        account, _ = self.signed_in(conn)
        chat = self.open_chat_of(account, request)
        message = self.messages.get(request.get("id"))
        if not message or message["from_id"] != account["user_id"]:
            raise self.refused("malformed_request.id.invalid")
        text = self.checked_text(request)
        keys = self.checked_keys(request)
        self.check_signature(account, text, request, message["id"])
        if keys:
            chat["keys"][account["user_id"]] = dict(keys)
        message.update(text=request["text"], signature=request.get("signature", ""), edited=True)
        event_id = self.log_event(chat, "edited", message["id"], text=message["text"], from_id=message["from_id"])
        # The edit push names neither the writer nor carries a signature; its
        # "key" is the writer's wrapped chat key for the receiving device.
        pushed = {"event": "message_edited", "chat_id": message["chat_id"], "id": message["id"],
                  "text": message["text"], "message_event_id": event_id}
        self.relay_message(chat, message, pushed, conn)
        return {"message_event_id": event_id}

    def _status_change(self, conn, request, status, event):
        account, _ = self.signed_in(conn)
        by_chat = {}
        for mid in request.get("ids", []):
            message = self.messages.get(mid)
            if not message or account["user_id"] not in self.chats[message["chat_id"]]["participants"]:
                continue
            if status == "read" and message["from_id"] != account["user_id"]:
                message.setdefault("read_by", set()).add(account["user_id"])
            if message["from_id"] != account["user_id"] and message["status"] != "read":
                message["status"] = status
                if status == "read" and message["lifetime"]:
                    self.expire_later(mid, message["lifetime"])
            by_chat.setdefault((message["chat_id"], message["from_id"]), []).append(mid)
        reply = {"event": event, "chat_id": 0, "ids": [], "by_id": account["user_id"]}
        own_devices = {}   # chat id -> ids, for the reader's other devices
        for (chat_id, sender), ids in by_chat.items():
            self.push(sender, {"event": event, "chat_id": chat_id, "ids": ids, "by_id": account["user_id"]},
                      skip_conn=conn)
            reply.update(chat_id=chat_id, ids=reply["ids"] + ids)
            if event == "messages_read" and sender != account["user_id"]:
                own_devices.setdefault(chat_id, []).extend(ids)
        for chat_id, ids in own_devices.items():
            self.push(account["user_id"], {"event": event, "chat_id": chat_id, "ids": ids,
                                           "by_id": account["user_id"]}, skip_conn=conn)
        return reply

    def expire_later(self, message_id, seconds):
        # A read message with a lifetime is dropped when it runs out, as the clients drop theirs.
        asyncio.get_event_loop().call_later(seconds, self.messages.pop, message_id, None)

    def do_set_messages_delivered(self, conn, request):
        return self._status_change(conn, request, "delivered", "messages_delivered")

    def do_set_messages_read(self, conn, request):
        reply = self._status_change(conn, request, "read", "messages_read")
        reply.pop("event")
        return reply

    def do_delete_messages(self, conn, request):
        account, _ = self.signed_in(conn)
        ids = [mid for mid in request.get("ids", []) if mid in self.messages
               and self.messages[mid]["from_id"] == account["user_id"]]
        if not ids:
            return {"event": "messages_deleted", "chat_id": 0, "ids": [], "message_event_id": 0}
        chat_id = self.messages[ids[0]]["chat_id"]
        chat = self.chats[chat_id]
        me = account["user_id"]
        for mid in ids:
            self.messages.pop(mid)
            event_id = self.log_event(chat, "deleted", mid, by_id=me)
        event = {"event": "messages_deleted", "chat_id": chat_id, "ids": ids, "message_event_id": event_id,
                 "by_id": me}
        if request.get("for_everyone"):
            for uid in self.chats[chat_id]["participants"]:
                self.push(uid, event, skip_conn=conn)
        return event

    def do_clear_history(self, conn, request):
        account, _ = self.signed_in(conn)
        chat = self.chat_of(account, request)
        up_to = min(int(request.get("up_to_id", 0)), MAX_SAFE_ID)
        for mid in [m for m, v in self.messages.items() if v["chat_id"] == request["chat_id"] and m <= up_to]:
            self.messages.pop(mid)
        event_id = self.log_event(chat, "history_cleared_up_to", up_to)
        body = {"event": "history_cleared", "chat_id": request["chat_id"], "up_to_id": up_to,
                "message_event_id": event_id}
        # The history is gone for everyone: the members and the clearer's other devices hear it now.
        for uid in chat["participants"]:
            self.push(uid, dict(body), skip_conn=conn)
        return body

    def do_get_message_events(self, conn, request):
        account, session = self.signed_in(conn)
        chat = self.chat_of(account, request)
        after = int(request.get("relative_to", 0))
        amount = max(0, min(int(request.get("amount", 300)), 300))
        device_id = str(session.get("device_id", ""))
        events = []
        for event in chat["events"]:
            if event["id"] <= after or len(events) >= amount:
                continue
            event = dict(event)
            if event["event"] == "edited":
                event["key"] = chat["keys"].get(event["from_id"], {}).get(device_id, "")
            if getattr(self, "event_id_first", False):
                event = {"id": event["id"], **event}
            events.append(event)
        return {"events": events}

    def do_trust_user(self, conn, request):
        account, _ = self.signed_in(conn)
        other = self.account_by_id(request.get("user_id"))
        key = bytes.fromhex(other.get("signing_key", "")) if other else b""
        if not other or not _signature_valid(account.get("signing_key"), key, request.get("trust_signature")):
            raise self.refused("malformed_request.trust_signature.invalid")
        account.setdefault("trust_signatures", {})[str(other["user_id"])] = request["trust_signature"]
        self.save()
        return {"event": "user_trusted", "user_id": other["user_id"],
                "trust_signature": request["trust_signature"]}

    # ---- commands ----

    def run_messaging_command(self, command):
        """True when the command was one of the relay's."""
        if command.get("cmd") == "gather_pushes":
            self.gathering.add(int(command["user_id"]))
            return True
        if command.get("cmd") == "push_members":
            self.push_changes.append({k: command[k] for k in ("event", "members", "count") if k in command})
            return True
        if command.get("cmd") == "event_members":
            self.event_id_first = bool(command.get("id_first", False))
            return True
        if command.get("cmd") == "flush_pushes":
            self.flush_gathered()
            return True
        if command.get("cmd") == "accept_contact":
            # The account accepts the other's request as from a device of its own
            # that is not connected (for roads about other things than requests).
            self.add_contact(self.accounts()[command["login"]], self.accounts()[command["of"]])
            self.save()
            return True
        if command.get("cmd") == "unread":
            account = self.accounts()[command["login"]]
            me = account["user_id"]
            statuses = {str(mid): m["status"] for mid, m in self.messages.items()
                        if m["from_id"] != me and me in self.chats.get(m["chat_id"], {}).get("participants", ())}
            report(event="unread", login=command["login"],
                   chats={str(c): n for c, n in self.unread_counts(account).items()}, statuses=statuses)
            return True
        if command.get("cmd") != "device_private_key":
            return False
        with open(command["pem_file"], "rb") as f:
            self.private_keys[int(command["device_id"])] = serialization.load_pem_private_key(
                f.read(), password=None)
        return True
