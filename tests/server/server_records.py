"""The records of the server beyond the accounts (chats with their members,
keys and events, messages, key sets, counters) as JSON, so that a server
started again with the same state file goes on where it stopped.

JSON has no sets, no tuples and only text keys; those are written tagged:
  {"__set__": [...]}  {"__tuple__": [...]}  {"__map__": [[key, value], ...]}
and read back as they were.
"""

# The attributes of the host server that are kept, with the value each has
# on a server that has never run.
KEPT = ("chats", "messages", "next_chat_id", "next_message_id", "next_event_id",
        "key_sets", "next_key_id", "removed_files")


def encode(value):
    if isinstance(value, dict):
        if all(isinstance(k, str) for k in value):
            if not any(k in ("__set__", "__tuple__", "__map__") for k in value):
                return {k: encode(v) for k, v in value.items()}
        return {"__map__": [[encode(k), encode(v)] for k, v in value.items()]}
    if isinstance(value, (set, frozenset)):
        return {"__set__": [encode(v) for v in value]}
    if isinstance(value, tuple):
        return {"__tuple__": [encode(v) for v in value]}
    if isinstance(value, list):
        return [encode(v) for v in value]
    return value


def decode(value):
    if isinstance(value, list):
        return [decode(v) for v in value]
    if not isinstance(value, dict):
        return value
    if len(value) == 1:
        tag, items = next(iter(value.items()))
        if tag == "__set__":
            return {decode(v) for v in items}
        if tag == "__tuple__":
            return tuple(decode(v) for v in items)
        if tag == "__map__":
            return {decode(k): decode(v) for k, v in items}
    return {k: decode(v) for k, v in value.items()}


def snapshot(server):
    """The kept records of `server`, ready for json.dump."""
    return encode({name: getattr(server, name) for name in KEPT if hasattr(server, name)})


def restore(server, records):
    """Puts records written by snapshot() back on `server`."""
    for name, value in decode(records or {}).items():
        if name in KEPT:
            setattr(server, name, value)
