#pragma once

#include "storage/database/Database.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>

struct MessagingContext;

// The delivered ("set_messages_delivered") and read ("set_messages_read")
// reports of received messages, and the one way to what the device owes
// (OwedReportTable): what it owes is stored first, inside the transaction
// that stores the messages, and stays owed until the server has taken it.
// A commit reports the deliveries it owed, kept beside it in memory; the
// whole store is read only for a new connection (sendAll). A refused report
// goes again a little later (the wait doubling up to a minute), with the next
// report, and after the next sign-in; one lost with its connection goes after
// the next sign-in. A report names no message deleted before it goes.
// Worker thread.
class OwedReports : public QObject
{
    Q_OBJECT
public:
    // Server ids by chat.
    using ByChat = QHash<quint32, QList<quint64>>;
    // What the server answered to a read report of the chat naming ids (taken or refused).
    using ReadAnswer = std::function<void(const QJsonObject& reply, quint32 chatId, const QList<quint64>& ids)>;
    // The deliveries the server took, by chat: told inside the transaction
    // that settles them, whose commit stores both.
    using DeliveredTaken = std::function<void(const ByChat& taken)>;
    // When the delivery of a skipped message is told.
    enum class Report { AfterCommit, AfterSignIn };

    // The first wait before a refused report goes again, and the longest.
    static constexpr int kFirstRetryMs = 2000;
    static constexpr int kLongestRetryMs = 60000;

    explicit OwedReports(MessagingContext& context, QObject* parent = nullptr);

    void setReadAnswer(ReadAnswer answer) { m_readAnswer = std::move(answer); }
    void setDeliveredTaken(DeliveredTaken taken) { m_deliveredTaken = std::move(taken); }

    // Inside the transaction that stores received messages: their delivery
    // is owed with them, and reported once the transaction (or the burst it
    // joined) is committed, with the others of that commit.
    void oweDelivered(quint32 chatId, const QList<quint64>& ids, Database::Transaction& transaction);
    // Inside the transaction that skips another's message too large for the
    // connection: its delivery is owed, and its read once the user reads past it.
    void oweSkipped(quint32 chatId, quint64 id, Database::Transaction& transaction, Report report);
    // The stored transaction that owed deliveries was lost: nothing waits for it.
    void deliveredLost();
    // Received messages whose delivery is still to be told (a history page's, those found unreported).
    void reportDelivered(quint32 chatId, const QList<quint64>& ids);
    // The user read these messages of the chat (and so every skipped one
    // below them): the chat's read reports go, with those still owed.
    void reportRead(quint32 chatId, const QList<quint64>& ids);
    // The read reports the chat owes (the server still counts those messages unread).
    int readOwed(quint32 chatId);
    // Inside the transaction that removes them: the messages are gone on the
    // server (deleted by their sender, a history cleared up to an id), and
    // nothing about them is owed any more.
    void forget(quint32 chatId, const QList<quint64>& ids);
    void forgetUpTo(quint32 chatId, quint64 upTo);
    // Every report owed goes (signed in again).
    void sendAll();
    // The answers of the lost connection never come: what they were for is
    // owed still, and goes after the next sign-in.
    void connectionLost();

private:
    // The commit of the transaction reports the deliveries owed by then.
    void reportAfterCommit(Database::Transaction& transaction);
    // Sends the deliveries named that are not out already (everything owed after a refusal).
    void sendDelivered(ByChat owed);
    // Sends the chat's read reports named that are not out already.
    void sendRead(quint32 chatId, QList<quint64> ids);
    // Sends the read report of ids without storing what is owed (no storage).
    void sendReadIds(quint32 chatId, const QList<quint64>& ids, bool owed);
    void onDeliveredAnswer(const QJsonObject& reply, const ByChat& sent);
    // A report was refused: everything owed goes again after a wait.
    void retryLater();
    void answered(bool refused);

    MessagingContext& m_context;
    ReadAnswer m_readAnswer;
    DeliveredTaken m_deliveredTaken;
    // Reports sent on this connection and not answered yet: not sent twice.
    QSet<quint64> m_deliveredOut;
    QSet<quint64> m_readOut;
    // The deliveries and the reads owed by the commits to come, reported after them.
    ByChat m_added;
    ByChat m_readAdded;
    // A report was refused, or the connection is new: the next delivered
    // report tells everything the store owes.
    bool m_deliveredStored = false;
    // The same for the next read report: it tells all its chat owes.
    bool m_readStored = false;
    // A commit will report the deliveries owed.
    bool m_deliveredWaiting = false;
    int m_retryMs = kFirstRetryMs;
    bool m_retryPending = false;
    // A retry planned before the connection went is not made.
    quint64 m_connection = 0;
};
