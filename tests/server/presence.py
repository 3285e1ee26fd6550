"""Presence pushes of the test server.

A user is online while at least one connection of hers is signed in. When
the first one signs in, every other account whose contact list holds a chat
with her (a dialogue, or a group she is a member of) hears
{"event": "user_online", "user_id": N}; when the last one signs out or ends,
they hear "user_offline". A device is online while a connection of it is
signed in: the account's other connections hear "device_online" and
"device_offline" with its "device_id". The contact list's "online" says the
same at any moment.

A mixin for the account server beside MessagingRelay: it needs sessions,
connections, accounts(), chats, lists_chat and push; the host calls
update_presence() after every request, command and ended connection.
"""


class Presence:
    def init_presence(self):
        self.online_users = set()     # user ids with a signed-in connection
        self.online_devices = {}      # device id -> user id, of devices with a signed-in connection

    def signed_in_now(self):
        """(user ids, {device id: user id}) of the signed-in connections."""
        users, devices = set(), {}
        for conn, session in self.sessions.items():
            account = self.accounts().get(session.get("login", ""))
            if conn not in self.connections or not account:
                continue
            users.add(account["user_id"])
            if session.get("device_id"):
                devices[session["device_id"]] = account["user_id"]
        return users, devices

    def presence_watchers(self, user_id):
        """The other accounts whose contact list holds a chat with the user."""
        watchers = set()
        for chat in self.chats.values():
            if user_id not in chat["participants"]:
                continue
            for uid in set(chat["participants"]) | set(chat.get("former", {})):
                viewer = self.account_by_id(uid)
                if uid != user_id and viewer and self.lists_chat(viewer, chat):
                    watchers.add(uid)
        return watchers

    def device_conns(self, device_id):
        return [conn for conn, s in self.sessions.items()
                if s.get("device_id") == device_id and conn in self.connections]

    def update_presence(self):
        users, devices = self.signed_in_now()
        for user_id, event in ([(u, "user_online") for u in sorted(users - self.online_users)]
                               + [(u, "user_offline") for u in sorted(self.online_users - users)]):
            for watcher in sorted(self.presence_watchers(user_id)):
                self.push(watcher, {"event": event, "user_id": user_id})
        came = sorted(devices.keys() - self.online_devices.keys())
        went = sorted(self.online_devices.keys() - devices.keys())
        for device_id in came:
            self.push(devices[device_id], {"event": "device_online", "device_id": device_id},
                      skip_conns=self.device_conns(device_id))
        for device_id in went:
            self.push(self.online_devices[device_id], {"event": "device_offline", "device_id": device_id})
        self.online_users, self.online_devices = users, devices
