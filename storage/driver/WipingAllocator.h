#pragma once

// SQLite's memory, wiped when it is freed: decrypted pages of the account
// database and the records built from them (keys among them) must not stay
// in freed heap once the database is closed. Installed once, before SQLite
// is first used; false when SQLite was already running.
class WipingAllocator
{
public:
    static bool install();
};
