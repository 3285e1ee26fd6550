"""History answers and the offline queue of the test protocol server.

A mixin beside MessagingRelay (messaging_relay.py), whose chats and messages it
reads: every stored message names its sender's wrapped-key set by "key_id",
and self.key_sets maps a key id to {device id: Base64 wrapped key}.

Actions:
  get_history            chat_id, relative_to, position "above"/"below", amount
                         (at most 300), order "newer_first"/"older_first",
                         inclusive, [bounded_by] -> keys {key id: wrapped key
                         for the asking device}, messages, chat_events; the
                         amount counts both, as they share one id sequence
  get_messages_statuses  ids -> statuses {id: sent/delivered/read}, lifetimes
                         {id: seconds}; ids of chats the account is not in, or
                         gone, are left out
  get_messages_stats     message_ranges {chat id: [{start_id, end_id}]} ->
                         message_ranges {chat id: [{messages}]}, total (the
                         messages of the account's chats)

Offline queue, off until {"cmd": "offline_queue", "on": true}: a push for a
device of a participant that has no connection is kept, and the device's
queue goes out as one burst right after its next "get_contacts" reply,
reported as {"event": "offline_flush", "conn": id, "device_id": N, "count": N}
before and {"event": "offline_flushed", "conn": id, "count": N, "ms": N} after.

  {"cmd": "copy_message", ["id": N], "count": C}
      C copies of a stored message (default: the newest), each with an id of
      its own, as if the sender had sent the same text C more times; nothing
      is pushed, the copies are only history
  {"cmd": "history_log", "file": PATH, ["delay_ms": N]}
      every get_history is answered N ms late (while later requests are
      read) and appended to PATH as one JSON line: conn, received and
      answered (ms), relative_to, position, amount and the ids sent
"""
import asyncio
import json
import time
from pathlib import Path

from loopback_server import report

MAX_PAGE = 300


def _int(value, default=0):
    return value if isinstance(value, int) and not isinstance(value, bool) and value >= 0 else default


class HistoryService:
    """Mixin: history pages, statuses, stats and the offline queue."""

    def init_history(self):
        self.key_sets = {}          # key id -> {device id (str): wrapped key}
        self.next_key_id = 1
        self.offline_queue_on = False
        self.offline = {}           # (user id, device id) -> [push bodies]
        self.history_log = None     # (path, delay in ms) while get_history is recorded

    # ---- hooks into the relay ----

    def note_key(self, message_id, request):
        """Gives the message the id of its sender's current wrapped-key set."""
        message = self.messages.get(message_id)
        if not message:
            return
        chat = self.chats[message["chat_id"]]
        key_ids = chat.setdefault("key_ids", {})
        if request.get("keys"):
            key_ids[message["from_id"]] = self.next_key_id
            self.key_sets[self.next_key_id] = dict(request["keys"])
            self.next_key_id += 1
        message["key_id"] = key_ids.get(message["from_id"], 0)

    def do_send_message(self, conn, request):
        reply = super().do_send_message(conn, request)
        self.note_key(reply["id"], request)
        return reply

    def do_edit_message(self, conn, request):
        reply = super().do_edit_message(conn, request)
        self.note_key(request["id"], request)
        return reply

    def relay_message(self, chat, message, event, skip_conn):
        super().relay_message(chat, message, event, skip_conn)
        keys = chat["keys"].get(message["from_id"], {})
        for uid in chat["participants"]:
            self.queue_for_offline(uid, lambda device_id: dict(event, key=keys.get(device_id, "")))

    def do_get_contacts(self, conn, request):
        reply = super().do_get_contacts(conn, request)
        self.flush_offline(conn)
        return reply

    # ---- offline queue ----

    def connected_devices(self, user_id):
        return {self.sessions.get(conn, {}).get("device_id") for conn in self.conns_of(user_id)}

    def queue_for_offline(self, user_id, body_for_device):
        """Keeps a push for every device of the user without a connection."""
        if not self.offline_queue_on:
            return
        account = self.account_by_id(user_id)
        online = self.connected_devices(user_id)
        for device_id, device in (account or {}).get("devices", {}).items():
            if device.get("public_key") and int(device_id) not in online:
                self.offline.setdefault((user_id, int(device_id)), []).append(body_for_device(device_id))

    def flush_offline(self, conn):
        session = self.sessions.get(conn, {})
        account = self.accounts().get(session.get("login", ""))
        if not account or conn not in self.connections:
            return
        queued = self.offline.pop((account["user_id"], session.get("device_id")), [])
        if not queued:
            return
        report(event="offline_flush", conn=conn, device_id=session.get("device_id"), count=len(queued))
        ws = self.connections[conn]

        async def burst():
            started = time.monotonic()
            for body in queued:
                await ws.send(json.dumps(body))
            report(event="offline_flushed", conn=conn, count=len(queued),
                   ms=round((time.monotonic() - started) * 1000))
        asyncio.ensure_future(burst())

    def run_history_command(self, command):
        """True when the command was one of this mixin's."""
        name = command.get("cmd")
        if name == "offline_queue":
            self.offline_queue_on = bool(command.get("on", True))
            if not self.offline_queue_on:
                self.offline.clear()
        elif name == "copy_message":
            self.copy_message(command.get("id", self.next_message_id - 1), _int(command.get("count")))
        elif name == "history_log":
            self.history_log = (Path(command["file"]), _int(command.get("delay_ms")))
        else:
            return False
        return True

    def copy_message(self, message_id, count):
        original = self.messages[message_id]
        chat = self.chats[original["chat_id"]]
        for _ in range(count):
            copy = dict(original, id=self.next_message_id, time=int(time.time() * 1000), status="sent",
                        read_by=set())
            self.messages[copy["id"]] = copy
            chat["last_message_id"] = copy["id"]
            self.next_message_id += 1
        report(event="copied", id=message_id, count=count, last=chat["last_message_id"])

    def answer_late(self, conn, request, reply):
        """Sends a get_history reply after the logged delay and records it."""
        path, delay = self.history_log
        received = time.time() * 1000
        ws = self.connections.get(conn)

        async def later():
            await asyncio.sleep(delay / 1000)
            if "request_id" in request:
                reply["request_id"] = request["request_id"]
            if ws is not None and conn in self.connections:
                await ws.send(json.dumps(reply))
            line = {"conn": conn, "received": round(received), "answered": round(time.time() * 1000),
                    "relative_to": request.get("relative_to"), "position": request.get("position"),
                    "amount": request.get("amount"), "ids": [m["id"] for m in reply["messages"]]}
            with path.open("a") as log:
                log.write(json.dumps(line) + "\n")
        asyncio.ensure_future(later())

    # ---- actions ----

    def do_get_history(self, conn, request):
        account, session = self.signed_in(conn)
        chat = self.chat_of(account, request)
        anchor = _int(request.get("relative_to"))
        bound = _int(request.get("bounded_by"))
        amount = min(_int(request.get("amount")), MAX_PAGE)
        above = request.get("position") == "above"
        inclusive = request.get("inclusive") is True
        chat_id = request["chat_id"]

        def on_side(mid):
            if above:
                return (mid < anchor or (inclusive and mid == anchor)) and (not bound or mid >= bound)
            return (mid > anchor or (inclusive and mid == anchor)) and (not bound or mid <= bound)
        chat_events = {e["id"]: e for e in chat.get("chat_events", [])}
        ids = [mid for mid, m in self.messages.items() if m["chat_id"] == chat_id and on_side(mid)]
        ids = sorted(ids + [eid for eid in chat_events if on_side(eid)], reverse=above)[:amount]   # nearest first
        ids.sort(reverse=request.get("order", "newer_first") != "older_first")
        device_id = str(session.get("device_id", ""))
        keys, page, events = {}, [], []
        for mid in ids:
            if mid in chat_events:
                events.append(dict(chat_events[mid]))
                continue
            message = self.messages[mid]
            key_id = message.get("key_id", 0)
            wrapped = self.key_sets.get(key_id, {}).get(device_id)
            if wrapped:
                keys[str(key_id)] = wrapped
            page.append({"id": mid, "from_id": message["from_id"], "text": message["text"],
                         "signature": message["signature"], "time": message["time"],
                         "lifetime": message["lifetime"], "status": message["status"],
                         "edited": message["edited"], "key_id": key_id})
        reply = {"keys": keys, "messages": page, "chat_events": events}
        if self.history_log:
            self.answer_late(conn, request, reply)
            return None   # answered later; the connection's next requests are read meanwhile
        return reply

    def do_get_messages_statuses(self, conn, request):
        account, _ = self.signed_in(conn)
        ids = request.get("ids")
        if not isinstance(ids, list):
            raise self.refused("malformed_request.ids.malformed")
        statuses, lifetimes = {}, {}
        for mid in ids:
            message = self.messages.get(mid) if isinstance(mid, int) else None
            if not message or account["user_id"] not in self.chats[message["chat_id"]]["participants"]:
                continue
            statuses[str(mid)] = message["status"]
            lifetimes[str(mid)] = message["lifetime"]
        return {"statuses": statuses, "lifetimes": lifetimes}

    def do_get_messages_stats(self, conn, request):
        account, _ = self.signed_in(conn)
        ranges = request.get("message_ranges", {})
        if not isinstance(ranges, dict):
            raise self.refused("malformed_request.message_ranges.malformed")
        me = account["user_id"]
        mine = [m for m in self.messages.values() if me in self.chats[m["chat_id"]]["participants"]]
        counted = {}
        for chat_key, gaps in ranges.items():
            chat = self.chats.get(int(chat_key)) if chat_key.isdigit() else None
            if not chat or me not in chat["participants"] or not isinstance(gaps, list):
                continue
            counted[chat_key] = [{"messages": sum(1 for m in mine if m["chat_id"] == int(chat_key)
                                                  and _int(gap.get("start_id")) <= m["id"] <= _int(gap.get("end_id")))}
                                 for gap in gaps if isinstance(gap, dict)]
        return {"message_ranges": counted, "total": len(mine)}
