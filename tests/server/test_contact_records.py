#!/usr/bin/python3
"""What the test server's contact list says about dialogues one side removed
and about messages nobody has read yet, in both of its modes: a declined
request stays with the asker, a removed contact stays with the other side,
and every chat record counts the messages of others its viewer has not
reported read."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_case import ServerCase  # noqa: E402


class ContactRecordsTest(ServerCase):
    def start(self, strict):
        """A server with Alice (connection 1) and Bob (connection 2) signed in."""
        server = self.server(strict)
        self.alice = server.new_account("alice", "00" * 32)
        self.bob = server.new_account("bob", "11" * 32)
        server.new_device(self.alice, "a" * 32)
        server.new_device(self.bob, "b" * 32)
        server.sessions[1] = {"login": "alice", "device_id": 1}
        server.sessions[2] = {"login": "bob", "device_id": 2}
        return server

    @staticmethod
    def listed(server, conn):
        """Chat id -> (status, removed, unread) of the contact list a connection gets."""
        contacts = server.answer(conn, "get_contacts", {})["contacts"]
        return {int(chat_id): (r["status"], r["removed"], r["unread_messages"]) for chat_id, r in contacts.items()}

    def message(self, server, chat_id, sender):
        message_id = server.next_message_id
        server.next_message_id += 1
        server.messages[message_id] = {"id": message_id, "chat_id": chat_id, "from_id": sender["user_id"],
                                       "text": "c2VjcmV0", "signature": "", "time": 1, "lifetime": 0,
                                       "status": "sent", "edited": False, "keys": {}}
        return message_id

    def test_a_removed_dialogue_stays_with_the_other_side(self):
        # Alice asks Bob. (what Bob does before it is removed, who removes it,
        # whose list keeps it, as what)
        cases = {
            "declined request": ("nothing", 2, 1, ("outgoing_request", True, 0)),
            "removed contact": ("accept", 2, 1, ("active", True, 0)),
            "withdrawn request": ("nothing", 1, None, None),
        }
        for strict in (False, True):
            for name, (before, remover, keeper, kept) in cases.items():
                with self.subTest(name, strict=strict):
                    server = self.start(strict)
                    chat_id = server.answer(1, "add_contact", {"user_id": self.bob["user_id"]})["chat_id"]
                    if before == "accept":
                        server.answer(2, "add_contact", {"user_id": self.alice["user_id"]})
                    reply = server.answer(remover, "remove_contact", {"chat_id": chat_id})
                    self.assertEqual(reply["removed_by_id"], (self.bob if remover == 2 else self.alice)["user_id"])
                    self.assertNotIn(chat_id, self.listed(server, remover))
                    if keeper is None:
                        self.assertNotIn(chat_id, self.listed(server, 3 - remover))
                        continue
                    self.assertEqual(self.listed(server, keeper).get(chat_id), kept)
                    # A restart of the server changes nothing.
                    server.save_now()
                    again = self.server(strict)
                    again.sessions = dict(server.sessions)
                    self.assertEqual(self.listed(again, keeper).get(chat_id), kept)
                    self.assertNotIn(chat_id, self.listed(again, remover))
                    # Nobody writes into it any more.
                    for conn in (1, 2):
                        refused = again.answer(conn, "send_message", {"chat_id": chat_id, "text": "AA" * 16})
                        self.assertEqual(refused["event"], "error")
                    # Asked for again, it is the same dialogue, a new request.
                    self.assertEqual(again.answer(1, "add_contact", {"user_id": self.bob["user_id"]})["chat_id"],
                                     chat_id)
                    self.assertEqual(self.listed(again, 1)[chat_id], ("outgoing_request", False, 0))
                    self.assertEqual(self.listed(again, 2)[chat_id], ("incoming_request", False, 0))

    def test_unread_messages_are_counted_until_reported_read(self):
        for strict in (False, True):
            with self.subTest(strict=strict):
                server = self.start(strict)
                chat_id = server.answer(1, "add_contact", {"user_id": self.bob["user_id"]})["chat_id"]
                server.answer(2, "add_contact", {"user_id": self.alice["user_id"]})
                first = self.message(server, chat_id, self.alice)
                second = self.message(server, chat_id, self.alice)
                answer = self.message(server, chat_id, self.bob)
                self.assertEqual(self.listed(server, 2)[chat_id][2], 2)
                self.assertEqual(self.listed(server, 1)[chat_id][2], 1)
                # Delivered is not read; read on one device is read for the account.
                server.answer(2, "set_messages_delivered", {"ids": [first, second]})
                self.assertEqual(self.listed(server, 2)[chat_id][2], 2)
                server.sessions[3] = {"login": "bob", "device_id": 2}
                server.answer(3, "set_messages_read", {"ids": [first]})
                self.assertEqual(self.listed(server, 2)[chat_id][2], 1)
                # Reading one's own message counts for nothing.
                server.answer(2, "set_messages_read", {"ids": [answer]})
                self.assertEqual(self.listed(server, 1)[chat_id][2], 1)
                server.save_now()
                again = self.server(strict)
                again.sessions = dict(server.sessions)
                self.assertEqual(self.listed(again, 2)[chat_id][2], 1)
                again.answer(2, "set_messages_read", {"ids": [second]})
                self.assertEqual(self.listed(again, 2)[chat_id][2], 0)
                # The chat record of a request or an accepted one counts as well.
                self.assertEqual(again.answer(1, "add_contact", {"user_id": self.bob["user_id"]})["unread_messages"],
                                 1)


if __name__ == "__main__":
    unittest.main()
