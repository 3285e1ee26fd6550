#pragma once

#include "model/HistoryRequest.h"
#include "model/MessageData.h"
#include "protocol/history/OversizedMessageFinder.h"
#include "protocol/history/PageLimits.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class Chat;
class PageCursor;
class QElapsedTimer;
class ThreadPool;
struct HistoryTables;
struct MessagingContext;

// A chat's history pages: a history request becomes "get_history"; the
// reply's keys are unwrapped once each and its messages decrypted on the
// pages' thread pool (each message as soon as its key is), stored in page order in one transaction
// with the page's chat events as system messages; the chat is told which ids
// arrived and which range the page covered, and received messages the server
// still lists as sent are acknowledged. Worker thread.
//
// A request goes to the server in as many pages as the connection can carry
// (PageLimits, PageCursor); the chat hears of it once, when the last page is
// stored. A connection lost under a page leaves the request to be taken up
// after the next sign-in; when the connection refused a reply for its size,
// that chat's pages get smaller, pages go one at a time from then on, and a
// page of one message that was refused is a message no connection carries:
// it is found (OversizedMessageFinder) and skipped as a gap of its chat.
class HistoryPages : public QObject
{
    Q_OBJECT
public:
    HistoryPages(MessagingContext& context, const HistoryTables& tables, int poolSize, QObject* parent = nullptr);
    ~HistoryPages() override;

    void getHistory(const HistoryRequest& hr);
    // Finds a chat's newest message on the server after the newest one went.
    void updateLastMessage(quint32 chatId, quint64 oldNewestId);
    // The connection went, refusing a reply past its frame limit when tooLarge;
    // alone: nothing but these pages was waiting for a reply of that size.
    void connectionLost(bool tooLarge, bool alone = true);
    bool inFlight() const { return !m_inFlight.isEmpty(); }
    // Signed in again: the requests a lost connection left go on.
    void resume();
    // Logged out: nothing goes on.
    void clear();
    // A reply to hr taken as the whole answer: stored, and the chat told.
    void onHistory(const QJsonObject& reply, const HistoryRequest& hr);

    // The text of a system message for a chat event (indented JSON, sorted members).
    static QString chatEventText(const QString& type, const QVariantList& participants, const QVariant& lifetime);
    static MessageData chatEventMessage(const QJsonObject& event, quint32 chatId);
    static QJsonObject historyRequest(const HistoryRequest& hr);

signals:
    // Received messages whose delivery the page acknowledges.
    void deliveredToAcknowledge(quint32 chatId, QList<quint64> ids);

private:
    struct Walk;
    using WalkPtr = std::shared_ptr<Walk>;
    // What one page brought.
    struct Page
    {
        QList<quint64> received;
        QList<quint64> undelivered;
        int count = 0;   // messages and chat events, stored or not
        quint64 minId = 0;
        quint64 maxId = 0;
        qint64 largestText = 0;
    };

    // A request equal to hr is on its way or waits for its turn.
    bool isPending(const HistoryRequest& hr) const;
    void sendNext(const WalkPtr& walk);
    void onPage(const QJsonObject& reply, const WalkPtr& walk);
    void finish(const Walk& walk);
    // Logs the page and acknowledges what it brought undelivered.
    void acknowledge(quint32 chatId, const Page& page, const QElapsedTimer& timer);
    // Decrypts and stores a reply in one transaction.
    Page storePage(const QJsonObject& reply, quint32 chatId);
    // The ids the page spans and its largest text, stored or not.
    static void measure(Page& page, const QJsonArray& messages, const QJsonArray& events);
    // The signing keys the chat's messages are checked with: its members',
    // former ones included, and the own account's.
    static QHash<quint32, QString> signingKeys(const Chat* chat);
    // Finds the message of the chat a page of one could not carry, then lets its requests go on.
    void findTooLarge(quint32 chatId);
    void sendWaiting();
    void onLastMessages(const QJsonObject& reply, quint32 chatId);
    // Started with the first page and kept: its workers wait between pages.
    ThreadPool& pool();

    MessagingContext& m_context;
    const HistoryTables& m_tables;
    int m_poolSize;
    std::unique_ptr<ThreadPool> m_pool;
    PageLimits m_limits;
    OversizedMessageFinder m_finder;
    QHash<quint64, WalkPtr> m_inFlight;   // by request id
    QList<WalkPtr> m_waiting;              // for their turn, one page at a time
    QList<WalkPtr> m_interrupted;          // for the next sign-in
    // Chats whose page of one message was refused: the ids that page could
    // hold (low, high, the newest wanted), and the chat's requests held meanwhile.
    struct TooLarge
    {
        quint64 low = 0;
        quint64 high = 0;
        bool newest = true;
        bool finding = false;
        QList<WalkPtr> held;
    };
    QHash<quint32, TooLarge> m_tooLarge;
    bool m_onePageAtATime = false;
};
