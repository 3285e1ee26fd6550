"""Account actions of the test server: password change, PIN codes, devices.

A mixin for the account server (varno_server.py). Every action needs a
signed-in connection; the ones that can harm the account ("change_passkey",
the PIN actions, "delete_device", "lock_device", "allow_new_devices",
"disallow_new_devices") need the account's "passkey" as well (a wrong one is
refused with "invalid.passkey.invalid", a missing one with
"malformed_request.passkey.missing"), and a device id must name a device of
the asker's own account ("malformed_request.device_id.invalid").

  change_passkey          old_passkey, new_passkey -> {}
  set_pin / delete_pin    passkey, [pin] -> {}; a PIN equal to the destruction
                          PIN is refused ("malformed_request.pin.invalid");
                          removing the PIN removes the destruction PIN too
  set_destruction_pin / delete_destruction_pin   passkey, [destruction_pin] -> {}
  get_devices_list        -> {"devices": {id: {ip, name, description, online,
                          logged_in, locked, time_created, time_last_authorized}}}
  delete_device, lock_device, unlock_device, log_device_out   device_id
                          (a locked device keeps its session but is refused
                          at sign-in and authorisation: "invalid.device_locked")
  allow_new_devices, disallow_new_devices
The device and PIN actions answer with the event the account's other
connections get as a push ("device_locked", "pin_set", ...); a locked,
deleted or logged-out device loses its session, and its connections get
{"event": "logged_out"}.

With a PIN set, "authorize" needs the right "pin": none gives
"malformed_request.pin.missing", a wrong one "invalid.pin.invalid" with
"attempts_left". After a new signing key every user who shares a chat with
the account gets {"event": "signing_key_updated", "user_id", "signing_key"},
and the trust others gave the old key is void. A deleted device's
"device_deleted" push goes to them too (they wrapped chat keys for it), and
so does a device's newly signed key ("device_updated": user_id, device_id,
public_key, public_key_signature, ip, time_created, time_last_authorized),
to the account's other connections as well: the next chat key is wrapped for
the new device without anybody signing in again.
"""
import asyncio
import hashlib
import json
import secrets
import time

from loopback_server import report

PIN_ATTEMPTS = 5


def _code_hash(code):
    return hashlib.sha256(code.encode("utf-8")).hexdigest()


class AccountActions:
    """Mixin: needs signed_in, accounts, sessions, connections, push, conns_of,
    chats, save and Refused of the host server."""

    # ---- helpers ----

    def check_passkey(self, account, request, member="passkey"):
        value = request.get(member)
        if value is None:
            raise self.Refused("malformed_request.%s.missing" % member)
        if not isinstance(value, str) or not secrets.compare_digest(value.lower(), account["passkey"]):
            raise self.Refused("invalid.%s.invalid" % member)

    def own_device(self, account, request):
        device_id = request.get("device_id")
        if not isinstance(device_id, int) or str(device_id) not in account["devices"]:
            raise self.Refused("malformed_request.device_id.invalid")
        return device_id, account["devices"][str(device_id)]

    def conns_of_device(self, device_id):
        return [conn for conn, s in self.sessions.items()
                if s.get("device_id") == device_id and conn in self.connections]

    def push_account(self, account, event, skip_conn=None):
        self.push(account["user_id"], event, skip_conn=skip_conn)

    def send_to(self, conn, body):
        report(event="push", conn=conn, push=body)
        asyncio.ensure_future(self.connections[conn].send(json.dumps(body, indent=4)))

    def drop_device_connections(self, device_id):
        for conn in self.conns_of_device(device_id):
            self.send_to(conn, {"event": "logged_out"})
            self.sessions.pop(conn, None)

    def end_device_session(self, account, device_id):
        """The device must sign in again: its session key goes, its connections hear it."""
        account["devices"][str(device_id)]["session_key"] = ""
        self.drop_device_connections(device_id)

    def device_event(self, conn, account, event, device_id):
        body = {"event": event, "device_id": device_id}
        self.push_account(account, body, skip_conn=conn)
        self.save()
        return dict(body)

    # ---- password ----

    def do_change_passkey(self, conn, request):
        account, _ = self.signed_in(conn)
        self.check_passkey(account, request, "old_passkey")
        new_passkey = self.hex_member(request, "new_passkey", 32)
        account["passkey"] = new_passkey
        self.save()
        return {}

    def hex_member(self, request, name, size):
        value = request.get(name)
        try:
            data = bytes.fromhex(value) if isinstance(value, str) else b""
        except ValueError:
            data = b""
        if len(data) != size:
            raise self.Refused("malformed_request.%s.malformed" % name)
        return data.hex()

    def signing_key_changed(self, account):
        """Called by update_keys after the account's signing key changed."""
        me = str(account["user_id"])
        for other in self.accounts().values():
            other.get("trust_signatures", {}).pop(me, None)
        self.push_chat_partners(account, {"event": "signing_key_updated", "user_id": account["user_id"],
                                          "signing_key": account["signing_key"]})

    def push_chat_partners(self, account, body):
        """Pushes to every other user who shares a chat with the account, once each."""
        told = set()
        for chat in self.chats.values():
            if account["user_id"] not in chat["participants"]:
                continue
            for uid in chat["participants"]:
                if uid != account["user_id"] and uid not in told:
                    told.add(uid)
                    self.push(uid, body)

    # ---- PIN codes ----

    def _set_code(self, conn, request, member, enable):
        account, _ = self.signed_in(conn)
        self.check_passkey(account, request)
        codes = account.setdefault("codes", {})
        if enable:
            code = request.get(member)
            if not isinstance(code, str):
                raise self.Refused("malformed_request.%s.malformed" % member)
            other = "destruction_pin" if member == "pin" else "pin"
            if codes.get(other) == _code_hash(code):
                raise self.Refused("malformed_request.pin.invalid")
            codes[member] = _code_hash(code)
        else:
            codes.pop(member, None)
            if member == "pin":
                codes.pop("destruction_pin", None)
        account["pin_set"] = "pin" in codes
        account["destruction_pin_set"] = "destruction_pin" in codes
        account["pin_attempts"] = PIN_ATTEMPTS
        events = {("pin", True): "pin_set", ("pin", False): "pin_deleted",
                  ("destruction_pin", True): "destruction_pin_set",
                  ("destruction_pin", False): "destruction_pin_deleted"}
        self.push_account(account, {"event": events[(member, enable)]}, skip_conn=conn)
        self.save()
        return {}

    def do_set_pin(self, conn, request):
        return self._set_code(conn, request, "pin", True)

    def do_delete_pin(self, conn, request):
        return self._set_code(conn, request, "pin", False)

    def do_set_destruction_pin(self, conn, request):
        return self._set_code(conn, request, "destruction_pin", True)

    def do_delete_destruction_pin(self, conn, request):
        return self._set_code(conn, request, "destruction_pin", False)

    def check_pin(self, account, device_id, request):
        """Called by authorize: a set PIN must come with the request."""
        codes = account.get("codes", {})
        if "pin" not in codes:
            return
        pin = request.get("pin")
        if not isinstance(pin, str):
            raise self.Refused("malformed_request.pin.missing")
        if codes.get("destruction_pin") == _code_hash(pin):
            self.end_device_session(account, device_id)
            raise self.Refused("irrelevant_request")
        if codes["pin"] != _code_hash(pin):
            account["pin_attempts"] = max(0, account.get("pin_attempts", PIN_ATTEMPTS) - 1)
            self.save()
            raise self.Refused("invalid.pin.invalid", attempts_left=account["pin_attempts"])
        account["pin_attempts"] = PIN_ATTEMPTS

    # ---- devices ----

    def do_get_devices_list(self, conn, request):
        account, _ = self.signed_in(conn)
        devices = {}
        for device_id, device in account["devices"].items():
            online = bool(self.conns_of_device(int(device_id)))
            devices[device_id] = {
                "ip": "127.0.0.1" if online else "", "name": device.get("name", ""),
                "description": device.get("description", ""), "online": online,
                "logged_in": bool(device.get("session_key")), "locked": bool(device.get("locked")),
                "time_created": device.get("time_created", 0),
                "time_last_authorized": device.get("time_last_authorized", device.get("time_created", 0))}
        return {"devices": devices}

    def do_delete_device(self, conn, request):
        account, _ = self.signed_in(conn)
        self.check_passkey(account, request)
        device_id, _ = self.own_device(account, request)
        self.end_device_session(account, device_id)
        del account["devices"][str(device_id)]
        body = {"event": "device_deleted", "user_id": account["user_id"], "device_id": device_id}
        self.push_account(account, body, skip_conn=conn)
        self.push_chat_partners(account, body)
        self.save()
        return dict(body)

    def do_lock_device(self, conn, request):
        account, _ = self.signed_in(conn)
        self.check_passkey(account, request)
        device_id, device = self.own_device(account, request)
        device["locked"] = True
        self.drop_device_connections(device_id)
        return self.device_event(conn, account, "device_locked", device_id)

    def do_unlock_device(self, conn, request):
        account, _ = self.signed_in(conn)
        device_id, device = self.own_device(account, request)
        device["locked"] = False
        return self.device_event(conn, account, "device_unlocked", device_id)

    def do_log_device_out(self, conn, request):
        account, _ = self.signed_in(conn)
        device_id, _ = self.own_device(account, request)
        self.end_device_session(account, device_id)
        return self.device_event(conn, account, "device_logged_out", device_id)

    def _new_devices(self, conn, request, allowed):
        account, _ = self.signed_in(conn)
        self.check_passkey(account, request)
        account["new_devices_allowed"] = allowed
        body = {"event": "new_devices_allowed" if allowed else "new_devices_disallowed"}
        self.push_account(account, body, skip_conn=conn)
        self.save()
        return dict(body)

    def do_allow_new_devices(self, conn, request):
        return self._new_devices(conn, request, True)

    def do_disallow_new_devices(self, conn, request):
        return self._new_devices(conn, request, False)

    def device_key_published(self, account, device_id, conn):
        """Called by update_keys once a device's key carries a new signature."""
        device = account["devices"][str(device_id)]
        created = device.get("time_created", 0)
        body = {"event": "device_updated", "user_id": account["user_id"], "device_id": device_id,
                "public_key": device["public_key"], "public_key_signature": device["public_key_signature"],
                "ip": "127.0.0.1", "time_created": created,
                "time_last_authorized": device.get("time_last_authorized", created)}
        self.push_account(account, body, skip_conn=conn)
        self.push_chat_partners(account, body)

    def note_authorized(self, account, device_id):
        account["devices"][str(device_id)]["time_last_authorized"] = int(time.time())
