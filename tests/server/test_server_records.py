#!/usr/bin/python3
"""The development server started again on its state file keeps every record
two users need to go on talking: the chat between them with its members, the
chat keys its messages were sent with, the messages with their statuses, the
chat events and the counters that number new records. And the records of
one request reach the pipe together, before its reply."""
import asyncio
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from varno_server import VarnoServer  # noqa: E402


class ServerRecordsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.folder.name, "server-state.json")
        self.files = os.path.join(self.folder.name, "files")

    def tearDown(self):
        self.folder.cleanup()

    def server(self):
        return VarnoServer(self.state, files_dir=self.files)

    def test_a_restart_keeps_chats_keys_and_messages(self):
        first = self.server()
        alice = first.new_account("alice", "00" * 32)
        bob = first.new_account("bob", "11" * 32)
        first.new_device(alice, "a" * 32)
        first.new_device(bob, "b" * 32)
        first.sessions[1] = {"login": "alice", "device_id": 1}
        chat = first.answer(1, "add_contact", {"user_id": bob["user_id"]})
        chat_id = chat["chat_id"]
        record = first.chats[chat_id]
        record["keys"][alice["user_id"]] = {"1": "wrapped-for-alice", "2": "wrapped-for-bob"}
        record["client_ids"].add((alice["user_id"], 1, 7))
        record.setdefault("muted", set()).add(bob["user_id"])
        first.messages[first.next_message_id] = {
            "id": first.next_message_id, "chat_id": chat_id, "from_id": alice["user_id"], "text": "c2VjcmV0",
            "signature": "", "time": 1, "lifetime": 0, "status": "delivered", "edited": False,
            "keys": {"2": "wrapped-for-bob"}}
        first.next_message_id += 1
        first.key_sets[first.next_key_id] = {"2": "wrapped-for-bob"}
        first.next_key_id += 1
        first.save()

        again = self.server()
        self.assertEqual(again.accounts(), first.accounts())
        self.assertEqual(again.chats, first.chats)
        self.assertEqual(again.messages, first.messages)
        self.assertEqual(again.key_sets, first.key_sets)
        for counter in ("next_chat_id", "next_message_id", "next_event_id", "next_key_id"):
            self.assertEqual(getattr(again, counter), getattr(first, counter), counter)
        # The chat between them is found again, not made anew with another id.
        again.sessions[2] = {"login": "bob", "device_id": 2}
        self.assertEqual(again.answer(2, "add_contact", {"user_id": alice["user_id"]})["chat_id"], chat_id)
        self.assertEqual(again.chat_record(bob, chat_id)["chat_participant_ids"], [alice["user_id"]])

    def test_records_that_json_has_no_form_for(self):
        import server_records
        value = {"ids": {(1, 2, 3), (4, 5, 6)}, 7: {"__set__": "a text key like a tag"}, "list": [(1,), {8: 9}]}
        import json
        self.assertEqual(server_records.decode(json.loads(json.dumps(server_records.encode(value)))), value)

    def test_a_burst_with_a_long_history_spaces_the_saves(self):
        """The development server in a burst of changes over a long history
        writes its state a few times, not once per change, and the last change
        is in the file once the burst is over."""
        server = self.server()
        alice = server.new_account("alice", "00" * 32)
        for n in range(5000):
            server.messages[n + 1] = {"id": n + 1, "chat_id": 1, "from_id": alice["user_id"], "text": "x" * 200,
                                      "signature": "", "time": n, "lifetime": 0, "status": "sent",
                                      "edited": False, "keys": {}}
        server.throttle_saves = True
        writes = []
        write_state = server.write_state
        server.write_state = lambda: (writes.append(1), write_state())

        async def burst():
            for n in range(50):
                server.state["next_user_id"] = 5000 + n
                server.save()
                await asyncio.sleep(0.001)
            while server.save_pending:
                await asyncio.sleep(0.01)

        asyncio.run(burst())
        self.assertLess(len(writes), 25)
        self.assertEqual(self.server().state["next_user_id"], 5049)

    def test_saves_follow_each_change_unless_spaced(self):
        server = self.server()
        server.new_account("alice", "00" * 32)
        writes = []
        write_state = server.write_state
        server.write_state = lambda: (writes.append(1), write_state())
        for n in range(5):
            server.state["next_user_id"] = 6000 + n
            server.save()
            self.assertEqual(self.server().state["next_user_id"], 6000 + n)
        self.assertEqual(len(writes), 5)


class _Pipe:
    """Stands for stdout: notes each write, and what had been sent by then."""

    def __init__(self, sent):
        self.writes = []
        self.sent = sent

    def write(self, text):
        self.writes.append((text, len(self.sent)))

    def flush(self):
        pass


class _Connection:
    extensions = []

    def __init__(self):
        self.sent = []

    async def send(self, text):
        self.sent.append(text)


class RequestRecordsTest(unittest.TestCase):
    def test_a_request_reports_in_one_write_before_its_reply(self):
        server = VarnoServer(None)
        ws = _Connection()
        pipe = _Pipe(ws.sent)
        saved = sys.stdout
        sys.stdout = pipe
        try:
            asyncio.run(server.on_message(1, ws, '{"action": "no_such_action", "request_id": 5}'))
        finally:
            sys.stdout = saved
        self.assertEqual(len(ws.sent), 1)
        self.assertIn("malformed_request.action.unknown", ws.sent[0])
        # The frame, then the request and its reply together, all before the reply left.
        self.assertEqual([sent for _, sent in pipe.writes], [0, 0])
        events = [[json.loads(line)["event"] for line in text.splitlines()] for text, _ in pipe.writes]
        self.assertEqual(events, [["frame"], ["request", "reply"]])


if __name__ == "__main__":
    unittest.main()
