#!/usr/bin/python3
"""Varno protocol server for tests and local development (TLS, 127.0.0.1 only).

  varno_server.py --cert FILE --key FILE [--port N] [--state-file FILE]
                  [--standalone] [--first-user-id N] [--files-dir DIR] [--strict]

Serves files over HTTPS on the same port (file_service.py) and speaks the account part of the client's JSON protocol with its own state:
sign_up, sign_in (with the "new_guid" move of a device), authorize, log_out,
update_keys, set_device_info, set_device_locale, check_login_availability,
get_time_difference, and through MessagingRelay (messaging_relay.py) the
contacts, chats and messages with their pushes between connected clients, and
through UserSearch (user_search.py) the contact search "search_users", through
ChatActions (chat_actions.py) group chats and the other contact actions, and
through AccountActions (account_actions.py) password change, PIN codes and
devices, through HistoryService (history_service.py) history pages, message
statuses and stats and an offline queue, through Presence (presence.py) the
pushes of users and devices going online and offline, and through ScriptedPeer
(scripted_peer.py) accounts whose voice messages the server writes itself.
It issues 32-byte home and session keys, keeps the published keys and accepts a device key, a signing key
or a trust signature only after checking the Ed25519 signatures (PyNaCl).
Unknown actions get {"event": "error", "type": "malformed_request.action.unknown"}.

Everything the loopback server reports and takes (see loopback_server.py) is
available too. Further records on stdout:
  {"event": "request", "conn": id, "action": "...", "request": {...}}
  {"event": "reply", "conn": id, "action": "...", "reply": {...}}
  {"event": "keys_accepted", "user_id": N, "device_id": N, "signing_key": hex,
   "public_key_signature_verified": bool}
  {"event": "keys_rejected", "user_id": N, "reason": "..."}
  {"event": "account", ...}             answer to "account"
  {"event": "derived", "passkey": hex, "signing_key": hex}   answer to "derive"

Further commands on stdin:
  {"cmd": "fault", "action": "sign_in", "kind": K, ["skip": 0], ["count": 1], ...}
      the next `count` requests of the action after `skip` untouched ones are
      answered differently (with "chat_id": N, only requests of that chat
      count; with "user_id": N, only those of that user's connections). Kinds:
        "error"     {"event": "error"} plus "type", "attempts_left", "unblocked_at"
                    as given in the command
        "override"  the normal reply with the command's "fields" merged in, and
                    the items of its "append" ({"array": [...]}) added at the
                    end of the reply's arrays of those names; "first"
                    ({"array": {member: value}}) changes the members of the
                    first item of those arrays, "records" ({member: value},
                    null: the member is left out) those of every record of
                    the reply's "contacts"
        "raw"       the command's "reply" object as it is (plus "request_id"); with
                    "pad": N a member "padding" of N letters is added first
        "malformed" a success reply whose members have the wrong JSON types
        "silent"    no reply at all; with "processed": true the request takes
                    effect first (its pushes go out), only the answer is lost
        "cut"       no reply: the connection is cut (TCP, no close frame) instead;
                    with "processed": true the request takes effect first
        "hold"      no reply yet (reported as {"event": "held", "conn": id,
                    "action": "..."}): the request is carried out and answered
                    only on {"cmd": "release"}, with the state of that moment
                    (later requests and pushes of the connection go first);
                    with "processed": true it takes effect at once (a message
                    is stored and pushed to the others) and only its reply waits
        "delay"     the normal reply
        "forge_sender"  the normal reply with the "from_id" of every item of its
                    "messages" written by "from_id" changed to "as_id" (a server
                    that passes one member's message off as another's)
        "trickle"   no reply; instead one text message that never ends is written
                    straight to the socket at "rate" bytes a second (default
                    1024) in four pieces a second, until the connection ends:
                    a single frame that announces "size" bytes (default 60 MiB;
                    pings are not answered inside it), or with "frames": true
                    each piece a continuation frame of its own (pings answered
                    between them)
        "stall"     the normal reply, but when it holds an item whose "id" is
                    "in_id" it is written as one uncompressed frame straight to
                    the socket that stalls for good inside that item's "text"
                    (pings are not answered inside it)
      With "delay": S (any kind), the reply leaves S seconds late, so that a
      client's waiting state lasts long enough to be seen from outside.
  {"cmd": "clear_faults", ["action": "..."]}   every fault, or those of one action
  {"cmd": "release", ["action": "..."]}        answers the held requests (of one action)
  {"cmd": "account", "login": "..."}    reports the account's state
  {"cmd": "derive", "login": "...", "password": "..."}
      passkey and Ed25519 public key computed here, independently of the client
  {"cmd": "add_account", "login": "...", "password": "...", ["user_id": N],
   ["guid": hex], ["new_devices_allowed": bool]}
      an account created from the password (passkey derived here), optionally
      with one device known by its GUID
  {"cmd": "set_account", "login": "...", ...}  changes "new_devices_allowed",
      "nickname", "pin_set", "destruction_pin_set", "device_locked" (all devices)
  {"cmd": "next_user_id", "value": N}

With --strict every reply and push carries only the members the protocol
describes (described_shapes.py), and a new message is pushed to the device
that sent it as well, ahead of the answer to its request.

With --standalone the server reads no commands and runs until SIGINT/SIGTERM;
with --state-file the accounts and every other record (chats and their
members, keys and events, messages, key sets; server_records.py) survive a
restart: the file is written after every request and account change.
"""
import argparse
import asyncio
import base64
import binascii
import hashlib
import json
import os
import secrets
import signal
import struct
import sys
import time

import nacl.exceptions
import nacl.pwhash.argon2i
import nacl.signing
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_service import FileService  # noqa: E402
from loopback_server import LoopbackServer, records_held, report, serve  # noqa: E402
import loopback_server  # noqa: E402
import server_records  # noqa: E402
from account_actions import AccountActions  # noqa: E402
from chat_actions import ChatActions  # noqa: E402
from described_shapes import reply_shape  # noqa: E402
from history_service import HistoryService  # noqa: E402
from media_service import DEFAULT_PACKS, MediaService  # noqa: E402
from messaging_relay import MessagingRelay, with_members  # noqa: E402
from presence import Presence  # noqa: E402
from scripted_peer import ScriptedPeer  # noqa: E402
from update_service import UpdateService  # noqa: E402
from user_search import UserSearch  # noqa: E402

SALT_PREFIX = b"pelko"
PASSKEY_OPS, PASSKEY_MEM = 3, 128 * 1024 * 1024
SEED_OPS, SEED_MEM = 10, 512 * 1024 * 1024
PROTOCOL = 10


# ---- key derivation, from the protocol description ----

# answer(): no reply, the connection is cut instead.
CUT = object()


def login_salt(login):
    return hashlib.sha256(SALT_PREFIX + login.encode("utf-8")).digest()[:16]


def derive_passkey(login, password):
    """Two SHA-256 steps over the login and the password, then Argon2i."""
    name = login.encode("utf-8")
    inner = hashlib.sha256(name + password).digest()
    inner = hashlib.sha256(name + inner).digest()
    return nacl.pwhash.argon2i.kdf(32, inner, login_salt(login),
                                   opslimit=PASSKEY_OPS, memlimit=PASSKEY_MEM)


def derive_signing_key(login, password):
    seed = nacl.pwhash.argon2i.kdf(32, password, login_salt(login),
                                   opslimit=SEED_OPS, memlimit=SEED_MEM)
    return nacl.signing.SigningKey(seed).verify_key.encode().hex()


# ---- checks of what clients send ----

class Refused(Exception):
    """An error reply: the "type" code, and further members of the reply."""

    def __init__(self, code, **extra):
        super().__init__(code)
        self.extra = extra


def hex_bytes(value, size, name):
    if not isinstance(value, str):
        raise Refused("malformed_request.%s.malformed" % name)
    try:
        data = bytes.fromhex(value)
    except ValueError:
        raise Refused("malformed_request.%s.malformed" % name)
    if len(data) != size:
        raise Refused("malformed_request.%s.malformed" % name)
    return data


def b64_bytes(value, name):
    try:
        return base64.b64decode(value, validate=True)
    except (binascii.Error, TypeError, ValueError):
        raise Refused("malformed_request.%s.malformed" % name)


def verify(signing_key_hex, message, signature_b64, name):
    try:
        nacl.signing.VerifyKey(bytes.fromhex(signing_key_hex)).verify(message, b64_bytes(signature_b64, name))
    except (nacl.exceptions.BadSignatureError, ValueError, TypeError):
        raise Refused("malformed_request.%s.invalid" % name)


def check_device_key(pem):
    if not isinstance(pem, str) or "BEGIN RSA PUBLIC KEY" not in pem:
        raise Refused("malformed_request.public_key.malformed")
    try:
        key = serialization.load_pem_public_key(pem.encode("utf-8"))
    except ValueError:
        raise Refused("malformed_request.public_key.malformed")
    if not isinstance(key, rsa.RSAPublicKey) or key.key_size != 4096:
        raise Refused("malformed_request.public_key.malformed")


def now_ms():
    return int(time.time() * 1000)


class VarnoServer(MediaService, AccountActions, ChatActions, UpdateService, UserSearch, FileService,
                  HistoryService, MessagingRelay, Presence, ScriptedPeer, LoopbackServer):
    Refused = Refused

    def __init__(self, state_file=None, first_user_id=3000, files_dir=None):
        super().__init__()
        self.init_messaging()
        self.init_presence()
        self.init_history()
        self.init_files(files_dir)
        self.init_media()
        self.state_file = state_file
        # Saves follow each change at once, unless spaced: the development
        # server (--standalone) must not spend its time writing a long history
        # again for every message of a burst, while clients wait to connect.
        self.throttle_saves = False
        self.save_pending = False
        self.next_save_at = 0.0
        self.state = {"next_user_id": first_user_id, "next_device_id": 1, "accounts": {}}
        if state_file and os.path.exists(state_file):
            with open(state_file) as f:
                self.state = json.load(f)
            server_records.restore(self, self.state.pop("records", None))
        self.faults = []
        self.held = []            # (conn, action, request, reply or None) of requests held by a "hold" fault
        self.stall_in = {}        # conn -> the id of the item the next reply stalls in ("stall" fault)
        self.reply_delay = 0   # seconds the reply being made leaves late (a fault's "delay")
        self.seen = {}            # action -> requests seen (for fault "skip")
        self.sessions = {}        # conn -> {"login", "device_id", "new_device_guid"}

    # ---- state ----

    def save(self):
        """Writes the state to the state file: at once, unless saves are
        spaced (throttle_saves) and the last one was so recent that writing
        again now would take more than a fifth of the server's time (a long
        history in a burst of requests); then once that time has passed."""
        if not self.state_file or self.save_pending:
            return
        wait = self.next_save_at - time.monotonic()
        if not self.throttle_saves or wait <= 0:
            self.save_now()
            return
        self.save_pending = True
        asyncio.get_running_loop().call_later(wait, self.save_now)

    def save_now(self):
        self.save_pending = False
        if not self.state_file:
            return
        started = time.monotonic()
        self.write_state()
        self.next_save_at = time.monotonic() + 4 * (time.monotonic() - started)

    def write_state(self):
        tmp = self.state_file + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump(dict(self.state, records=server_records.snapshot(self)), f, indent=1)
        os.replace(tmp, self.state_file)

    def accounts(self):
        return self.state["accounts"]

    def new_account(self, login, passkey_hex, user_id=None):
        if user_id is None:
            user_id = self.state["next_user_id"]
            self.state["next_user_id"] += 1
        account = {"login": login, "user_id": user_id, "passkey": passkey_hex, "nickname": "",
                   "home_key": "", "signing_key": "", "new_devices_allowed": True, "pin_set": False,
                   "destruction_pin_set": False, "client_message_id": 1, "devices": {},
                   "trust_signatures": {}}
        self.accounts()[login] = account
        return account

    def new_device(self, account, guid):
        device_id = self.state["next_device_id"]
        self.state["next_device_id"] += 1
        account["devices"][str(device_id)] = {
            "guid": guid, "session_key": secrets.token_bytes(32).hex(), "public_key": "",
            "public_key_signature": "", "name": "", "description": "", "locale": "", "locked": False,
            "time_created": int(time.time())}
        return device_id

    def find_session(self, session_key):
        for account in self.accounts().values():
            for device_id, device in account["devices"].items():
                if session_key and device["session_key"] == session_key:
                    return account, int(device_id)
        return None, 0

    def device_by_guid(self, account, guid):
        for device_id, device in account["devices"].items():
            if guid and device["guid"] == guid:
                return int(device_id)
        return 0

    def login_data(self, account, device_id):
        device = account["devices"].get(str(device_id), {})
        pem = device.get("public_key", "")
        return {
            "nickname": account["nickname"],
            "time_difference": 0,
            "new_devices_allowed": account["new_devices_allowed"],
            "pin_set": account["pin_set"],
            "destruction_pin_set": account["destruction_pin_set"],
            "device_locale": device.get("locale", ""),
            "signing_key": account["signing_key"],
            "home_key": account["home_key"],
            "client_message_id": account["client_message_id"],
            "public_key_hash": hashlib.sha1(pem.encode("utf-8")).hexdigest() if pem else "",
            "public_key_signed": bool(device.get("public_key_signature")),
        }

    # ---- requests ----

    async def on_message(self, conn, ws, message):
        await super().on_message(conn, ws, message)
        if isinstance(message, bytes):
            return
        try:
            request = json.loads(message)
        except ValueError:
            report(event="bad_request", conn=conn, reason="not JSON")
            return
        if not isinstance(request, dict):
            report(event="bad_request", conn=conn, reason="not an object")
            return
        action = request.get("action", "")
        # A request's records (with the pushes it caused, which leave later)
        # reach the pipe in one write, before its reply or cut.
        with records_held():
            report(event="request", conn=conn, action=action, request=request)
            self.answering = conn
            self.reply_delay = 0
            try:
                reply = self.answer(conn, action, request)
            finally:
                self.answering = None
            # A sign-in, a sign-out or a forced log-out changes who is online.
            self.update_presence()
            delay = self.reply_delay
            if self.strict and isinstance(reply, dict):
                reply = reply_shape(action, reply)
            # Whatever the request changed survives a restart.
            self.save()
            if reply is CUT:
                report(event="cut", conn=conn, action=action)
            elif reply is not None:
                if "request_id" in request:
                    reply["request_id"] = request["request_id"]
                report(event="reply", conn=conn, action=action, reply=reply)
        if reply is CUT:
            ws.transport.abort()
            return
        early, self.before_reply = self.before_reply, []
        for body in early:
            await ws.send(json.dumps(body, indent=4))
        if reply is None:
            return
        if delay > 0:
            await asyncio.sleep(delay)
        text = json.dumps(reply, indent=4)
        if not self.stall_inside(ws, text, self.stall_in.pop(conn, None)):
            await ws.send(text)

    @staticmethod
    def stall_inside(ws, text, item_id):
        """Writes the reply as a frame that stalls inside the text of the item
        `item_id` (loopback_server.stall): false when the reply holds no such item."""
        if item_id is None:
            return False
        at = text.find('"id": %d,' % item_id)
        at = text.find('"text": "', at) if at >= 0 else -1
        if at < 0:
            return False
        loopback_server.stall(ws, text, at + 20)
        return True

    def take_fault(self, action, request=None, conn=None):
        count = self.seen.get(action, 0)
        self.seen[action] = count + 1
        for fault in self.faults:
            if fault["action"] != action:
                continue
            if "chat_id" in fault and (request or {}).get("chat_id") != fault["chat_id"]:
                continue
            if "user_id" in fault:
                account = self.accounts().get(self.sessions.get(conn, {}).get("login", ""))
                if not account or account["user_id"] != fault["user_id"]:
                    continue
            if fault.get("skip", 0) > 0:
                fault["skip"] -= 1
                continue
            fault["count"] = fault.get("count", 1) - 1
            if fault["count"] <= 0:
                self.faults.remove(fault)
            return fault
        return None

    def answer(self, conn, action, request):
        fault = self.take_fault(action, request, conn)
        if fault:
            self.reply_delay = float(fault.get("delay", 0))
        if fault and fault["kind"] == "silent":
            if fault.get("processed", False):
                self.run_action(conn, action, request)
            return None
        if fault and fault["kind"] == "cut" and not fault.get("processed", False):
            return CUT
        if fault and fault["kind"] == "trickle":
            ws = self.connections.get(conn)
            if ws is not None:
                asyncio.get_running_loop().create_task(self.trickle(ws, fault))
            return None
        if fault and fault["kind"] == "error":
            reply = {"event": "error", "type": fault.get("type", "")}
            for key in ("attempts_left", "unblocked_at"):
                if key in fault:
                    reply[key] = fault[key]
            return reply
        if fault and fault["kind"] == "raw":
            if "pad" in fault:
                return {"padding": "x" * int(fault["pad"]), **fault.get("reply", {})}
            return dict(fault.get("reply", {}))
        if fault and fault["kind"] == "malformed":
            return {"user_id": "seven", "device_id": [], "session_key": 12, "home_key": {"x": 1},
                    "time_difference": "late"}
        if fault and fault["kind"] == "hold":
            reply = None
            if fault.get("processed", False):
                reply, _ = self.run_action(conn, action, request)
                if reply is None:
                    return None
                if self.strict:
                    reply = reply_shape(action, reply)
            self.held.append((conn, action, request, reply))
            report(event="held", conn=conn, action=action)
            return None
        reply, refused = self.run_action(conn, action, request)
        if refused:
            return reply
        if fault and fault["kind"] == "override":
            reply.update(fault.get("fields", {}))
            for key, extra in fault.get("append", {}).items():
                reply[key] = list(reply.get(key, [])) + list(extra)
            for key, members in fault.get("first", {}).items():
                if reply.get(key):
                    reply[key][0] = with_members(reply[key][0], members)
            if "records" in fault:
                reply["contacts"] = {chat: with_members(record, fault["records"])
                                     for chat, record in reply.get("contacts", {}).items()}
        if fault and fault["kind"] == "stall":
            self.stall_in[conn] = int(fault["in_id"])
        if fault and fault["kind"] == "forge_sender":
            for message in reply.get("messages", []):
                if message.get("from_id") == fault.get("from_id"):
                    message["from_id"] = fault.get("as_id")
        if fault and fault["kind"] == "cut":
            return CUT
        return reply

    @staticmethod
    async def trickle(ws, fault):
        """Writes the endless message of a "trickle" fault until the connection ends."""
        piece = max(1, int(fault.get("rate", 1024)) // 4)
        frames = bool(fault.get("frames", False))
        size = int(fault.get("size", 60 * 1024 * 1024))
        first = True
        written = 0
        while not ws.transport.is_closing() and (frames or written + piece <= size):
            data = b"x" * piece
            if frames:
                opcode = 0x01 if first else 0x00   # text, then continuation; never the last
                length = bytes([len(data)]) if len(data) < 126 else bytes([126]) + struct.pack("!H", len(data))
                data = bytes([opcode]) + length + data
            elif first:
                # A pong cannot go out inside the frame: the server holds its pings.
                ws.inside_frame = True
                data = bytes([0x81, 127]) + struct.pack("!Q", size) + data
            ws.transport.write(data)
            first = False
            written += piece
            await asyncio.sleep(0.25)

    def run_action(self, conn, action, request):
        """The action's reply (None: answered later, or never), and whether it is a refusal."""
        handler = getattr(self, "do_" + action, None) if action.isidentifier() else None
        try:
            if handler is None:
                raise Refused("malformed_request.action.unknown")
            return handler(conn, request), False
        except Refused as e:
            return dict(e.extra, event="error", type=str(e)), True

    async def release_held(self, action=None):
        """Answers the held requests (of one action, or all) with the state of now."""
        held = [h for h in self.held if action is None or h[1] == action]
        self.held = [h for h in self.held if h not in held]
        for conn, name, request, done in held:
            ws = self.connections.get(conn)
            if ws is None:
                continue
            with records_held():
                reply = done
                if reply is None:
                    reply, _ = self.run_action(conn, name, request)
                self.save()
                if reply is None:
                    continue
                if "request_id" in request:
                    reply["request_id"] = request["request_id"]
                report(event="reply", conn=conn, action=name, reply=reply)
            await ws.send(json.dumps(reply, indent=4))

    def session(self, conn):
        return self.sessions.get(conn, {})

    def signed_in(self, conn):
        s = self.session(conn)
        account = self.accounts().get(s.get("login", ""))
        if not account:
            raise Refused("irrelevant_request")
        return account, s

    @staticmethod
    def check_identity(request, with_guid=True):
        if request.get("protocol") != PROTOCOL or not isinstance(request.get("app"), str):
            raise Refused("malformed_request.protocol.invalid")
        if not isinstance(request.get("client_time"), (int, float)):
            raise Refused("malformed_request.client_time.invalid")
        if with_guid:
            hex_bytes(request.get("guid"), 32, "guid")

    def do_sign_up(self, conn, request):
        self.check_identity(request, with_guid=False)
        login = request.get("login")
        if not isinstance(login, str) or len(login) < 3:
            raise Refused("malformed_request.login.malformed")
        passkey = hex_bytes(request.get("passkey"), 32, "passkey").hex()
        if login in self.accounts():
            raise Refused("malformed_request.login.invalid")
        account = self.new_account(login, passkey)
        device_id = self.new_device(account, "")
        self.sessions[conn] = {"login": login, "device_id": device_id}
        self.save()
        return {"user_id": account["user_id"], "device_id": device_id, "time_difference": 0,
                "session_key": account["devices"][str(device_id)]["session_key"]}

    def do_sign_in(self, conn, request):
        self.check_identity(request)
        login = request.get("login")
        account = self.accounts().get(login) if isinstance(login, str) else None
        if not account:
            raise Refused("malformed_request.login.invalid")
        passkey = hex_bytes(request.get("passkey"), 32, "passkey")
        if not secrets.compare_digest(passkey.hex(), account["passkey"]):
            raise Refused("invalid.passkey.invalid")
        guid = request["guid"].lower()
        if "new_guid" in request:
            new_guid = hex_bytes(request.get("new_guid"), 32, "new_guid").hex()
            moved = self.device_by_guid(account, guid)
            if moved:
                account["devices"][str(moved)]["guid"] = new_guid
            guid = new_guid
        device_id = self.device_by_guid(account, guid)
        if device_id and account["devices"][str(device_id)]["locked"]:
            raise Refused("invalid.device_locked")
        reply = {"user_id": account["user_id"], "device_id": device_id}
        if device_id:
            device = account["devices"][str(device_id)]
            device["session_key"] = secrets.token_bytes(32).hex()
            reply["session_key"] = device["session_key"]
            self.sessions[conn] = {"login": login, "device_id": device_id}
        else:
            self.sessions[conn] = {"login": login, "device_id": 0, "new_device_guid": guid}
        self.save()
        reply.update(self.login_data(account, device_id))
        return reply

    def do_authorize(self, conn, request):
        self.check_identity(request)
        session_key = hex_bytes(request.get("session_key"), 32, "session_key").hex()
        account, device_id = self.find_session(session_key)
        # A device made by sign_up is bound to its GUID by its first update_keys;
        # until then its session key alone names it.
        bound = account["devices"][str(device_id)]["guid"] if account else ""
        if not account or (bound and bound != request["guid"].lower()):
            raise Refused("irrelevant_request")
        if account["devices"][str(device_id)]["locked"]:
            raise Refused("invalid.device_locked")
        self.check_pin(account, device_id, request)
        self.note_authorized(account, device_id)
        self.sessions[conn] = {"login": account["login"], "device_id": device_id}
        return self.login_data(account, device_id)

    def do_log_out(self, conn, request):
        s = self.sessions.pop(conn, {})
        account = self.accounts().get(s.get("login", ""))
        if account and s.get("device_id"):
            account["devices"][str(s["device_id"])]["session_key"] = ""
            self.save()
        return {}

    def do_update_keys(self, conn, request):
        account, s = self.signed_in(conn)
        guid = hex_bytes(request.get("guid"), 32, "guid").hex()
        new_device = not s.get("device_id")
        if new_device and (guid != s.get("new_device_guid") or not account["new_devices_allowed"]):
            raise Refused("invalid.device.not_allowed")
        device = account["devices"].get(str(s.get("device_id")), {})
        if device.get("guid") and device["guid"] != guid:
            raise Refused("malformed_request.guid.invalid")

        # Everything is checked before anything is stored.
        home_key = ""
        if "home_key" in request:
            home_key = hex_bytes(request["home_key"], 32, "home_key").hex()
            if account["home_key"] and account["home_key"] != home_key:
                raise Refused("malformed_request.home_key.invalid")
        signing_key = account["signing_key"]
        if "signing_key" in request:
            signing_key = hex_bytes(request["signing_key"], 32, "signing_key").hex()
        pem = request.get("public_key", device.get("public_key", ""))
        if "public_key" in request:
            check_device_key(pem)
        signature = request.get("public_key_signature", "")
        if signature:
            if not signing_key or not pem:
                raise Refused("malformed_request.public_key_signature.invalid")
            verify(signing_key, pem.encode("utf-8"), signature, "public_key_signature")
        # Signatures of devices deleted meanwhile are left aside; the others must hold.
        own_signatures = {device_id: sig for device_id, sig in request.get("public_key_signatures", {}).items()
                          if device_id in account["devices"]}
        for device_id, sig in own_signatures.items():
            other = account["devices"][device_id]
            if not other["public_key"]:
                raise Refused("malformed_request.public_key_signatures.invalid")
            verify(signing_key, other["public_key"].encode("utf-8"), sig, "public_key_signatures")
        trust = request.get("trust_signatures", {})
        for user_id, sig in trust.items():
            other = next((a for a in self.accounts().values() if str(a["user_id"]) == user_id), None)
            if not other or not other["signing_key"]:
                raise Refused("malformed_request.trust_signatures.invalid")
            verify(signing_key, bytes.fromhex(other["signing_key"]), sig, "trust_signatures")

        published = (device.get("public_key", ""), device.get("public_key_signature", ""))
        if new_device:
            s["device_id"] = self.new_device(account, guid)
            device = account["devices"][str(s["device_id"])]
            s.pop("new_device_guid", None)
        device["guid"] = guid
        if home_key:
            account["home_key"] = home_key
        new_signing_key = signing_key != account["signing_key"]
        if new_signing_key:
            # A new signing key makes every signature of the old one void.
            for other in account["devices"].values():
                other["public_key_signature"] = ""
            account["signing_key"] = signing_key
        if "public_key" in request and pem != device["public_key"]:
            device["public_key"] = pem
            device["public_key_signature"] = ""
        if signature:
            device["public_key_signature"] = signature
        for device_id, sig in own_signatures.items():
            account["devices"][device_id]["public_key_signature"] = sig
        account["trust_signatures"].update(trust)
        if request.get("reset_client_message_id"):
            account["client_message_id"] = 1
        for member, field in (("device_name", "name"), ("device_description", "description"),
                              ("device_locale", "locale")):
            if isinstance(request.get(member), str):
                device[field] = request[member]
        self.save()
        if new_signing_key and not new_device:
            self.signing_key_changed(account)
        if signature and (device["public_key"], device["public_key_signature"]) != published:
            self.device_key_published(account, s["device_id"], conn)
        report(event="keys_accepted", user_id=account["user_id"], device_id=s["device_id"],
               signing_key=account["signing_key"], public_key_signature_verified=bool(signature))
        reply = {"device_id": s["device_id"]}
        if new_device:
            reply["session_key"] = device["session_key"]
        return reply

    def do_set_device_info(self, conn, request):
        account, s = self.signed_in(conn)
        device = account["devices"].get(str(request.get("device_id")))
        if not device:
            raise Refused("malformed_request.device_id.invalid")
        for key in ("name", "description"):
            if key in request:
                device[key] = request[key] if isinstance(request[key], str) else ""
        self.save()
        return {"event": "device_info_set", "device_id": request.get("device_id"),
                "name": device["name"], "description": device["description"]}

    def do_set_device_locale(self, conn, request):
        account, s = self.signed_in(conn)
        if not isinstance(request.get("locale"), str):
            raise Refused("malformed_request.locale.malformed")
        account["devices"][str(s["device_id"])]["locale"] = request["locale"]
        self.save()
        return {}

    def do_check_login_availability(self, conn, request):
        login = request.get("login")
        if not isinstance(login, str):
            raise Refused("malformed_request.login.malformed")
        return {"available": login not in self.accounts()}

    def do_get_time_difference(self, conn, request):
        client_time = request.get("client_time")
        if not isinstance(client_time, (int, float)):
            raise Refused("malformed_request.client_time.invalid")
        return {"time_difference": max(0, now_ms() - int(client_time))}

    async def handler(self, ws, path):
        try:
            await super().handler(ws, path)
        finally:
            self.sessions.pop(getattr(ws, "conn_id", 0), None)
            self.update_presence()

    # ---- commands ----

    async def run_command(self, command):
        try:
            await self.run_server_command(command)
        finally:
            # Released sign-ins and dropped devices change who is online.
            self.update_presence()

    async def run_server_command(self, command):
        name = command.get("cmd")
        if name == "fault":
            fault = dict(command)
            fault.pop("cmd")
            fault.pop("seq", None)
            if "action" not in fault or "kind" not in fault:
                raise ValueError("a fault needs an action and a kind")
            self.faults.append(fault)
        elif name == "clear_faults":
            self.faults = [f for f in self.faults if command.get("action") not in (None, f["action"])]
        elif name == "release":
            # Held requests of the protocol, and held file transfers unless one action is named.
            await self.release_held(command.get("action"))
            if "action" not in command:
                self.run_file_command(command)
        elif name == "account":
            account = self.accounts().get(command.get("login"))
            report(event="account", found=bool(account), **(account or {}))
        elif name == "derive":
            password = command.get("password", "").encode("utf-8")
            loop = asyncio.get_running_loop()
            passkey = await loop.run_in_executor(None, derive_passkey, command["login"], password)
            signing_key = ""
            if command.get("signing_key", True):
                signing_key = await loop.run_in_executor(None, derive_signing_key, command["login"], password)
            report(event="derived", login=command["login"], passkey=passkey.hex(), signing_key=signing_key)
        elif name == "add_account":
            login = command["login"]
            loop = asyncio.get_running_loop()
            passkey = await loop.run_in_executor(None, derive_passkey, login,
                                                 command.get("password", "").encode("utf-8"))
            account = self.new_account(login, passkey.hex(), command.get("user_id"))
            account["new_devices_allowed"] = bool(command.get("new_devices_allowed", True))
            if command.get("guid"):
                self.new_device(account, command["guid"])
            self.save()
        elif name == "set_account":
            account = self.accounts()[command["login"]]
            for key in ("new_devices_allowed", "nickname", "pin_set", "destruction_pin_set"):
                if key in command:
                    account[key] = command[key]
            if "device_locked" in command:
                for device in account["devices"].values():
                    device["locked"] = bool(command["device_locked"])
            self.save()
        elif name == "next_user_id":
            self.state["next_user_id"] = int(command["value"])
        elif not (self.run_messaging_command(command) or self.run_history_command(command)
                  or self.run_file_command(command) or self.run_peer_command(command)):
            await super().run_command(command)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--state-file")
    parser.add_argument("--standalone", action="store_true",
                        help="read no commands; run until SIGINT or SIGTERM")
    parser.add_argument("--first-user-id", type=int, default=3000)
    parser.add_argument("--files-dir", help="folder of the file service (default: a temporary one)")
    parser.add_argument("--mask-secrets", action="store_true", help="records carry secret values masked")
    parser.add_argument("--no-deflate", action="store_true", help="decline permessage-deflate")
    parser.add_argument("--ping-interval", type=float, help="seconds between the server's pings (default: none)")
    parser.add_argument("--ping-timeout", type=float, default=20,
                        help="seconds the server waits for a pong before it drops the connection")
    parser.add_argument("--max-message", type=int, default=loopback_server.MAX_MESSAGE,
                        help="the largest message taken, in bytes (default: 1 MiB)")
    parser.add_argument("--strict", action="store_true",
                        help="replies and pushes carry only the members the protocol describes; a new message "
                             "goes back to the device that sent it too, before the answer")
    args = parser.parse_args()
    loopback_server.PING_INTERVAL = args.ping_interval
    loopback_server.PING_TIMEOUT = args.ping_timeout
    loopback_server.MASK_SECRETS = args.mask_secrets
    loopback_server.DEFLATE = not args.no_deflate
    loopback_server.MAX_MESSAGE = args.max_message

    server = VarnoServer(args.state_file, args.first_user_id, args.files_dir)
    server.strict = args.strict
    if args.standalone:
        server.set_packs(DEFAULT_PACKS)
        server.throttle_saves = True

    async def run_until_signal():
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGINT, signal.SIGTERM):
            loop.add_signal_handler(sig, server.stopped.set)
        await server.stopped.wait()

    try:
        await serve(server, args.cert, args.key, args.port,
                    run_until_signal if args.standalone else server.read_commands)
    finally:
        if server.save_pending:
            server.save_now()
        server.close_files()

if __name__ == "__main__":
    asyncio.run(main())
