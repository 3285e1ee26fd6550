#include "core/AppDir.h"
#include "core/Helpers.h"
#include "core/platform/DataProtection.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "protocol/JsonNumbers.h"
#include "protocol/MessageCipher.h"
#include "protocol/PushRouter.h"
#include "protocol/history/HistoryMessageDecoder.h"
#include "protocol/history/HistoryService.h"
#include "protocol/messaging/MessageReceiver.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/SQLiteManager.h"
#include "storage/cache/ImageCacheTable.h"
#include "storage/database/Database.h"
#include "storage/messages/AppliedEventTable.h"
#include "storage/messages/SentTextTable.h"
#include "tests/protocol/history/HistoryServer.h"
#include "tests/protocol/messaging/MessagingFixtures.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QSqlDriver>

#include <sqlcipher/sqlite3.h>

#include <memory>
#include "tests/support/Waits.h"

namespace {
constexpr quint32 kChat = 700;
using IdList = QList<quint64>;

IdList serverIds(const QList<QSharedPointer<Message>>& page)
{
    IdList ids;
    for (const auto& m : page)
        ids << m->getServerId(true);
    return ids;
}
} // namespace

// A chat's history requests and the client's history pages, statuses and
// receipts, on a real encrypted store, with the server played in the test.
class TestHistory : public QObject
{
    Q_OBJECT
private:
    // The receiving end of a connection's burst over the test's storage.
    struct Burst
    {
        Burst(MessagingContext& context, Database& db, SQLiteManager& storage)
        {
            batch.setDatabase(&db);
            context.tables = {&db, &storage.messages(), &storage.chats(), &storage.contacts()};
            context.batch = &batch;
            receiver = std::make_unique<MessageReceiver>(context);
            receiver->registerPushes(router);
        }
        bool route(const QJsonObject& push)
        {
            batch.pushArriving();
            return router.route(push);
        }

        PushBatch batch;
        std::unique_ptr<MessageReceiver> receiver;
        PushRouter router;
    };

    // The peer's pushed text `id` of the test's chat.
    QJsonObject message(quint64 id)
    {
        QJsonObject m = pushedMessage(m_peer, m_me, kChat, id, "message " + QByteArray::number(id), m_chatKey);
        m["time"] = qint64(1700000000000) + qint64(id) * 60000;
        return m;
    }

    QTemporaryDir m_dir;
    TestAccount m_me;
    TestAccount m_peer;
    SecureBuffer m_chatKey;
    // Per test:
    SQLiteManager* m_storage = nullptr;
    std::unique_ptr<HistoryServer> m_server;
    std::unique_ptr<MessagingContext> m_context;
    std::unique_ptr<OwedReports> m_reports;
    std::unique_ptr<HistoryService> m_service;
    QSharedPointer<User> m_peerUser;
    QSharedPointer<Chat> m_chat;

    // Messages 1..count on the server, from the peer unless mine says otherwise.
    void seed(quint64 first, quint64 last, const QList<quint64>& mine = {})
    {
        for (quint64 id = first; id <= last; ++id) {
            const TestAccount& from = mine.contains(id) ? m_me : m_peer;
            QJsonObject m = pushedMessage(from, m_me, kChat, id, "message " + QByteArray::number(id), m_chatKey);
            m.remove("key");
            m.remove("event");
            m["key_id"] = 1;
            m["status"] = "sent";
            m["time"] = qint64(1700000000000) + qint64(id) * 60000;
            m_server->messages.insert(id, m);
        }
    }

    QList<MsgGap> gaps() { return m_storage->getGaps(kChat, 100000, 0); }

private slots:
    void initTestCase()
    {
        m_me = TestAccount::make(1000, 10);
        m_peer = TestAccount::make(2000, 9);
        m_chatKey = MessageCipher::newChatKey();
        qRegisterMetaType<QList<quint64>>("QList<quint64>");
        appDir = m_dir.path();
        DataProtection::setKeyFilePathForTesting(m_dir.path() + QStringLiteral("/dp.key"));
    }

    void init()
    {
        m_me.becomeMe();
        SQLiteManager::resetForTesting();
        m_storage = SQLiteManager::instance();
        m_storage->init();
        const SecureBuffer random = MessageCipher::newChatKey();
        QByteArray key(random.data(), int(random.size()));
        bool fresh = false;
        QVERIFY(m_storage->initDatabase(QString(), key.data(), fresh));
        ModelServices::bindHistoryStore(&m_storage->history());

        m_server = std::make_unique<HistoryServer>();
        m_server->wrappedKey = m_me.wrap(m_chatKey);
        m_context = std::make_unique<MessagingContext>();
        m_context->sender = [this](QJsonObject& r, RequestChannel::ReplyCallback cb) { return m_server->send(r, cb); };
        m_context->deviceKey = [this] { return m_me.rsa.get(); };
        m_reports = std::make_unique<OwedReports>(*m_context);
        m_service = std::make_unique<HistoryService>(*m_context, *m_reports, 4);
        m_service->setTables({&m_storage->database(), &m_storage->messages(), &m_storage->gaps(),
                              &m_storage->history()});

        m_peerUser = QSharedPointer<User>(new User, deleteLaterDeleter);
        m_peerUser->setId(m_peer.userId);
        m_peerUser->setSigningKey(m_peer.signingKey);
        m_chat = QSharedPointer<Chat>(new Chat, deleteLaterDeleter);
        m_chat->setId(kChat);
        m_chat->addParticipant(m_peerUser);
        m_context->directory.addUser(m_peerUser);
        m_context->directory.addChat(m_chat);
        connect(m_chat.data(), &Chat::loadHistory, m_service.get(),
                [this](HistoryRequest hr) { m_service->pages().getHistory(hr); });
        connect(m_chat.data(), &Chat::allHistoryDownloaded, m_service.get(),
                [this] { m_service->fullDownload().download(false); });
    }

    void cleanup()
    {
        m_chat.reset();
        m_peerUser.reset();
        m_service.reset();
        m_reports.reset();
        m_context.reset();
        m_server.reset();
        ModelServices::bindHistoryStore(nullptr);
        SQLiteManager::resetForTesting();
    }

    // Scrolling up through a gap of 1,000: each page of 150 comes from the server once, then from the store.
    void gapFetchedPageByPage()
    {
        seed(1, 1000);
        m_chat->setLastMessageId(1000);
        m_storage->addGaps(kChat, 1, 1000);
        QSignalSpy pages(m_chat.data(), &Chat::historyRequestFinished);
        quint64 anchor = 1000;
        for (int i = 0; i < 7; ++i) {
            HistoryRequest hr;
            hr.relativeTo = qint64(anchor);
            hr.above = true;
            hr.amount = 150;
            m_chat->addHistoryRequest(hr);
            QVERIFY(TestWait::forSignals(pages, i + 1));
            const IdList ids = serverIds(pages.at(i).at(0).value<QList<QSharedPointer<Message>>>());
            QCOMPARE(ids.size(), i < 6 ? 150 : 100);
            QCOMPARE(ids.first(), anchor);
            anchor = ids.last() - 1;
        }
        const QList<QJsonObject> asked = m_server->sent("get_history");
        QCOMPARE(asked.size(), 7);
        QCOMPARE(asked.first()["relative_to"].toInt(), 1000);
        QCOMPARE(asked.first()["bounded_by"].toInt(), 1);
        QCOMPARE(asked.first()["amount"].toInt(), 150);
        QCOMPARE(asked.first()["order"].toString(), QStringLiteral("newer_first"));
        QVERIFY(gaps().isEmpty());
        QCOMPARE(m_storage->localMessagesCount(1, 1000), qint64(1000));
        // The same page again: from the store alone.
        HistoryRequest again;
        again.relativeTo = 1000;
        again.above = true;
        again.amount = 150;
        m_chat->addHistoryRequest(again);
        QCOMPARE(pages.count(), 8);
        QCOMPARE(m_server->sent("get_history").size(), 7);
    }

    void newMessages_data()
    {
        QTest::addColumn<int>("onServer");
        QTest::addColumn<int>("asked");
        QTest::newRow("10 new") << 10 << 10;
        QTest::newRow("80 new") << 80 << 50;
    }

    void newMessages()
    {
        QFETCH(int, onServer);
        QFETCH(int, asked);
        seed(1, 20);
        m_chat->setLastMessageId(20);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(20));
        seed(21, 20 + quint64(onServer));
        m_chat->setLastMessageId(20 + quint64(onServer));
        m_chat->checkNewHistory();
        const QJsonObject request = m_server->sent("get_history").last();
        QCOMPARE(request["amount"].toInt(), asked);
        QCOMPARE(request["bounded_by"].toInt(), 20);
        QTRY_COMPARE(m_storage->localMessagesCount(21, 1000), qint64(asked));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        // What did not fit stays a gap for scrolling.
        QCOMPARE(gaps().size(), onServer > asked ? 1 : 0);
    }

    // On a new connection a message arrives before the chat's catch-up: the
    // messages missed below it are recorded as a gap and the catch-up fetches
    // them, though the newest one is stored already.
    void aMessageAheadOfTheCatchUpLeavesNoHole()
    {
        seed(1, 20);
        m_chat->setLastMessageId(20);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(20));
        QTRY_VERIFY(!m_chat->history().requestInProgress());

        m_service->pages().connectionLost();
        seed(21, 23);
        const QSharedPointer<Message> ahead(
            m_storage->createNewMessage(kChat, "message 23", 1700000000000, Message::Sent, 23, 0, 0.0f,
                                        m_peer.userId),
            deleteLaterDeleter);
        QVERIFY(ahead);
        m_chat->addReceivedMessage(ahead);
        QCOMPARE(m_chat->getLastMessageId(), quint64(23));
        m_chat->checkNewHistory();
        const QJsonObject request = m_server->sent("get_history").last();
        QCOMPARE(request["bounded_by"].toInt(), 20);
        QTRY_COMPARE(m_storage->localMessagesCount(21, 23), qint64(3));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QVERIFY(gaps().isEmpty());
    }

    // A pushed message whose burst SQLite refuses to commit (here a deferred
    // foreign key that fails only at COMMIT) is neither stored nor shown nor
    // reported delivered; the next message records the hole below it, and
    // the catch-up fetches the lost one, which then is in the chat once.
    void aMessageWhoseCommitFailsIsFetchedAgain()
    {
        seed(1, 20);
        m_chat->setLastMessageId(20);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(20));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        seed(21, 22);
        // The page's own report of what it stored, not the pushes'.
        const int pageReports = m_server->sent("set_messages_delivered").size();

        Database& db = m_storage->database();
        QVERIFY(db.execute(QStringLiteral("PRAGMA foreign_keys = ON")));
        QVERIFY(db.execute(QStringLiteral("CREATE TABLE trap_parents (id INTEGER PRIMARY KEY)")));
        QVERIFY(db.execute(QStringLiteral(
            "CREATE TABLE trap_children (parent INTEGER REFERENCES trap_parents(id) DEFERRABLE INITIALLY DEFERRED)")));
        Burst burst(*m_context, db, *m_storage);
        PushBatch& batch = burst.batch;
        const auto push = [&](quint64 id) { return burst.route(message(id)); };
        QSignalSpy received(m_chat.data(), &Chat::messageReceived);
        QSignalSpy failed(&batch, &PushBatch::commitFailed);
        QSignalSpy committed(&batch, &PushBatch::committed);

        QVERIFY(push(21));
        QVERIFY(db.execute(QStringLiteral("INSERT INTO trap_children (parent) VALUES (1)")));
        QVERIFY(TestWait::forSignals(failed));
        QCOMPARE(received.count(), 0);
        QCOMPARE(m_storage->localMessagesCount(21, 21), qint64(0));
        QCOMPARE(m_chat->getLastMessageId(), quint64(20));
        QVERIFY(!db.inTransaction());
        QCOMPARE(m_server->sent("set_messages_delivered").size(), pageReports);

        QVERIFY(push(22));
        QVERIFY(TestWait::forSignals(committed));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().value<QSharedPointer<Message>>()->getServerId(true), quint64(22));
        QCOMPARE(m_server->sent("set_messages_delivered").value(pageReports)["ids"].toArray(), QJsonArray{22});

        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->localMessagesCount(21, 22), qint64(2));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QVERIFY(gaps().isEmpty());
        QCOMPARE(m_storage->localMessagesCount(21, 21), qint64(1));
        QVERIFY(m_chat->isUnreadId(21));
        QCOMPARE(received.count(), 1);
        m_context->batch = nullptr;
        m_context->tables = {};
    }

    // The pushes of a burst pay for one transaction and no savepoint each; a
    // handler that must undo part of its work takes a savepoint of its own:
    // a history clear whose deletion fails after the gaps were trimmed
    // undoes only itself, and the burst's messages around it are stored and
    // shown.
    void aBurstPaysForASavepointOnlyWhereAHandlerUndoesItsPart()
    {
        Database& db = m_storage->database();
        Burst burst(*m_context, db, *m_storage);
        PushBatch& batch = burst.batch;
        const auto push = [&](const QJsonObject& p) { return burst.route(p); };
        m_storage->addGaps(kChat, 40, 45);
        // The deletion of the clear fails after its gaps went.
        QVERIFY(db.execute(QStringLiteral("CREATE TRIGGER keep_messages BEFORE DELETE ON messages "
                                          "BEGIN SELECT RAISE(ABORT, 'kept'); END")));
        static int savepoints = 0;
        savepoints = 0;
        auto* handle = static_cast<sqlite3*>(db.connection().driver()->handle().value<void*>());
        QVERIFY(handle);
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, [](unsigned, void*, void*, void* sql) {
            savepoints += QByteArray(static_cast<const char*>(sql)).startsWith("SAVEPOINT") ? 1 : 0;
            return 0;
        }, nullptr);
        QSignalSpy received(m_chat.data(), &Chat::messageReceived);
        QSignalSpy committed(&batch, &PushBatch::committed);
        QSignalSpy failed(&batch, &PushBatch::commitFailed);

        for (quint64 id = 50; id < 60; ++id)
            QVERIFY(push(message(id)));
        QVERIFY(push({{"event", "history_cleared"}, {"chat_id", qint64(kChat)}, {"up_to_id", 52}}));
        QVERIFY(push(message(60)));
        const int savepointsInTheBurst = savepoints;
        QTRY_VERIFY(!committed.isEmpty() || !failed.isEmpty());
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);

        QCOMPARE(savepointsInTheBurst, 1);   // the clear's own
        QCOMPARE(failed.count(), 0);
        QCOMPARE(received.count(), 11);
        QCOMPARE(m_storage->localMessagesCount(50, 60), qint64(11));
        // Still missing (merged with the range the pushes left below them).
        bool kept = false;
        for (const MsgGap& gap : gaps())
            kept |= gap.startId <= 40 && gap.endId >= 45;
        QVERIFY(kept);
        m_context->batch = nullptr;
        m_context->tables = {};
    }

    // A history page is stored for good by its own commit, never handed on:
    // one handled inside another transaction (a burst left open) stores
    // nothing, whatever the transaction around it does, and the chat and
    // the server hear of no message of it.
    void aPageInsideAnotherTransactionStoresNothing()
    {
        seed(1, 5);
        m_chat->setLastMessageId(5);
        QJsonArray messages;
        for (quint64 id = 5; id >= 1; --id)
            messages.append(m_server->messages.value(id));
        HistoryRequest hr;
        hr.chatId = kChat;
        hr.relativeTo = 6;
        hr.above = true;
        hr.amount = 5;
        const auto reported = [this] { return m_server->sent("set_messages_delivered").size(); };
        {
            Database::Transaction around(m_storage->database());
            m_service->pages().onHistory({{"keys", QJsonObject{{"1", m_server->wrappedKey}}},
                                          {"messages", messages},
                                          {"chat_events", QJsonArray()}},
                                         hr);
            QVERIFY(around.commit().stored());
        }
        QCOMPARE(m_storage->localMessagesCount(1, 5), qint64(0));
        QCOMPARE(reported(), 0);
        QVERIFY(!m_chat->isUnreadId(3));

        // Alone, the same page is stored.
        m_service->pages().onHistory({{"keys", QJsonObject{{"1", m_server->wrappedKey}}},
                                      {"messages", messages},
                                      {"chat_events", QJsonArray()}},
                                     hr);
        QCOMPARE(m_storage->localMessagesCount(1, 5), qint64(5));
        QCOMPARE(reported(), 1);
        QVERIFY(m_chat->isUnreadId(3));
    }

    // A page the connection could not carry shrinks the chat's next pages;
    // an id the chat skips is never asked for again, stays a gap, and the
    // ids around it arrive.
    void skippedIdStaysAGap()
    {
        seed(1, 100);
        m_chat->setLastMessageId(100);
        m_storage->addGaps(kChat, 1, 100);
        m_chat->history().skipTooLarge(60);
        QSignalSpy done(m_chat.data(), &Chat::allHistoryDownloaded);
        QVERIFY(m_chat->downloadAllHistory());
        QVERIFY(TestWait::forSignals(done));
        for (const QJsonObject& asked : m_server->sent("get_history")) {
            const quint64 anchor = asked["relative_to"].toVariant().toULongLong();
            const quint64 bound = asked["bounded_by"].toVariant().toULongLong();
            const bool below = asked["position"] == "below";
            QVERIFY2(below ? (anchor > 60 || (bound && bound < 60)) : (anchor < 60 || (bound && bound > 60)),
                     qPrintable(QJsonDocument(asked).toJson(QJsonDocument::Compact)));
        }
        QCOMPARE(m_storage->localMessagesCount(1, 100), qint64(99));
        const QList<MsgGap> left = gaps();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().startId, quint64(60));
        QCOMPARE(left.first().endId, quint64(60));
    }

    void queueServedNewestFirst()
    {
        seed(1, 50);
        m_chat->setLastMessageId(50);
        QSignalSpy pages(m_chat.data(), &Chat::historyRequestFinished);
        m_chat->checkNewHistory();
        QVERIFY(m_chat->history().requestInProgress());
        for (qint64 anchor : {10, 20, 30}) {
            HistoryRequest hr;
            hr.relativeTo = anchor;
            hr.amount = 1;
            m_chat->addHistoryRequest(hr);
        }
        QCOMPARE(m_chat->history().queue().size(), 3);
        QVERIFY(TestWait::forSignals(pages, 3));
        IdList firsts;
        for (const auto& args : pages)
            firsts << serverIds(args.at(0).value<QList<QSharedPointer<Message>>>()).value(0);
        QCOMPARE(firsts, (IdList{31, 21, 11}));
    }

    void dateSearch()
    {
        seed(1, 30);
        m_chat->setLastMessageId(30);
        m_chat->checkNewHistory();
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QSignalSpy found(m_chat.data(), &Chat::dateSearchFinished);
        m_chat->startSearchToDate(QDate(2100, 1, 1));
        QCOMPARE(found.count(), 1);
        QVERIFY(found.first().at(0).value<QList<QSharedPointer<Message>>>().isEmpty());
        const int requests = m_server->requests.size();
        m_chat->startSearchToDate(QDateTime::fromMSecsSinceEpoch(1700000000000 + 10 * 60000).date());
        QCOMPARE(found.count(), 2);
        QVERIFY(!found.last().at(0).value<QList<QSharedPointer<Message>>>().isEmpty());
        QCOMPARE(m_server->requests.size(), requests);
    }

    void textSearchFetchesThroughAGap()
    {
        seed(1, 400);
        m_chat->setLastMessageId(400);
        m_storage->addGaps(kChat, 1, 400);
        QSignalSpy found(m_chat.data(), &Chat::searchFinished);
        m_chat->startSearch(QStringLiteral("MESSAGE 12"), 401);
        QVERIFY(TestWait::forSignals(found));
        // The newest match below the start: 129 (from the server pages) before 12.
        QCOMPARE(found.first().at(0).toULongLong(), quint64(129));
        QVERIFY(!m_chat->isSearching());
    }

    // The server no longer has what the gap names: one empty page ends it.
    // Unless the chat's newest message lies in it: that page contradicts the
    // contact list, the gap stays for a later download, and this one ends
    // as failed without asking again.
    void vanishedGapEndsAfterOneEmptyPage_data()
    {
        QTest::addColumn<quint64>("gapEnd");
        QTest::newRow("the messages are gone") << quint64(999);
        QTest::newRow("the newest message lies in it") << quint64(1000);
    }

    void vanishedGapEndsAfterOneEmptyPage()
    {
        QFETCH(quint64, gapEnd);
        m_chat->setLastMessageId(1000);
        m_storage->addGaps(kChat, 1, gapEnd);
        QSignalSpy done(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFinished);
        QSignalSpy failed(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFailed);
        m_service->fullDownload().download(true);
        // A gap the page contradicts is not whole: the download ends as failed, never finished.
        QSignalSpy& end = gapEnd < 1000 ? done : failed;
        QVERIFY(TestWait::forSignals(end));
        QCOMPARE(m_server->sent("get_history").size(), 1);
        QCOMPARE(m_server->sent("get_history").first()["amount"].toInt(), 300);
        if (gapEnd < 1000) {
            QVERIFY(gaps().isEmpty());
            QCOMPARE(failed.count(), 0);
            return;
        }
        QCOMPARE(gaps().size(), 1);
        QCOMPARE(gaps().first().endId, quint64(1000));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QCOMPARE(m_server->sent("get_history").size(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(done.count(), 0);
    }

    // A second start while the download runs (Sync chosen again) joins it:
    // every page is fetched once and the end comes once.
    void fullDownloadFillsEveryGap_data()
    {
        QTest::addColumn<int>("starts");
        QTest::newRow("started once") << 1;
        QTest::newRow("started again while running") << 2;
    }

    void fullDownloadFillsEveryGap()
    {
        QFETCH(int, starts);
        seed(1, 700);
        m_chat->setLastMessageId(700);
        m_storage->addGaps(kChat, 1, 700);
        QSignalSpy progress(m_chat.data(), &Chat::progressChanged);
        QSignalSpy done(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFinished);
        for (int i = 0; i < starts; ++i)
            m_service->fullDownload().download(true);
        QVERIFY(TestWait::forSignals(done));
        QTRY_VERIFY(!m_chat->history().requestInProgress() && m_chat->history().queue().isEmpty());
        QCOMPARE(m_storage->localMessagesCount(1, 700), qint64(700));
        QCOMPARE(progress.count(), 2);   // 300, 300, then the last 100 ends it
        QCOMPARE(m_server->sent("get_history").size(), 3);
        QCOMPARE(done.count(), 1);
        QVERIFY(gaps().isEmpty());
    }

    void localClearingAsksOnlyForNewer()
    {
        seed(1, 40);
        m_chat->setLastMessageId(40);
        m_chat->checkNewHistory();
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        const int requests = m_server->requests.size();
        // Two rounds of edits, an own message the server refused as one it
        // holds and a picture keep rows of their own: they go with the history.
        Database& db = m_storage->database();
        AppliedEventTable edits(db);
        for (quint64 round : {100, 200}) {
            for (quint64 id = 1; id <= 40; ++id)
                edits.applied(kChat, id, round + id);
        }
        const std::unique_ptr<Message> refused(
            m_storage->createNewMessage(kChat, "typed", 0, Message::Sent, 0, 0, 0.0f, User::getMyId()));
        QVERIFY(refused);
        SentTextTable(db).add(refused->getId(), QStringLiteral("c2VudA=="));
        ImageCacheTable images(db);
        images.save(QStringLiteral("h"), QStringLiteral("picture"));
        images.link(refused->getId() - 1, QStringLiteral("h"), 0);
        const auto rowsKept = [&db] {
            return db.selectValue<int>(QStringLiteral("SELECT (SELECT count(*) FROM applied_message_events) + "
                                                      "(SELECT count(*) FROM sent_texts) + "
                                                      "(SELECT count(*) FROM image_cache_proxy)"),
                                       -1);
        };
        QCOMPARE(rowsKept(), 42);
        QSignalSpy cleared(m_chat.data(), &Chat::historyCleared);
        QSignalSpy finished(&m_service->fullDownload(), &FullHistoryDownload::deletingLocalHistoryFinished);
        m_service->fullDownload().clearAllLocalHistory();
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_storage->getMaxServerId(kChat), quint64(0));
        QCOMPARE(db.selectValue<int>(QStringLiteral("SELECT count(*) FROM messages"), -1), 0);
        QCOMPARE(rowsKept(), 0);
        QVERIFY(gaps().isEmpty());
        QCOMPARE(m_server->requests.size(), requests);   // nothing sent
        m_service->fullDownload().clearLocalHistory(kChat + 1, 10);   // no such chat: nothing
    }

    // "Delete all local history", then "Sync chat history": the chat's newest
    // id names what the server holds, and the download brings it all back.
    void aSyncAfterDeletingTheLocalHistoryBringsItBack()
    {
        seed(1, 40);
        m_chat->setLastMessageId(40);
        m_chat->checkNewHistory();
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        m_service->fullDownload().clearAllLocalHistory();
        QCOMPARE(m_storage->localMessagesCount(1, 40), qint64(0));
        QSignalSpy done(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFinished);
        QSignalSpy failed(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFailed);
        m_service->fullDownload().init();
        m_service->fullDownload().download(true);
        QVERIFY2(TestWait::forSignals(done), qPrintable(failed.isEmpty() ? QString() : failed.first().at(0).toString()));
        QCOMPARE(m_storage->localMessagesCount(1, 40), qint64(40));
        QVERIFY(gaps().isEmpty());
    }

    // What a request of the chat's own stores (a catch-up, a sync) reaches an
    // open page through historyStored; a page's own request answers it alone.
    void whatFillsAGapIsAnnounced_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("a catch-up") << QStringLiteral("catch-up");
        QTest::newRow("a sync") << QStringLiteral("sync");
        QTest::newRow("a page") << QStringLiteral("page");
    }

    void whatFillsAGapIsAnnounced()
    {
        QFETCH(QString, road);
        seed(1, 8);
        m_chat->setLastMessageId(5);
        m_chat->checkNewHistory();
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        // Three more the catch-up of the last start did not get: a gap.
        m_chat->setLastMessageId(8);
        m_storage->addGaps(kChat, 6, 8);
        QSignalSpy stored(m_chat.data(), &Chat::historyStored);
        QSignalSpy pages(m_chat.data(), &Chat::historyRequestFinished);
        if (road == QLatin1String("catch-up")) {
            m_chat->checkNewHistory();
        } else if (road == QLatin1String("sync")) {
            QSignalSpy done(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFinished);
            m_service->fullDownload().init();
            m_service->fullDownload().download(true);
            QVERIFY(TestWait::forSignals(done));
        } else {
            HistoryRequest hr;
            hr.relativeTo = 5;
            hr.amount = 0;
            hr.above = false;
            hr.ticket = 77;
            m_chat->addHistoryRequest(hr);
            QVERIFY(TestWait::forSignals(pages));
        }
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QCOMPARE(m_storage->localMessagesCount(1, 8), qint64(8));
        if (road == QLatin1String("page")) {
            QCOMPARE(stored.count(), 0);
            QCOMPARE(pages.count(), 1);
            QCOMPARE(pages.first().at(2).toULongLong(), quint64(77));
            QCOMPARE(serverIds(pages.first().at(0).value<QList<QSharedPointer<Message>>>()), (IdList{8, 7, 6}));
            return;
        }
        QCOMPARE(pages.count(), 0);
        QCOMPARE(stored.count(), 1);
        IdList ids = stored.first().at(0).value<IdList>();
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (IdList{6, 7, 8}));
    }

    // A sync never ends as finished while the server counts more messages
    // than the device holds (stored, or skipped as too large): counted
    // again after the download (the other side may have deleted some).
    void aSyncEndsFailedWhileTheServerCountsMore_data()
    {
        QTest::addColumn<qint64>("serverTotal");
        QTest::addColumn<qint64>("recounted");   // -1: the count after the download is refused
        QTest::addColumn<bool>("finished");
        QTest::newRow("as many as stored and skipped") << qint64(11) << qint64(-1) << true;
        QTest::newRow("fewer: deleted there") << qint64(10) << qint64(-1) << true;
        QTest::newRow("more than held") << qint64(13) << qint64(13) << false;
        QTest::newRow("more than held, not counted again") << qint64(13) << qint64(-1) << false;
        QTest::newRow("more, deleted there during the download") << qint64(13) << qint64(11) << true;
    }

    void aSyncEndsFailedWhileTheServerCountsMore()
    {
        QFETCH(qint64, serverTotal);
        QFETCH(qint64, recounted);
        QFETCH(bool, finished);
        seed(1, 10);
        m_chat->setLastMessageId(10);
        m_chat->checkNewHistory();
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        // Skipped as too large: held, though never stored.
        QVERIFY(m_chat->history().skipTooLarge(11));
        m_server->canned["get_messages_stats"] = {recounted < 0 ? QJsonObject{{"event", "error"}, {"type", "internal_error"}}
                                                                : QJsonObject{{"total", recounted},
                                                                              {"message_ranges", QJsonObject()}}};
        QSignalSpy done(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFinished);
        QSignalSpy failed(&m_service->fullDownload(), &FullHistoryDownload::historyDownloadFailed);
        m_service->fullDownload().serverCounted(serverTotal);
        m_service->fullDownload().download(true);
        QTRY_COMPARE(done.count() + failed.count(), 1);
        QCOMPARE(done.count(), finished ? 1 : 0);
        if (!finished)
            QVERIFY2(failed.first().at(0).toString().contains(QStringLiteral("(2)")),
                     qPrintable(failed.first().at(0).toString()));
        // Counted again only when it seemed to lack.
        QCOMPARE(m_server->sent("get_messages_stats").size(), serverTotal > 11 ? 1 : 0);
    }

    // However many keys a page brings (one page is done on the calling
    // thread, several on the pool), every message under a key that unwraps
    // is stored with its text and signature checked; those under a key that
    // does not unwrap are not stored.
    void pageUnderSeveralKeys_data()
    {
        QTest::addColumn<int>("keyCount");
        QTest::addColumn<bool>("lastKeyBroken");
        QTest::addColumn<IdList>("stored");
        QTest::newRow("one key") << 1 << false << IdList{1, 2, 3, 4, 5, 6};
        QTest::newRow("three keys") << 3 << false << IdList{1, 2, 3, 4, 5, 6};
        QTest::newRow("one of three keys broken") << 3 << true << IdList{1, 2, 4, 5};
    }

    void pageUnderSeveralKeys()
    {
        QFETCH(int, keyCount);
        QFETCH(bool, lastKeyBroken);
        QFETCH(IdList, stored);
        std::vector<SecureBuffer> chatKeys;
        for (int k = 1; k <= keyCount; ++k) {
            chatKeys.push_back(k == 1 ? m_chatKey.copy() : MessageCipher::newChatKey());
            if (k > 1)
                m_server->moreKeys.insert(QString::number(k), lastKeyBroken && k == keyCount
                                                                  ? QString::fromLatin1(QByteArray(512, 'x').toBase64())
                                                                  : m_me.wrap(chatKeys.back()));
        }
        for (quint64 id = 1; id <= 6; ++id) {
            const int k = int((id - 1) % quint64(keyCount));
            QJsonObject m = pushedMessage(m_peer, m_me, kChat, id, "message " + QByteArray::number(id),
                                          chatKeys[std::size_t(k)]);
            m.remove("key");
            m.remove("event");
            m["key_id"] = k + 1;
            m["status"] = "read";
            m["time"] = qint64(1700000000000) + qint64(id) * 60000;
            m_server->messages.insert(id, m);
        }
        m_chat->setLastMessageId(6);
        m_chat->checkNewHistory();
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QTRY_COMPARE(m_server->sent("get_history").size(), 1);
        IdList ids;
        for (const auto& m : m_storage->getHistory(kChat, 7, true)) {
            ids.prepend(m->getServerId(true));
            QCOMPARE(m->getText(), QByteArray("message ") + QByteArray::number(m->getServerId(true)));
            QVERIFY(m->isVerified());
        }
        QCOMPARE(ids, stored);
    }

    // Stored in page order; received messages the server lists as sent are
    // acknowledged, own ones and unreadable ones are not.
    void pageStoresAndAcknowledges()
    {
        seed(1, 4, {2});
        m_server->messages[4]["text"] = QStringLiteral("AAAA");   // does not decrypt
        m_server->messages[3]["status"] = "read";
        m_chat->setLastMessageId(4);
        m_chat->checkNewHistory();
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QCOMPARE(m_storage->localMessagesCount(1, 4), qint64(3));
        const auto reported = [this] { return m_server->sent("set_messages_delivered"); };
        QCOMPARE(reported().size(), 1);
        QCOMPARE(reported().first().value("ids").toArray(), QJsonArray{1});
        seed(5, 6);
        m_chat->setLastMessageId(6);
        m_chat->checkNewHistory();
        QTRY_COMPARE(reported().size(), 2);
        QCOMPARE(reported().last().value("ids").toArray(), (QJsonArray{6, 5}));
    }

    // A page's chat events are stored among its messages as system messages
    // and widen the range it covered: messages 40 and 10 with an event at 5
    // leave only 1-4 missing.
    void chatEventsOfAPage()
    {
        seed(10, 10);
        seed(40, 40);
        const qint64 time = 1700000000000;
        m_server->chatEvents.insert(5, {{"id", 5}, {"type", "participants_joined"}, {"time", time},
                                        {"participant_ids", QJsonArray{int(m_peer.userId)}},
                                        {"induced_by_id", int(m_peer.userId)}});
        m_server->chatEvents.insert(20, {{"id", 20}, {"type", "messages_lifetime_updated"}, {"time", time},
                                         {"messages_lifetime", 60}, {"induced_by_id", int(m_me.userId)}});
        m_chat->setLastMessageId(40);
        m_storage->addGaps(kChat, 1, 40);
        QSignalSpy pages(m_chat.data(), &Chat::historyRequestFinished);
        HistoryRequest hr;
        hr.relativeTo = 40;
        hr.above = true;
        hr.inclusive = true;
        hr.amount = 150;
        m_chat->addHistoryRequest(hr);
        QVERIFY(TestWait::forSignals(pages));
        QCOMPARE(m_server->sent("get_history").size(), 1);
        QCOMPARE(gaps().size(), 1);
        QCOMPARE(gaps().first().endId, quint64(4));
        QMap<quint64, QPair<bool, int>> stored;   // server id -> system, status
        for (const auto& m : m_storage->getHistory(kChat, 41, true))
            stored.insert(m->getServerId(true), {m->isSystem(), int(m->getStatus())});
        QCOMPARE(stored.keys(), (QList<quint64>{5, 10, 20, 40}));
        QCOMPARE(stored[5], qMakePair(true, int(Message::Delivered)));
        QCOMPARE(stored[20], qMakePair(true, int(Message::Read)));
        QCOMPARE(stored[40].first, false);
    }

    void statusTexts_data()
    {
        QTest::addColumn<QJsonValue>("text");
        QTest::addColumn<int>("status");
        QTest::newRow("absent") << QJsonValue() << int(Message::Sent);
        QTest::newRow("sent") << QJsonValue("sent") << int(Message::Sent);
        QTest::newRow("delivered") << QJsonValue("delivered") << int(Message::Delivered);
        QTest::newRow("read") << QJsonValue("read") << int(Message::Read);
        QTest::newRow("unknown") << QJsonValue("lost") << int(Message::Sent);
    }

    void statusTexts()
    {
        QFETCH(QJsonValue, text);
        QFETCH(int, status);
        QCOMPARE(HistoryMessageDecoder::statusOf(text), status);
    }

    void chatEventTexts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("members");
        QTest::newRow("joined") << "participants_joined" << QStringList{"participant_ids", "type"};
        QTest::newRow("created") << "created" << QStringList{"participant_ids", "type"};
        QTest::newRow("lifetime") << "messages_lifetime_updated" << QStringList{"messages_lifetime", "type"};
        QTest::newRow("other") << "renamed" << QStringList{"type"};
    }

    void chatEventTexts()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, members);
        const QJsonObject event{{"id", 5}, {"type", type}, {"participant_ids", QJsonArray{1, 2}},
                                {"messages_lifetime", 60}, {"induced_by_id", int(m_me.userId)}};
        const MessageData d = HistoryPages::chatEventMessage(event, kChat);
        QCOMPARE(QJsonDocument::fromJson(d.text).object().keys(), members);
        QCOMPARE(d.status, qint32(Message::Read));
        QVERIFY(d.isSystem);
    }

    void readReceipts_data()
    {
        QTest::addColumn<bool>("byMe");
        QTest::addColumn<QJsonArray>("ids");
        QTest::addColumn<int>("unreadAfter");
        QTest::addColumn<QList<quint64>>("told");   // the ids the chat hears of
        QTest::newRow("another device of mine") << true << QJsonArray{4, 5} << 0 << QList<quint64>{4, 5};
        QTest::newRow("the peer") << false << QJsonArray{4, 5} << 3 << QList<quint64>{4, 5};
        // The count loses what was read, though not all is.
        QTest::newRow("part, on another device of mine") << true << QJsonArray{3, 4} << 1 << QList<quint64>{3, 4};
        // The chat hears only of what changed.
        QTest::newRow("ids no message has, and a message read already")
            << false << QJsonArray{4, 5, 700, 701} << 3 << QList<quint64>{5};
    }

    void readReceipts()
    {
        QFETCH(bool, byMe);
        QFETCH(QJsonArray, ids);
        QFETCH(int, unreadAfter);
        QFETCH(QList<quint64>, told);
        seed(1, 5);
        m_chat->setLastMessageId(5);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(5));
        m_chat->setUnreadCount(3);
        if (!told.contains(4))
            m_storage->updateMessageStatus(4, Message::Read);
        PushRouter router;
        m_service->registerPushes(router);
        QList<QList<quint64>> heard;
        connect(m_chat.data(), &Chat::messagesStatusChanged, this,
                [&heard](const QMap<quint64, Message::Status>& statuses) { heard << statuses.keys(); });
        router.route({{"event", "messages_read"}, {"chat_id", int(kChat)}, {"ids", ids},
                      {"by_id", int(byMe ? m_me.userId : m_peer.userId)}});
        disconnect(m_chat.data(), &Chat::messagesStatusChanged, this, nullptr);
        QCOMPARE(m_chat->getUnreadCount(), unreadAfter);
        QCOMPARE(heard, QList<QList<quint64>>{told});
        for (const QJsonValue& id : ids)
            QVERIFY(m_storage->messages().unreadAmong(kChat, {quint64(id.toInt())}, m_me.userId).messages.isEmpty());
    }

    // A read report that names a message by a value that is no id leaves it
    // out: here the own message 1 (what true would read as) stays Sent.
    void aReadReportWithoutValidIdsChangesNothing_data()
    {
        QTest::addColumn<QJsonValue>("id");
        for (const auto& value : valuesThatAreNoId())
            QTest::newRow(value.first) << value.second;
    }
    void aReadReportWithoutValidIdsChangesNothing()
    {
        QFETCH(QJsonValue, id);
        seed(1, 2, {1});
        m_chat->setLastMessageId(2);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(2));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        const auto states = [this] {
            QList<int> stored;
            for (const auto& m : m_storage->getHistory(kChat, 10, true))
                stored.prepend(int(m->getStatus()));
            return stored;
        };
        const QList<int> before = states();
        QCOMPARE(before.size(), 2);
        PushRouter router;
        m_service->registerPushes(router);
        QSignalSpy statuses(m_chat.data(), &Chat::messagesStatusChanged);
        LogCapture log;
        router.route({{"event", "messages_read"}, {"chat_id", int(kChat)}, {"ids", QJsonArray{id}},
                      {"by_id", int(m_peer.userId)}});
        QCOMPARE(states(), before);
        QCOMPARE(statuses.count(), 0);
        QCOMPARE(log.count("left out"), 1);
    }

    // A catch-up after a start goes from the newest message stored at or
    // below the chat's newest: a stored id above it (a pushed id no message
    // of the chat has, kept by an older build) closes no range below it.
    void aStoredIdAboveTheChatsNewestHidesNoMissingMessage_data()
    {
        QTest::addColumn<quint64>("stray");
        QTest::newRow("2^53 - 1") << quint64(JsonNumbers::kMaxId);
        QTest::newRow("one above the newest") << quint64(21);
    }
    void aStoredIdAboveTheChatsNewestHidesNoMissingMessage()
    {
        QFETCH(quint64, stray);
        seed(1, 20);
        m_chat->setLastMessageId(10);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(10));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        delete m_storage->createNewMessage(kChat, "stray", 1700000000000, Message::Sent, stray, 0, 0.0f,
                                           m_peer.userId);
        QCOMPARE(m_storage->getMaxServerId(kChat), stray);

        // The next start: the contact list names 20 as the chat's newest.
        m_service->pages().connectionLost();
        m_chat->history().connectionLost();
        m_chat->setLastMessageId(20);
        const int asked = m_server->sent("get_history").size();
        m_chat->checkNewHistory();
        QCOMPARE(m_server->sent("get_history").size(), asked + 1);
        QCOMPARE(m_server->sent("get_history").last()["bounded_by"].toInt(), 10);
        QTRY_COMPARE(m_storage->localMessagesCount(11, 20), qint64(10));
        QTRY_VERIFY(!m_chat->history().requestInProgress());
        QVERIFY(m_storage->getGaps(kChat, 20, 11).isEmpty());
    }

    void ownReadReceiptSurvivesAnError()
    {
        seed(1, 2);
        m_chat->setLastMessageId(2);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(2));
        m_server->canned["set_messages_read"] = {QJsonObject{{"event", "error"}, {"type", "x"}}};
        QSignalSpy statuses(m_chat.data(), &Chat::messagesStatusChanged);
        m_service->receipts().setMessagesRead({2}, kChat);
        QVERIFY(TestWait::forSignals(statuses));
        QCOMPARE(m_storage->getLastMessage(kChat)->getStatus(), Message::Read);
    }

    // A lifetime of 0 means none: the message stays. An unknown state is skipped.
    void statusReply()
    {
        seed(1, 3);
        m_chat->setLastMessageId(3);
        m_chat->checkNewHistory();
        QTRY_COMPARE(m_storage->getMaxServerId(kChat), quint64(3));
        m_server->canned["get_messages_statuses"] = {QJsonObject{
            {"statuses", QJsonObject{{"1", "read"}, {"2", "lost"}, {"3", "delivered"}}},
            {"lifetimes", QJsonObject{{"1", 0}, {"3", 30}}}}};
        QSignalSpy statuses(m_chat.data(), &Chat::messagesStatusChanged);
        m_service->statuses().getMessagesStatus({1, 2, 3}, kChat);
        QVERIFY(TestWait::forSignals(statuses));
        QCOMPARE(m_storage->localMessagesCount(1, 3), qint64(3));
        QList<int> stored;
        for (const auto& m : m_storage->getHistory(kChat, 10, true))
            stored.prepend(int(m->getStatus()));
        QCOMPARE(stored, (QList<int>{Message::Read, Message::Sent, Message::Delivered}));
    }

    void statsReply()
    {
        m_server->canned["get_messages_stats"] = {QJsonObject{
            {"total", 1000},
            {"message_ranges", QJsonObject{{"700", QJsonArray{QJsonObject{{"messages", 200}},
                                                              QJsonObject{{"messages", 50}}}}}}}};
        m_chat->setLastMessageId(90);
        m_storage->addGaps(kChat, 1, 90);
        QSignalSpy stats(&m_service->statuses(), &MessageStatuses::messagesStatsReceived);
        m_service->statuses().getMessagesStats();
        QVERIFY(TestWait::forSignals(stats));
        QCOMPARE(stats.first().at(0).toInt(), 1000);
        QCOMPARE(stats.first().at(1).toInt(), 750);
        const QJsonObject ranges = m_server->sent("get_messages_stats").first()["message_ranges"].toObject();
        QCOMPARE(ranges["700"].toArray().first().toObject()["end_id"].toInt(), 90);
    }

    // Statistics that could not be had end the sync as a failure with its
    // reason, never as counts (0 of 0 would read as a finished sync). One
    // never answered ends the connection at the reply deadline
    // (tst_unanswered), and fails as a lost one.
    void statsFailure_data()
    {
        QTest::addColumn<QJsonObject>("reply"); // empty: none comes
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("lost");         // the connection is lost while the request waits
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << QJsonObject{{"event", "error"}, {"type", "internal.db_error"}} << true << false
                                 << "internal.db_error";
        QTest::newRow("refused, no code") << QJsonObject{{"event", "error"}} << true << false
                                          << "the server refused the request";
        QTest::newRow("connection lost") << QJsonObject() << true << true << "the connection was lost";
        QTest::newRow("not connected") << QJsonObject() << false << false
                                       << "the client is not connected to the server";
        // A total that is no count, or one past what the progress counts in.
        const QString unread = QStringLiteral("the server's answer could not be read");
        const auto total = [](const QJsonValue& value) {
            return QJsonObject{{"message_ranges", QJsonObject()}, {"total", value}};
        };
        for (const auto& value : valuesThatAreNoId())
            QTest::addRow("a total of %s", value.first) << total(value.second) << true << false << unread;
        QTest::newRow("a total of 2^31") << total(2147483648.0) << true << false << unread;
        QTest::newRow("a total of 2^53 - 1") << total(double(JsonNumbers::kMaxId)) << true << false << unread;
    }
    void statsFailure()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, connected);
        QFETCH(bool, lost);
        QFETCH(QString, reason);
        if (!reply.isEmpty())
            m_server->canned["get_messages_stats"] = {reply};
        else
            m_server->unanswered.insert("get_messages_stats");
        MessageStatuses& statuses = m_service->statuses();
        QSignalSpy stats(&statuses, &MessageStatuses::messagesStatsReceived);
        QSignalSpy failed(&statuses, &MessageStatuses::messagesStatsFailed);
        statuses.getMessagesStats(connected);
        if (lost)
            statuses.connectionLost();
        else
            QVERIFY(TestWait::forSignals(failed));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), reason);
        QCOMPARE(m_server->sent("get_messages_stats").size(), connected ? 1 : 0);
        // Answered or given up: a later loss has nothing left to fail.
        statuses.connectionLost();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(stats.count(), 0);
    }
};

VARNO_REGISTER_TEST(TestHistory)
#include "tst_history.moc"
