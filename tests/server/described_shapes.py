"""The members of replies and pushes as the protocol describes them, for the
server's strict mode (varno_server.py --strict): every object the server
sends there carries these members and no other, so that a client which leans
on something only this server adds fails its tests. Objects not named here go
out as they are; error replies are never touched.
"""

# A chat as the reply of "add_contact" or "create_group_chat" and the
# "contact_added" push describe it.
CHAT_REPLY = ("chat_id", "is_group", "messages_lifetime", "last_message_id", "unread_messages",
              "last_message_event_id", "chat_participant_ids", "chat_participants", "status", "removed",
              "chat_name", "added_by_id", "chat_event_id")

# A chat as a member of the contact list ("get_contacts" -> "contacts").
CONTACT_RECORD = ("is_group", "name", "last_message_id", "unread_messages", "last_active", "messages_lifetime",
                  "last_message_event_id", "muted", "chat_participant_ids", "chat_former_participant_ids",
                  "status", "removed", "chat_name")

MESSAGE_EVENT = ("id", "event", "message_id", "text", "key")

PUSHES = {
    "message_sent": ("chat_id", "from_id", "id", "edited", "text", "signature", "key", "time", "lifetime"),
    "message_edited": ("chat_id", "id", "text", "key", "message_event_id"),
    "messages_deleted": ("chat_id", "ids", "message_event_id"),
    "messages_delivered": ("chat_id", "ids"),
    "messages_read": ("chat_id", "ids", "by_id"),
    "history_cleared": ("chat_id", "up_to_id", "message_event_id"),
    "contact_added": CHAT_REPLY,
    "contact_removed": ("chat_id", "removed_by_id", "chat_event_id"),
    "group_chat_participants_joined": ("chat_id", "chat_participant_ids", "chat_participants", "added_by_id",
                                       "chat_event_id"),
    "group_chat_participants_left": ("chat_id", "chat_participant_ids", "removed_by_id", "chat_event_id"),
    "contact_name_set": ("chat_id", "name"),
    "contact_muted": ("chat_id",),
    "contact_unmuted": ("chat_id",),
    "messages_lifetime_set": ("chat_id", "messages_lifetime", "by_id", "chat_event_id"),
    "nickname_set": ("user_id", "nickname"),
    "user_online": ("user_id",),
    "user_offline": ("user_id",),
    "user_trusted": ("user_id", "trust_signature"),
    "device_updated": ("user_id", "device_id", "public_key", "public_key_signature", "ip", "time_created",
                       "time_last_authorized"),
}

# Replies with a shape of their own; "set_messages_delivered" has none.
REPLIES = {
    "send_message": ("id", "lifetime"),
    "edit_message": ("message_event_id",),
    "add_contact": CHAT_REPLY,
    "create_group_chat": CHAT_REPLY,
    "add_participants_to_group_chat": ("chat_id", "chat_participant_ids", "chat_participants", "added_by_id",
                                       "chat_event_id"),
    "remove_contact": ("chat_id", "removed_by_id", "chat_event_id"),
    "set_messages_read": ("chat_id", "ids", "by_id"),
    "set_messages_delivered": (),
}


def _only(body, members, keep=("event", "request_id")):
    return {k: v for k, v in body.items() if k in members or k in keep}


def push_shape(body):
    """A push with the described members of its event only."""
    members = PUSHES.get(body.get("event"))
    return body if members is None else _only(body, members)


def reply_shape(action, reply):
    """A reply with the described members of its action (or, for the replies
    that go to the client's push handler, of the event it carries) only."""
    if reply.get("event") == "error":
        return reply
    if action == "get_contacts":
        contacts = {chat_id: _only(record, CONTACT_RECORD, keep=())
                    for chat_id, record in reply.get("contacts", {}).items()}
        return dict(reply, contacts=contacts)
    if action == "get_message_events":
        return dict(reply, events=[_only(e, MESSAGE_EVENT, keep=()) for e in reply.get("events", [])])
    if action in REPLIES:
        return _only(reply, REPLIES[action], keep=("request_id",))
    return push_shape(reply)
