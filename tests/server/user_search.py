"""Contact search of the test server: "search_users".

A mixin for the account server (varno_server.py): a signed-in client asks with
a "query" text and gets "users", the accounts whose login or nickname holds
that text (letter case ignored), the asker's own account left out, in the
order of their user ids, at most MAX_RESULTS of them:
  {"users": [{"id": N, "login": "...", "nickname": "...", "online": bool}, ...]}
A query that is not a text is refused ("malformed_request.query.invalid"); one
of fewer than MIN_QUERY characters finds nobody.
"""

MIN_QUERY = 2
MAX_RESULTS = 50


class UserSearch:
    """Mixin: needs signed_in, accounts, conns_of and Refused of the host server."""

    def do_search_users(self, conn, request):
        account, _ = self.signed_in(conn)
        query = request.get("query")
        if not isinstance(query, str):
            raise self.Refused("malformed_request.query.invalid")
        needle = query.strip().casefold()
        if len(needle) < MIN_QUERY:
            return {"users": []}
        found = []
        for other in sorted(self.accounts().values(), key=lambda a: a["user_id"]):
            if other["user_id"] == account["user_id"]:
                continue
            names = (other["login"], other.get("nickname") or "")
            if any(needle in name.casefold() for name in names):
                found.append({"id": other["user_id"], "login": other["login"],
                              "nickname": other.get("nickname") or "",
                              "online": bool(self.conns_of(other["user_id"]))})
            if len(found) == MAX_RESULTS:
                break
        return {"users": found}
