#pragma once

#include "model/Message.h"
#include "storage/messages/MessageRow.h"
#include "model/NewMessage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <optional>

class Database;
class QSqlQuery;
struct MessageData;

// The stored messages ("messages"): inserts, the changes a message goes
// through (server id, status, text, lifetime, file transfer), removal, and
// the reads the history needs. Chat id 0 in a read means every chat.
//
// Status rules: a Read row changes only to Deleted and a Deleted row never changes.
class MessageTable
{
public:
    explicit MessageTable(Database& db) : m_db(db) {}

    // Inserts a row; its local id, or 0 when the insert failed. virtualId, when
    // given, receives the sort id the row got.
    quint64 insert(const NewMessage& row, quint64* virtualId = nullptr);
    // Inserts a row and returns its message (no parent, owned by the caller), or null.
    Message* create(const NewMessage& row);
    // Stores one decrypted history message; false for chat id 0 or a failed insert.
    bool store(const MessageData& data);

    // Gives a row a new local id above every other; 0 on failure.
    quint64 moveToNewId(quint64 localId);
    void setAutoincrement(quint64 value);
    // The server's id for a sent message; the row becomes Sent unless it is Read or Deleted.
    void setServerId(quint64 localId, quint64 serverId);
    // True when a row changed.
    bool setStatus(quint64 serverId, Message::Status status);
    // The same for the chat's messages with these server ids, by key in a
    // few statements however many ids there are. The server ids of the rows
    // that changed (one that had the status already did not).
    QList<quint64> markStatus(quint32 chatId, const QList<quint64>& serverIds, Message::Status status);
    // The same for the messages of many chats (server ids by chat); those
    // that changed, by chat.
    QHash<quint32, QList<quint64>> markStatus(const QHash<quint32, QList<quint64>>& serverIds, Message::Status status);
    // Error: the send is given up, and the encrypted texts it went out with
    // (sent_texts) are dropped.
    void setStatusByLocalId(quint64 localId, Message::Status status);
    void setLifetime(quint64 serverId, quint32 lifetime);
    // The new text of an edited message; the row is marked edited (a deleted row keeps its text)
    // and verified as the new text is.
    void setText(quint64 serverId, const QByteArray& text, bool verified = true);
    void markEdited(quint64 serverId);
    void setFileData(quint64 localId, float progress, const QString& path, const QByteArray& lastIv,
                     qint64 transferredBytes, const QString& error);

    // Every deletion drops the rows other tables keep for the messages it
    // deletes (MessageSideRows) with them.
    void removeByLocalId(quint64 localId);
    // The server's id of a row (as this connection sees it, inside an open
    // transaction too); 0 when it has none or there is no such row.
    quint64 serverIdOf(quint64 localId);
    void removeByServerId(quint64 serverId);
    // Keeps the row as a tombstone: status Deleted, texts emptied, its rows
    // in other tables dropped.
    void markDeleted(quint64 localId);
    // Drops the chat's unsent uploads.
    void clearUnsentUploads(quint32 chatId);
    // Drops every gap of the chat and its messages up to serverId, in one
    // transaction; false when it was not stored.
    bool deleteHistory(quint32 chatId, quint64 serverId);
    // Drops every message of the chat; false when a statement failed or it
    // was not stored.
    bool removeChat(quint32 chatId);

    QSharedPointer<Message> last(quint32 chatId);
    // 0 when the chat has no stored server message (or when the read fails).
    quint64 maxServerId(quint32 chatId);
    // The same, with nothing when the read fails.
    std::optional<quint64> readMaxServerId(quint32 chatId);
    qint64 minServerId(quint32 chatId);
    // Own messages left Sending, oldest first.
    QList<QSharedPointer<Message>> unsent(quint32 chatId);
    // The local ids of the chat's unsent messages, oldest first.
    QList<quint64> unsentIds(quint32 chatId);
    // The oldest message of the chat from fromId still without a server id,
    // typed before serverId was given, that went out with this encrypted
    // text (sent_texts; on its way, or refused as one the server holds).
    // A message of a file written before those texts were kept (none kept
    // for it) is known by its words instead, once it is Sent: refused as one
    // the server holds under an id not known yet. Its local id, 0 when there
    // is none.
    quint64 refusedAsSent(quint32 chatId, quint32 fromId, quint64 serverId, const QString& encryptedText,
                          const QByteArray& text);
    // A stored message of the chat from fromId with this text and a
    // signature that held, stored after the message localId was typed and
    // given an id above typedAfter: the server's copy of that message, when
    // it came first. Its server id, 0 when there is none. Only for a message
    // that no encrypted text is kept for: the copy of one that has them took
    // its place by that text already.
    quint64 storedCopyOf(quint32 chatId, quint32 fromId, quint64 localId, quint64 typedAfter, const QByteArray& text);
    // Own file messages left Uploading without a server id, oldest first: the
    // upload did not end, or it did and the message never went out.
    QList<QSharedPointer<Message>> unfinishedUploads(quint32 chatId);
    // Server ids of received messages whose delivery was never reported (status Sent).
    QList<quint64> undeliveredIds(quint32 chatId);
    // The sender of a stored message, 0 when there is none.
    quint32 sender(quint64 serverId);
    // The same, only for a message of the given chat.
    quint32 senderInChat(quint32 chatId, quint64 serverId);
    // Those of these server ids that the chat stores, by key in a few statements.
    QList<quint64> storedAmong(quint32 chatId, const QList<quint64>& serverIds);
    // Deletes a message of the given chat; one of another chat stays.
    void removeInChat(quint32 chatId, quint64 serverId);
    // Stored rows unread for a reader (not the reader's own, not Read): the
    // messages, which the server counts unread, and the chat events (system
    // rows), which it does not.
    struct Unread
    {
        QList<quint64> messages;
        QList<quint64> events;
    };
    // Those among the chat's rows with these server ids.
    Unread unreadAmong(quint32 chatId, const QList<quint64>& serverIds, quint32 reader);
    // Those that deleteHistory(chatId, serverId) deletes.
    Unread unreadUpTo(quint32 chatId, quint64 serverId, quint32 reader);

private:
    // The ids sorted, once each, without 0; when they are many, only those
    // the chat stores, when it stores fewer rows in their span than there are ids.
    QList<quint64> candidates(quint32 chatId, QList<quint64> serverIds);
    // The rows a query of server_msg_id and is_system selected, as messages and events.
    static void collect(QSqlQuery& query, Unread& into);
    // The message of a result row, or null when it expired (the row is deleted).
    Message* load(const QSqlQuery& query, const MessageRow::Columns& columns, quint32 chatId);
    // The messages of every row the statement selects, in its order.
    QList<QSharedPointer<Message>> loadAll(const QString& sql, const QVariantList& values);
    // Deletes the messages the condition selects (values bound in order)
    // with their rows in other tables; false when a statement failed or it
    // was not stored.
    bool removeWhere(const QString& condition, const QVariantList& values);
    // Sets the status of the one row that the condition names by its id or
    // server id (bound to key), keeping Read (except for Deleted) and
    // Deleted; the number of rows changed.
    int changeStatus(const QString& condition, quint64 key, Message::Status status);

    Database& m_db;
};
