"""Contact and group-chat actions of the test server.

A mixin for the account server (varno_server.py) beside MessagingRelay, whose
chats it changes. The asker must be signed in and, where a chat is named, one
of its participants ("malformed_request.chat_id.invalid"); every user id
must name an account ("malformed_request.participant_ids.invalid").

  create_group_chat                     [name], participant_ids -> chat record;
                                        the others get "contact_added"
  add_participants_to_group_chat        chat_id, participant_ids -> chat_id,
                                        chat_participant_ids, chat_participants,
                                        added_by_id, chat_event_id; the others get
                                        "group_chat_participants_joined", the new
                                        ones "contact_added"
  remove_participants_from_group_chat   chat_id, participant_ids (its creator
                                        only) -> "group_chat_participants_left"
  remove_contact                        chat_id -> chat_id, removed_by_id,
                                        chat_event_id; the other side of a
                                        dialogue and the remover's other devices
                                        get "contact_removed", a group chat is left
  mute_contact / unmute_contact         chat_id -> "contact_muted" / "contact_unmuted"
  set_contact_name                      chat_id, name (null: none) -> "contact_name_set"
  set_messages_lifetime                 chat_id, messages_lifetime (null or 0:
                                        not limited) -> "messages_lifetime_set",
                                        pushed to all, null when not limited
  set_nickname                          nickname (null: none) -> "nickname_set",
                                        pushed to everyone sharing a chat
  set_users_allowed_to_display_images_from   user_ids
                                        -> "users_allowed_to_display_images_from_set"
Each of the last five answers is pushed as well to the asker's other
devices, which show the account's own settings.
A member removed by another keeps the group in her contact list, "removed"
(she left it herself: it is gone); so does the other side of a dialogue that
one side removed: a declined request stays "outgoing_request" and "removed"
for the asker, an active dialogue "active" and "removed", and neither takes
messages any more. The remover's list no longer holds it; a request the asker
withdraws before it was answered goes from both lists. Either side adding the
other again makes the same dialogue a new request of hers. every record names the former members
("chat_former_participant_ids", their records among "chat_participants").
Replies to actions the client sends without a handler carry the event of
the matching push. Chat events are kept per chat as "chat_events" ({id,
type, participant_ids, messages_lifetime, time, induced_by_id}), numbered
from the message ids (the history pages carry them among the messages).
"""
import time


class ChatActions:
    """Mixin: needs signed_in, account_by_id, chats, push, participant_record,
    chat_record (MessagingRelay), save and Refused of the host server."""

    # ---- helpers ----

    def user_ids(self, request, member="participant_ids"):
        ids = request.get(member)
        if not isinstance(ids, list) or not all(isinstance(i, int) and self.account_by_id(i) for i in ids):
            raise self.Refused("malformed_request.%s.invalid" % member)
        return list(dict.fromkeys(ids))

    def member_chat(self, account, request):
        chat = self.chats.get(request.get("chat_id"))
        if not chat or not self.in_chat(account, chat):
            raise self.Refused("malformed_request.chat_id.invalid")
        return chat

    def chat_event(self, chat, kind, by_id, **fields):
        # Chat events are numbered with the messages: they sit among them in the history.
        event_id = self.next_message_id
        self.next_message_id += 1
        chat["last_message_id"] = event_id
        chat.setdefault("chat_events", []).append(
            dict(fields, id=event_id, type=kind, time=int(time.time() * 1000), induced_by_id=by_id))
        return event_id

    def chat_record(self, viewer, chat_id, unread=None):
        record = super().chat_record(viewer, chat_id, unread)
        chat = self.chats[chat_id]
        me = viewer["user_id"]
        record.update(chat_name=chat.get("name", ""), messages_lifetime=chat.get("lifetime", 0),
                      muted=me in chat.get("muted", set()), name=chat.get("custom_names", {}).get(me, ""),
                      chat_event_id=chat.get("created_event_id", 0))
        # Former members keep their names on the pages; one removed by another
        # still sees the group, as removed.
        former = [uid for uid in chat.get("former", {}) if uid not in chat["participants"]]
        record["chat_former_participant_ids"] = former
        record.setdefault("chat_participants", {}).update(
            {str(uid): self.participant_record(viewer, self.account_by_id(uid)) for uid in former})
        if me in former or chat.get("removed_by") not in (None, me):
            record["removed"] = True
        return record

    def lists_chat(self, viewer, chat):
        """The chat is in the viewer's contact list: a member's (unless she
        removed the dialogue), or a group's she was removed from by another
        (one who left has it no more)."""
        me = viewer["user_id"]
        return self.in_chat(viewer, chat) or chat.get("former", {}).get(me, me) != me

    def new_chat(self, account, participants, is_group, name=""):
        chat_id = self.next_chat_id
        self.next_chat_id += 1
        self.chats[chat_id] = {"is_group": is_group, "participants": participants, "keys": {}, "events": [],
                               "client_ids": set(), "last_message_id": 0, "last_event_id": 0,
                               "last_active": int(time.time() * 1000), "created_by": account["user_id"],
                               "name": name}
        return chat_id

    def tell_own_devices(self, conn, account, body):
        """A change of the account's own settings reaches its other devices
        as the push the asking one gets for its answer; returns that answer."""
        self.push(account["user_id"], dict(body), skip_conn=conn)
        return body

    def push_chat(self, chat, body, skip_user=None):
        for uid in chat["participants"]:
            if uid != skip_user:
                self.push(uid, dict(body))

    # ---- group chats ----

    def do_create_group_chat(self, conn, request):
        account, _ = self.signed_in(conn)
        others = [i for i in self.user_ids(request) if i != account["user_id"]]
        name = request.get("name", "")
        if not isinstance(name, str):
            raise self.Refused("malformed_request.name.malformed")
        chat_id = self.new_chat(account, [account["user_id"]] + others, True, name)
        chat = self.chats[chat_id]
        chat["created_event_id"] = self.chat_event(chat, "created", account["user_id"],
                                                   participant_ids=list(chat["participants"]))
        for uid in others:
            pushed = self.chat_record(self.account_by_id(uid), chat_id)
            pushed["event"] = "contact_added"
            self.push(uid, pushed)
        return self.chat_record(account, chat_id)

    def do_add_participants_to_group_chat(self, conn, request):
        account, _ = self.signed_in(conn)
        chat = self.member_chat(account, request)
        if not chat["is_group"]:
            raise self.Refused("malformed_request.chat_id.invalid")
        new = [i for i in self.user_ids(request) if i not in chat["participants"]]
        before = list(chat["participants"])
        chat["participants"].extend(new)
        for uid in new:
            chat.get("former", {}).pop(uid, None)
        event_id = self.chat_event(chat, "participants_joined", account["user_id"], participant_ids=new)
        body = {"chat_id": request["chat_id"], "chat_participant_ids": new,
                "chat_participants": {str(uid): self.participant_record(account, self.account_by_id(uid))
                                      for uid in new},
                "added_by_id": account["user_id"], "chat_event_id": event_id}
        for uid in before:
            if uid != account["user_id"]:
                self.push(uid, dict(body, event="group_chat_participants_joined"))
        for uid in new:
            pushed = self.chat_record(self.account_by_id(uid), request["chat_id"])
            pushed.update(event="contact_added", added_by_id=account["user_id"], chat_event_id=event_id)
            self.push(uid, pushed)
        return body

    def participants_left(self, chat, chat_id, ids, by_id):
        for uid in ids:
            chat["participants"].remove(uid)
            chat.setdefault("former", {})[uid] = by_id
        event_id = self.chat_event(chat, "participants_left", by_id, participant_ids=ids)
        return {"event": "group_chat_participants_left", "chat_id": chat_id, "chat_participant_ids": ids,
                "removed_by_id": by_id, "chat_event_id": event_id}

    def do_remove_participants_from_group_chat(self, conn, request):
        account, _ = self.signed_in(conn)
        chat = self.member_chat(account, request)
        if not chat["is_group"] or chat["created_by"] != account["user_id"]:
            raise self.Refused("invalid.chat_id.not_allowed")
        ids = [i for i in self.user_ids(request) if i in chat["participants"] and i != account["user_id"]]
        body = self.participants_left(chat, request["chat_id"], ids, account["user_id"])
        self.push_chat(chat, body, skip_user=account["user_id"])
        for uid in ids:
            self.push(uid, {"event": "contact_removed", "chat_id": request["chat_id"],
                            "removed_by_id": account["user_id"], "chat_event_id": body["chat_event_id"]})
        return body

    def do_remove_contact(self, conn, request):
        account, _ = self.signed_in(conn)
        chat = self.member_chat(account, request)
        me = account["user_id"]
        chat_id = request["chat_id"]
        if chat["is_group"]:
            body = self.participants_left(chat, chat_id, [me], me)
            self.push_chat(chat, body)
            event_id = body["chat_event_id"]
        else:
            event_id = self.remove_dialogue(chat, chat_id, me)
            body = {"event": "contact_removed", "chat_id": chat_id, "removed_by_id": me, "chat_event_id": event_id}
            self.push_chat(chat, body, skip_user=me)
            self.push(me, body, skip_conn=conn)
        return {"chat_id": chat_id, "removed_by_id": me, "chat_event_id": event_id}

    def remove_dialogue(self, chat, chat_id, me):
        """The dialogue leaves the remover's list and stays in the other's,
        removed (a declined request, or a contact who removed her); only a
        request withdrawn before an answer is gone for both. Its event id,
        which numbers no history record: a dialogue's pages show no event."""
        event_id = self.next_message_id
        self.next_message_id += 1
        if chat.get("requested_by") == me:
            del self.chats[chat_id]
        else:
            chat["removed_by"] = me
        return event_id

    # ---- per-chat settings ----

    def _mute(self, conn, request, muted):
        account, _ = self.signed_in(conn)
        chat = self.member_chat(account, request)
        chosen = chat.setdefault("muted", set())
        (chosen.add if muted else chosen.discard)(account["user_id"])
        return self.tell_own_devices(conn, account, {"event": "contact_muted" if muted else "contact_unmuted",
                                                     "chat_id": request["chat_id"]})

    def do_mute_contact(self, conn, request):
        return self._mute(conn, request, True)

    def do_unmute_contact(self, conn, request):
        return self._mute(conn, request, False)

    def do_set_contact_name(self, conn, request):
        account, _ = self.signed_in(conn)
        chat = self.member_chat(account, request)
        name = request.get("name")
        if name is not None and not isinstance(name, str):
            raise self.Refused("malformed_request.name.malformed")
        chat.setdefault("custom_names", {})[account["user_id"]] = name or ""
        return self.tell_own_devices(conn, account, {"event": "contact_name_set", "chat_id": request["chat_id"],
                                                     "name": name or ""})

    def do_set_messages_lifetime(self, conn, request):
        account, _ = self.signed_in(conn)
        chat = self.member_chat(account, request)
        lifetime = request.get("messages_lifetime")
        if lifetime is not None and (not isinstance(lifetime, int) or lifetime < 0):
            raise self.Refused("malformed_request.messages_lifetime.malformed")
        chat["lifetime"] = lifetime or 0
        # "Not limited" travels as null in the push and the chat event, as it came;
        # messages and chat records carry 0 for none.
        told = lifetime or None
        event_id = self.chat_event(chat, "messages_lifetime_updated", account["user_id"], messages_lifetime=told)
        body = {"event": "messages_lifetime_set", "chat_id": request["chat_id"],
                "messages_lifetime": told, "by_id": account["user_id"], "chat_event_id": event_id}
        self.push_chat(chat, body, skip_user=account["user_id"])
        return self.tell_own_devices(conn, account, body)

    # ---- the own account ----

    def do_set_nickname(self, conn, request):
        account, _ = self.signed_in(conn)
        nickname = request.get("nickname")
        if nickname is not None and not isinstance(nickname, str):
            raise self.Refused("malformed_request.nickname.malformed")
        account["nickname"] = nickname or ""
        self.save()
        body = {"event": "nickname_set", "user_id": account["user_id"], "nickname": account["nickname"]}
        told = set()
        for chat in self.chats.values():
            if account["user_id"] in chat["participants"]:
                told.update(uid for uid in chat["participants"] if uid != account["user_id"])
        for uid in told:
            self.push(uid, dict(body))
        return self.tell_own_devices(conn, account, body)

    def do_set_users_allowed_to_display_images_from(self, conn, request):
        account, _ = self.signed_in(conn)
        ids = request.get("user_ids")
        if not isinstance(ids, list) or not all(isinstance(i, int) for i in ids):
            raise self.Refused("malformed_request.user_ids.invalid")
        account["images_allowed_from"] = ids
        self.save()
        return self.tell_own_devices(conn, account, {"event": "users_allowed_to_display_images_from_set",
                                                     "user_ids": ids})
