#pragma once

class ChatTable;
class ContactTable;
class Database;
class MessageTable;

// The storage tables the contact and message classes write to, owned by the
// storage service and used on its (the worker) thread. All or none are set:
// without them nothing is stored and reads are empty.
struct MessagingTables
{
    Database* database = nullptr;
    MessageTable* messages = nullptr;
    ChatTable* chats = nullptr;
    ContactTable* contacts = nullptr;

    explicit operator bool() const { return database && messages && chats && contacts; }
};
