#!/usr/bin/python3
"""Who the test server tells of what, in both of its modes: a cleared history
reaches the members and the clearer's other devices at once, the account's
own settings reach its other devices, presence goes to those who list a chat
with the user, a removed member's unread count stops at her removal, and a
voice message's duration is in seconds."""
import io
import os
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scripted_peer import wav_seconds  # noqa: E402
from server_case import ServerCase  # noqa: E402

ALICE, BOB, CAROL, ALICE_TOO, DAVE = 1, 2, 3, 4, 5   # connections


class ServerPushesTest(ServerCase):
    def start(self, strict):
        """Alice on two devices, Bob and Carol signed in, Dave signed in
        without a chat; Alice and Bob in a dialogue, the three in a group."""
        server = self.server(strict)
        server.held_pushes = []   # every push is kept there instead of leaving
        self.users = {}
        for conn, login, guid in ((ALICE, "alice", "a"), (BOB, "bob", "b"), (CAROL, "carol", "c"),
                                  (ALICE_TOO, "alice", "d"), (DAVE, "dave", "e")):
            account = server.accounts().get(login) or server.new_account(login, "00" * 32)
            self.users[login] = account["user_id"]
            self.sign_in(server, conn, login, server.new_device(account, guid * 32))
        self.dialogue = server.answer(ALICE, "add_contact", {"user_id": self.users["bob"]})["chat_id"]
        server.answer(BOB, "add_contact", {"user_id": self.users["alice"]})
        self.group = server.answer(ALICE, "create_group_chat",
                                   {"participant_ids": [self.users["bob"], self.users["carol"]]})["chat_id"]
        self.pushed(server, server.update_presence)
        return server

    @staticmethod
    def sign_in(server, conn, login, device_id):
        server.sessions[conn] = {"login": login, "device_id": device_id}
        server.connections[conn] = object()

    @staticmethod
    def pushed(server, act):
        """[(connection, push)] of what act() pushed, in order."""
        before = len(server.held_pushes)
        act()
        return server.held_pushes[before:]

    def test_a_cleared_history_reaches_everyone_at_once(self):
        for strict in (False, True):
            for kind, told in (("dialogue", {BOB, ALICE_TOO}), ("group", {BOB, CAROL, ALICE_TOO})):
                with self.subTest(kind, strict=strict):
                    server = self.start(strict)
                    chat_id = getattr(self, kind)
                    reply = {}
                    pushes = self.pushed(server, lambda: reply.update(
                        server.answer(ALICE, "clear_history", {"chat_id": chat_id, "up_to_id": 0})))
                    self.assertEqual(reply["event"], "history_cleared")
                    self.assertEqual({conn for conn, _ in pushes}, told)
                    for _, push in pushes:
                        self.assertEqual(push, {k: reply[k] for k in
                                                ("event", "chat_id", "up_to_id", "message_event_id")})

    def test_own_settings_reach_the_other_devices(self):
        # (action, request, event, connections told besides Alice's other device)
        cases = {
            "rename": ("set_contact_name", {"name": "Bobby"}, "contact_name_set", set()),
            "lifetime": ("set_messages_lifetime", {"messages_lifetime": 3600}, "messages_lifetime_set", {BOB}),
            "lifetime off": ("set_messages_lifetime", {"messages_lifetime": None}, "messages_lifetime_set", {BOB}),
            "mute": ("mute_contact", {}, "contact_muted", set()),
            "unmute": ("unmute_contact", {}, "contact_unmuted", set()),
            "nickname": ("set_nickname", {"nickname": "Al"}, "nickname_set", {BOB, CAROL}),
            "image permissions": ("set_users_allowed_to_display_images_from", {"user_ids": [7]},
                                  "users_allowed_to_display_images_from_set", set()),
        }
        for strict in (False, True):
            for name, (action, request, event, others) in cases.items():
                with self.subTest(name, strict=strict):
                    server = self.start(strict)
                    if "messages_lifetime" in request or action.endswith("_contact") or "name" in request:
                        request = dict(request, chat_id=self.dialogue)
                    reply = {}
                    pushes = self.pushed(server, lambda: reply.update(server.answer(ALICE, action, request)))
                    self.assertNotEqual(reply.get("event"), "error", reply)
                    self.assertEqual({conn for conn, _ in pushes}, others | {ALICE_TOO})
                    self.assertEqual([push["event"] for _, push in pushes], [event] * len(pushes))
                    own = [push for conn, push in pushes if conn == ALICE_TOO]
                    self.assertEqual(own, [reply])

    def test_presence_goes_to_those_who_list_a_chat_with_the_user(self):
        for strict in (False, True):
            with self.subTest(strict=strict):
                server = self.start(strict)

                def change(act):
                    def run():
                        act()
                        server.update_presence()
                    return sorted((conn, push["event"], push.get("user_id", push.get("device_id")))
                                  for conn, push in self.pushed(server, run))

                alice_too = server.sessions[ALICE_TOO]["device_id"]
                # One of Alice's two devices goes: she stays online, her other device hears it.
                self.assertEqual(change(lambda: server.connections.pop(ALICE_TOO)),
                                 [(ALICE, "device_offline", alice_too)])
                self.assertEqual(change(lambda: self.sign_in(server, ALICE_TOO, "alice", alice_too)),
                                 [(ALICE, "device_online", alice_too)])
                # Bob signs out: Alice's devices and Carol hear it, Dave (no chat) does not.
                bob = self.users["bob"]
                self.assertEqual(change(lambda: server.answer(BOB, "log_out", {})),
                                 [(ALICE, "user_offline", bob), (CAROL, "user_offline", bob),
                                  (ALICE_TOO, "user_offline", bob)])
                self.assertFalse(server.answer(ALICE, "get_contacts", {})["chat_participants"][str(bob)]["online"])
                bob_device = next(iter(server.accounts()["bob"]["devices"]))
                self.assertEqual(change(lambda: self.sign_in(server, 6, "bob", int(bob_device))),
                                 [(ALICE, "user_online", bob), (CAROL, "user_online", bob),
                                  (ALICE_TOO, "user_online", bob)])
                # Nobody lists a chat with Dave.
                self.assertEqual(change(lambda: server.connections.pop(DAVE)), [])
                # Carol's connection ends: the group's members hear it.
                carol = self.users["carol"]
                self.assertEqual(change(lambda: server.connections.pop(CAROL)),
                                 [(ALICE, "user_offline", carol), (ALICE_TOO, "user_offline", carol),
                                  (6, "user_offline", carol)])

    def test_a_removed_member_counts_only_what_came_while_she_was_in(self):
        for strict in (False, True):
            with self.subTest(strict=strict):
                server = self.start(strict)
                group, bob = self.group, self.users["bob"]

                def message():
                    message_id = server.next_message_id
                    server.next_message_id += 1
                    server.messages[message_id] = {"id": message_id, "chat_id": group,
                                                   "from_id": self.users["alice"], "text": "c2VjcmV0",
                                                   "signature": "", "time": 1, "lifetime": 0, "status": "sent",
                                                   "edited": False, "keys": {}}

                def unread(srv, conn):
                    return srv.answer(conn, "get_contacts", {})["contacts"][str(group)]["unread_messages"]

                message()
                server.answer(ALICE, "remove_participants_from_group_chat", {"chat_id": group, "participant_ids": [bob]})
                message()
                self.assertEqual(unread(server, BOB), 1)
                self.assertEqual(unread(server, CAROL), 2)
                server.answer(ALICE, "add_participants_to_group_chat", {"chat_id": group, "participant_ids": [bob]})
                message()
                self.assertEqual(unread(server, BOB), 2)
                self.assertEqual(unread(server, CAROL), 3)
                # The same after a restart of the server.
                server.save_now()
                again = self.server(strict)
                again.held_pushes = []
                again.sessions, again.connections = dict(server.sessions), dict(server.connections)
                self.assertEqual(unread(again, BOB), 2)
                self.assertEqual(unread(again, CAROL), 3)

    def test_a_voice_duration_is_in_seconds(self):
        def recording(seconds, rate=8000):
            data = io.BytesIO()
            with wave.open(data, "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(rate)
                out.writeframes(b"\0\0" * int(seconds * rate))
            return data.getvalue()
        for name, data, seconds in (("three seconds", recording(3), 3), ("a minute and a half", recording(90.4), 90),
                                    ("not a recording", b"RIFF and then nothing", 0), ("empty", b"", 0)):
            with self.subTest(name):
                self.assertEqual(wav_seconds(data), seconds)


if __name__ == "__main__":
    unittest.main()
