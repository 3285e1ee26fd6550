#pragma once

#include "model/HistoryRequest.h"
#include "model/MessageData.h"
#include "protocol/history/CutAnswerPolicy.h"
#include "protocol/history/PageLimits.h"
#include "protocol/messaging/OwedReports.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <set>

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
// still lists as sent are reported delivered (OwedReports). Worker thread.
//
// A request goes to the server in as many pages as the connection can carry
// (PageLimits, PageCursor); the chat hears of it once, when the last page is
// stored. A connection lost under a page leaves the request to be taken up
// after the next sign-in. An answer too large for the connection tells which
// messages and chat events it held and how large each was (OversizeReply); a
// page whose answer did not come whole goes on as CutAnswerPolicy says, as a
// page of message events does: an item the connection carries on no page is
// skipped by its own id as a gap of its chat. The pages out are those of
// PagesOut, shared with the message events.
class HistoryPages : public QObject
{
    Q_OBJECT
public:
    HistoryPages(MessagingContext& context, const HistoryTables& tables, OwedReports& reports, int poolSize,
                 QObject* parent = nullptr);
    ~HistoryPages() override;

    void getHistory(const HistoryRequest& hr);
    // Finds a chat's newest message on the server after the newest one went.
    void updateLastMessage(quint32 chatId, quint64 oldNewestId);
    // The connection went: the pages out are asked again after the next sign-in.
    void connectionLost();
    // A pushed message of the chat was too large for the connection (the
    // push's OversizeScanner summary): it is skipped by its id.
    void pushedTooLarge(const QJsonObject& summary);
    bool inFlight() const;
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
        int outside = 0;       // items with ids outside the page's range: not stored
        QList<quint64> unreadable;   // messages that do not decrypt on this device
        bool failed = false;   // an error, an answer of another shape, or not stored
    };

    // A request equal to hr is on its way or waits for its turn.
    bool isPending(const HistoryRequest& hr) const;
    // The walk's next page, or its wait until it may go out.
    void sendNext(const WalkPtr& walk);
    // The walk's next page goes out now.
    void sendNow(const WalkPtr& walk);
    // The walk goes on after the next sign-in.
    void interrupt(const WalkPtr& walk);
    void onAnswer(const QJsonObject& reply, const WalkPtr& walk);
    void finish(const Walk& walk);
    // A page of the walk brought nothing: the request ends, and what its
    // pages before did not cover stays a gap of the chat.
    void fail(const WalkPtr& walk, const QString& why);
    // Logs the page and acknowledges what it brought undelivered.
    void acknowledge(quint32 chatId, const Page& page, const QElapsedTimer& timer);
    // Decrypts and stores a reply in one transaction: its items with ids from low to high.
    Page storePage(const QJsonObject& reply, quint32 chatId, quint64 low, quint64 high);
    // After a page is stored: its messages this device cannot read are held
    // as such, and an item passed over for its id leaves the chat behind.
    void keepUnheld(quint32 chatId, const Page& page);
    // The ids the page spans and its largest text, stored or not.
    static void measure(Page& page, const QJsonArray& messages, const QJsonArray& events);
    // The items of `items` with ids from low to high; the others are counted in page.outside.
    static QJsonArray inRange(const QJsonArray& items, quint64 low, quint64 high, Page& page);
    // The signing keys the chat's messages are checked with: its members',
    // former ones included, and the own account's.
    static QHash<quint32, QString> signingKeys(const Chat* chat);
    // A message no connection carries is skipped by its id; another's
    // (fromId: its sender, 0 when unknown) is reported delivered, and read
    // once the user reads past it (Receipts); both are owed in storage from
    // the skip on. When the connection ends under the answer that named it
    // (cut short), the delivered report waits for the next sign-in: sent now,
    // it would be lost with the connection.
    void skip(Chat& c, quint64 id, quint32 fromId, OwedReports::Report report = OwedReports::Report::AfterCommit);
    // The walk's page as the one policy of cut answers sees it.
    static CutAnswerPolicy::Page cutPage(const Walk& walk);
    // The page's answer did not come whole: the policy's next step.
    void onCut(CutAnswerPolicy::Answer answer, const QJsonObject& reply, const WalkPtr& walk,
               CutAnswerPolicy::Claim claim);
    void onLastMessages(const QJsonObject& reply, quint32 chatId);
    void onLastMessageTooLarge(const QJsonObject& reply, quint32 chatId, quint64 oldNewestId);
    // Started with the first page and kept: its workers wait between pages.
    ThreadPool& pool();

    MessagingContext& m_context;
    const HistoryTables& m_tables;
    OwedReports& m_reports;
    int m_poolSize;
    std::unique_ptr<ThreadPool> m_pool;
    PageLimits m_limits;
    std::set<WalkPtr> m_going;             // with a page out or waiting to go
    QList<WalkPtr> m_interrupted;          // for the next sign-in
};
