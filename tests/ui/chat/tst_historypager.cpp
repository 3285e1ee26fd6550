#include "model/Chat.h"
#include "model/HistoryStore.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/chat/ChatPageActions.h"
#include "ui/chat/ChatResources.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/ReadReceipts.h"
#include "ui/chat/HistoryPager.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/MessageStream.h"
#include "ui/chat/PageOrder.h"
#include "core/Helpers.h"
#include "model/ModelServices.h"
#include "storage/SQLiteManager.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/PageBlocks.h"
#include "tests/support/Waits.h"

#include <QTemporaryDir>
#include <QWebFrame>

#include "tests/support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>


namespace {
struct Page
{
    PageOrder order;

    void add(quint64 localId, quint64 serverId, bool mine = false, Message::Status status = Message::Read)
    {
        auto message = QSharedPointer<Message>::create(localId);
        message->setServerId(serverId);
        message->setFromId(mine ? User::getMyId() : User::getMyId() + 1);
        message->setStatus(status, true);
        order.put(message, false);
    }
};

QSharedPointer<Chat> chatWithNewest(quint64 newest)
{
    auto chat = QSharedPointer<Chat>::create(QSharedPointer<User>::create());
    chat->setId(4);
    chat->setLastMessageId(newest);
    return chat;
}

// Messages from the partner (user 7), newest first, as history replies come.
QList<QSharedPointer<Message>> received(quint64 newestServerId, int count)
{
    QList<QSharedPointer<Message>> list;
    for (int i = 0; i < count; ++i) {
        auto message = QSharedPointer<Message>::create(newestServerId - i + 100000);
        message->setServerId(newestServerId - i);
        message->setFromId(7);
        message->setText("text");
        message->setDate(QDateTime::currentDateTime());
        message->setStatus(Message::Delivered, true);
        list << message;
    }
    return list;
}

// The real store, with the chats whose search index was read ahead noted.
struct ReadAheadSpy : HistoryStore
{
    HistoryStore& real;
    QList<quint32> readAheads;

    explicit ReadAheadSpy(HistoryStore& store) : real(store) {}
    QList<QSharedPointer<Message>> historyPage(quint32 c, quint64 a, bool above, int limit) override
    {
        return real.historyPage(c, a, above, limit);
    }
    quint64 maxServerId(quint32 c) override { return real.maxServerId(c); }
    quint64 idByLimit(quint32 c, quint64 a, int limit) override { return real.idByLimit(c, a, limit); }
    quint64 idByDate(quint32 c, qint64 date) override { return real.idByDate(c, date); }
    qint64 maxDate(quint32 c) override { return real.maxDate(c); }
    quint64 search(quint32 c, quint64 upper, quint64 stop, const QByteArray& text) override
    {
        return real.search(c, upper, stop, text);
    }
    void readAheadForSearch(quint32 c) override
    {
        readAheads << c;
        real.readAheadForSearch(c);
    }
    QList<MsgGap> gaps(quint32 c, quint64 newId, quint64 oldId) override { return real.gaps(c, newId, oldId); }
    void addGap(quint32 c, quint64 start, quint64 stop) override { real.addGap(c, start, stop); }
    void removeGaps(quint32 c, quint64 start, quint64 stop) override { real.removeGaps(c, start, stop); }
};

HistoryRequest requestAt(const QSignalSpy& spy, int index) { return spy.at(index).at(0).value<HistoryRequest>(); }

// A dialogue (chat 4 with user 7) whose messages are stored in a fresh
// encrypted database that serves the windows' history.
struct StoredChat
{
    QTemporaryDir dir;
    SQLiteManager* storage = nullptr;
    QSharedPointer<Chat> chat;
    QMap<quint64, quint64> localIds; // by server id

    StoredChat()
    {
        storage = openFreshStorage(dir.path());
        if (storage)
            ModelServices::bindHistoryStore(&storage->history());
        auto partner = QSharedPointer<User>::create();
        partner->setId(7);
        chat = QSharedPointer<Chat>(new Chat(partner), deleteLaterDeleter);
        chat->setId(4);
        chat->setStatus(ChatStatus::Active);
    }
    ~StoredChat()
    {
        chat.reset();
        ModelServices::bindHistoryStore(nullptr);
        SQLiteManager::resetForTesting();
    }
    // The partner's message is stored, then arrives in the chat.
    bool arrive(quint64 serverId)
    {
        const qint64 date = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).toMSecsSinceEpoch() + qint64(serverId) * 1000;
        Message* stored = storage->createNewMessage(4, "flood " + QByteArray::number(serverId), date,
                                                    Message::Delivered, serverId, 0, 0.0f, 7);
        if (!stored)
            return false;
        localIds.insert(serverId, stored->getId());
        chat->addReceivedMessage(QSharedPointer<Message>(stored, deleteLaterDeleter));
        return true;
    }
};
} // namespace

// Pages of history asked for near either end of the page, one at a time.
class TestHistoryPager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<HistoryRequest>("HistoryRequest");
        qRegisterMetaType<QList<quint64>>("QList<quint64>");
    }

    // The slots the window and the main window reach by name.
    void namedSlotsExist()
    {
        QVERIFY(Chat::staticMetaObject.indexOfSlot("addHistoryRequest(HistoryRequest)") >= 0);
        QVERIFY(ChatWindow::staticMetaObject.indexOfSlot("reconnect()") >= 0);
        QVERIFY(ChatWindow::staticMetaObject.indexOfSlot("updateChatData()") >= 0);
    }

    // Scroll events (new top, old top, largest top) on a page showing server
    // ids 1000..1100 of a chat whose newest is `newest`; the requests made.
    void scrolling_data()
    {
        QTest::addColumn<quint64>("newest");
        QTest::addColumn<QList<QList<qlonglong>>>("scrolls");
        QTest::addColumn<QList<QList<qlonglong>>>("requests"); // relativeTo, amount, above

        using L = QList<QList<qlonglong>>;
        QTest::newRow("up past 1500") << quint64(1100) << L{{2000, 2500, 9000}, {1400, 2000, 9000}}
                                      << L{{999, 150, 1}};
        QTest::newRow("one request out") << quint64(1100) << L{{1400, 2000, 9000}, {1300, 1400, 9000}, {100, 1300, 9000}}
                                         << L{{999, 150, 1}};
        QTest::newRow("merged moves ending at the top") << quint64(1100) << L{{0, 0, 9000}} << L{{999, 150, 1}};
        QTest::newRow("down near the top asks no older page")
            << quint64(1100) << L{{1400, 1000, 9000}} << L{};
        QTest::newRow("down near the end, newest shown") << quint64(1100) << L{{8000, 7000, 9000}} << L{};
        QTest::newRow("down near the end, newer exist") << quint64(5000) << L{{8000, 7000, 9000}}
                                                        << L{{1100, 150, 0}};
        QTest::newRow("short page near both ends") << quint64(5000) << L{{300, 200, 400}} << L{{1100, 150, 0}};
        QTest::newRow("middle of a long page") << quint64(5000) << L{{4000, 3000, 9000}, {3000, 4000, 9000}} << L{};
    }

    void scrolling()
    {
        QFETCH(quint64, newest);
        QFETCH(QList<QList<qlonglong>>, scrolls);
        QFETCH(QList<QList<qlonglong>>, requests);
        Page page;
        for (quint64 id = 1000; id <= 1100; ++id)
            page.add(id, id);
        HistoryPager pager(page.order);
        pager.setChat(chatWithNewest(newest));
        QSignalSpy spy(&pager, &HistoryPager::request);
        for (const QList<qlonglong>& s : scrolls)
            pager.onScroll(s[0], s[1], s[2]);
        QCOMPARE(spy.count(), requests.size());
        for (int i = 0; i < requests.size(); ++i) {
            const HistoryRequest r = requestAt(spy, i);
            QCOMPARE(r.type, HistoryRequestType::Paging);
            QCOMPARE(r.relativeTo, requests[i][0]);
            QCOMPARE(r.amount, requests[i][1]);
            QCOMPARE(r.above, requests[i][2] != 0);
            QCOMPARE(r.chatId, 0u);
        }
        QCOMPARE(pager.scrollValue(), scrolls.last()[0]);
        QCOMPARE(pager.scrollMax(), scrolls.last()[2]);
    }

    // A reply enables paging again; an empty older page ends it until the
    // next catch-up.
    void startOfHistory()
    {
        Page page;
        page.add(1, 500);
        HistoryPager pager(page.order);
        pager.setChat(chatWithNewest(500));
        QSignalSpy spy(&pager, &HistoryPager::request);
        pager.onScroll(100, 200, 900);
        pager.historyArrived(true, true);
        QVERIFY(pager.startReached());
        pager.onScroll(50, 100, 900);
        QCOMPARE(spy.count(), 1);
        pager.reconnect();
        QVERIFY(!pager.startReached());
        pager.historyArrived(false, false);
        pager.onScroll(40, 50, 900);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(requestAt(spy, 2).relativeTo, 499);
    }

    // A page whose oldest message is the chat's first (server id 1) has
    // nothing above it: no request, which the chat would read as relative to
    // the newest message, and paging up ends there.
    void nothingIsOlderThanTheFirstMessage()
    {
        Page page;
        page.add(1, 1);
        page.add(2, 2);
        HistoryPager pager(page.order);
        pager.setChat(chatWithNewest(2));
        QSignalSpy spy(&pager, &HistoryPager::request);
        pager.onScroll(100, 200, 900);
        pager.requestAbove(1);
        QCOMPARE(spy.count(), 0);
        QVERIFY(pager.startReached());
    }

    // A window showing results of a date search: whether they reach the
    // newest message and whether the search was closed (its reload answered)
    // decide if a live message joins the page and what the catch-up asks for.
    void catchUpAfterASearch_data()
    {
        QTest::addColumn<quint64>("resultsUpTo");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("liveShown");
        QTest::addColumn<qlonglong>("catchUpFrom"); // -1: no request
        QTest::newRow("results in the past") << quint64(300) << false << false << qlonglong(-1);
        QTest::newRow("results up to the newest") << quint64(2000) << false << true << qlonglong(2001);
        QTest::newRow("search closed") << quint64(300) << true << true << qlonglong(2001);
    }

    void catchUpAfterASearch()
    {
        QFETCH(quint64, resultsUpTo);
        QFETCH(bool, closed);
        QFETCH(bool, liveShown);
        QFETCH(qlonglong, catchUpFrom);
        auto partner = QSharedPointer<User>::create();
        partner->setId(7);
        auto chat = QSharedPointer<Chat>::create(partner);
        chat->setId(4);
        chat->setStatus(ChatStatus::Active);
        chat->setLastMessageId(2000);
        ChatWindow window(chat);
        window.setHistory(received(2000, 20), false);
        QSignalSpy requests(window.pager(), &HistoryPager::request);
        ChatSearch* search = window.pageActions()->search();
        search->onDateSearchFinished(received(resultsUpTo, 20));
        QVERIFY(search->isSearchMode());
        if (closed) {
            search->searchClosed();
            QVERIFY(!search->isSearchMode());
            QCOMPARE(requests.count(), 1); // the newest page again
            window.setHistory(received(2000, 50), false);
        }
        const QSharedPointer<Message> live = received(2001, 1).first();
        window.clearFlash();
        window.addMessage(live);
        QCOMPARE(window.isShown(live->getId()), liveShown);
        QVERIFY(window.readReceipts()->isFlashing()); // shown or not, it asks for attention
        requests.clear();
        window.reconnect();
        QCOMPARE(requests.count(), catchUpFrom < 0 ? 0 : 1);
        if (catchUpFrom >= 0)
            QCOMPARE(requestAt(requests, 0).relativeTo, catchUpFrom);
    }

    // A search hit shown in the middle of its history asks for the page
    // above it as a paging request: no second one leaves while it is out.
    void searchHitPagesOneAtATime()
    {
        auto chat = chatWithNewest(2000);
        ChatWindow window(chat);
        QSignalSpy requests(window.pager(), &HistoryPager::request);
        window.pageActions()->search()->onSearchFinished(qlonglong(100300), received(300, 10));
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requestAt(requests, 0).relativeTo, 290);
        QVERIFY(requestAt(requests, 0).above);
        window.onScrollPositionChanged(100, 200, 5000);
        QCOMPARE(requests.count(), 1);
        window.setHistory(received(290, 150), true);
        window.onScrollPositionChanged(50, 100, 5000);
        QCOMPARE(requests.count(), 2);
    }

    // The page above the top is on its way while new messages push the top
    // off: the reply ends above the messages that left, so the window leaves
    // it out and asks for the page above its top as it is now.
    void anOlderPageOverTakenByTheTopIsAskedAgain()
    {
        auto chat = chatWithNewest(2000);
        ChatWindow window(chat);
        window.stream()->setLimit(20);
        window.setHistory(received(1000, 20), false);
        QSignalSpy requests(window.pager(), &HistoryPager::request);
        window.onScrollPositionChanged(100, 200, 5000);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requestAt(requests, 0).relativeTo, 980);
        const QList<QSharedPointer<Message>> live = received(1005, 5);
        for (auto it = live.crbegin(); it != live.crend(); ++it)
            window.addMessage(*it);
        window.stream()->showBurst();
        QCOMPARE(window.stream()->oldestServerId(), quint64(986));
        window.onHistoryReply(received(980, 20), true, requestAt(requests, 0).ticket);
        QCOMPARE(window.stream()->oldestServerId(), quint64(986));
        QCOMPARE(window.stream()->shown().size(), 20);
        QVERIFY(!window.pager()->startReached());
        QCOMPARE(requests.count(), 2);
        QCOMPARE(requestAt(requests, 1).relativeTo, 985);
        QVERIFY(requestAt(requests, 1).above);
        window.onHistoryReply(received(985, 20), true, requestAt(requests, 1).ticket);
        QCOMPARE(window.stream()->oldestServerId(), quint64(966));
    }

    // A reply is placed only on the page it was asked for, and where it
    // joins it: a page asked for below a bottom that a flood has passed since
    // adds nothing under the newest, and a page asked for a page emptied
    // since, or by another window of the chat, is not placed at all. The
    // catch-up is no page of the old page: it fills the emptied one.
    void aReplyJoinsOnlyThePageItWasAskedFor_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<quint64>("top");   // the server ids shown afterwards: top..top+19
        QTest::newRow("a page below, overtaken by a flood") << "flood" << quint64(1041);
        QTest::newRow("a page above, for a page emptied since") << "emptied" << quint64(1981);
        QTest::newRow("a page asked by another window") << "other window" << quint64(1000);
        QTest::newRow("the catch-up, answered after the page was emptied") << "catch-up" << quint64(1020);
    }

    void aReplyJoinsOnlyThePageItWasAskedFor()
    {
        QFETCH(QString, how);
        QFETCH(quint64, top);
        ChatResources::init();
        auto chat = chatWithNewest(2000);
        chat->setStatus(ChatStatus::Active);
        ChatWindow window(chat);
        window.show();
        // The page's own limit is set once it is made and its script is there.
        const auto js = [&window](const QString& code) {
            return window.chatView()->page()->mainFrame()->evaluateJavaScript(code);
        };
        QTRY_VERIFY_WITH_TIMEOUT(js(QStringLiteral("typeof appendTextMessage === 'function'")).toBool(), TestWait::kEvent);
        window.stream()->setLimit(20);
        QSignalSpy requests(window.pager(), &HistoryPager::request);
        window.setHistory(received(1019, 20), false);
        if (how == QLatin1String("flood")) {
            window.onScrollPositionChanged(4900, 4800, 5000);
            QCOMPARE(requests.count(), 1);
            QVERIFY(!requestAt(requests, 0).above);
            QCOMPARE(requestAt(requests, 0).relativeTo, 1019);
            const QList<QSharedPointer<Message>> live = received(1060, 41);
            for (auto it = live.crbegin(); it != live.crend(); ++it)
                window.addMessage(*it);
            window.stream()->showBurst();
            window.onHistoryReply(received(1039, 20), false, requestAt(requests, 0).ticket);
        } else if (how == QLatin1String("emptied")) {
            window.onScrollPositionChanged(100, 200, 5000);
            QCOMPARE(requests.count(), 1);
            window.clear();
            // Its reply will not be placed: paging does not wait for it.
            QVERIFY(window.pager()->requestEnabled());
            window.reconnect();
            QCOMPARE(requests.count(), 2);
            window.onHistoryReply(received(999, 20), true, requestAt(requests, 0).ticket);
            QVERIFY(window.stream()->shown().isEmpty());
            QVERIFY(window.stream()->isWaiting());
            window.onHistoryReply(received(2000, 20), true, requestAt(requests, 1).ticket);
            QVERIFY(!window.stream()->isWaiting());
        } else if (how == QLatin1String("catch-up")) {
            // The catch-up brings what the emptied page waits for.
            window.reconnect();
            QCOMPARE(requests.count(), 1);
            window.clear();
            window.onHistoryReply(received(1039, 20), false, requestAt(requests, 0).ticket);
            QVERIFY(!window.stream()->isWaiting());
        } else {
            ChatWindow other(chat);
            QSignalSpy asked(other.pager(), &HistoryPager::request);
            other.reconnect();
            QCOMPARE(asked.count(), 1);
            // Newer than this window's bottom: placed, it would go below it.
            window.onHistoryReply(received(1039, 20), false, requestAt(asked, 0).ticket);
        }
        QList<quint64> expected;
        for (quint64 id = top; id < top + 20; ++id)
            expected << id + 100000;
        QList<quint64> inStream;
        for (const QSharedPointer<Message>& m : window.stream()->newestFirst())
            inStream.prepend(m->getId());
        QCOMPARE(inStream, expected);
        // Only a page that never takes its statements waits for the limit; a wrong page fails at once.
        QVERIFY2(QTest::qWaitFor([&] { return !window.stream()->hasBurst() && window.chatView()->isPageReady()
                                              && window.chatView()->pendingScripts() == 0; },
                                 TestWait::kEvent),
                 "the stream's statements did not reach the page");
        QCOMPARE(PageBlocks::ids(window.chatView()->page()->mainFrame()), expected);
    }

    void reconnect_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("searchMode");
        QTest::addColumn<QList<quint64>>("rechecked");
        QTest::addColumn<qlonglong>("relativeTo"); // -1: no request
        QTest::newRow("empty page") << true << false << QList<quint64>{} << qlonglong(0);
        QTest::newRow("own unconfirmed rechecked") << false << false << QList<quint64>{11, 12} << qlonglong(14);
        QTest::newRow("search view into the past") << false << true << QList<quint64>{11, 12} << qlonglong(-1);
    }

    void reconnect()
    {
        QFETCH(bool, empty);
        QFETCH(bool, searchMode);
        QFETCH(QList<quint64>, rechecked);
        QFETCH(qlonglong, relativeTo);
        Page page;
        if (!empty) {
            page.add(1, 10, true, Message::Read);
            page.add(2, 11, true, Message::Sent);
            page.add(3, 12, true, Message::Delivered);
            page.add(4, 13, false, Message::Delivered);
            page.add(5, 14, true, Message::Sending);
        }
        HistoryPager pager(page.order);
        pager.setChat(chatWithNewest(99));
        pager.historyArrived(false, false);
        QSignalSpy requests(&pager, &HistoryPager::request);
        QSignalSpy statuses(&pager, &HistoryPager::recheckStatuses);
        pager.setSearchMode(searchMode);
        pager.reconnect();
        QCOMPARE(statuses.count(), rechecked.isEmpty() ? 0 : 1);
        if (!rechecked.isEmpty()) {
            QCOMPARE(statuses.at(0).at(0).value<QList<quint64>>(), rechecked);
            QCOMPARE(statuses.at(0).at(1).toUInt(), 4u);
        }
        QCOMPARE(requests.count(), relativeTo < 0 ? 0 : 1);
        if (relativeTo >= 0) {
            QCOMPARE(requestAt(requests, 0).relativeTo, relativeTo);
            QCOMPARE(requestAt(requests, 0).amount, 0);
            QVERIFY(!requestAt(requests, 0).above);
        }
        QVERIFY(pager.waitingForHistory());
        QVERIFY(pager.requestEnabled());
    }

    // Messages the chat stored by a request of its own (a catch-up, a sync),
    // on a page showing server ids 10..14 but 12 (or none): what the page does.
    void historyStoredElsewhere_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("state");   // "", "waiting", "search", "tail cut"
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<int>("refill");      // HistoryPager::Refill
        QTest::addColumn<qlonglong>("relativeTo"); // of the catch-up asked, -1: none
        const int none = int(HistoryPager::Refill::None);
        const int newer = int(HistoryPager::Refill::Newer);
        const int whole = int(HistoryPager::Refill::Whole);
        const QList<quint64> above{15, 16, 17};
        QTest::newRow("newer than the page") << false << QString() << above << newer << qlonglong(14);
        QTest::newRow("an emptied page") << true << QString() << above << newer << qlonglong(0);
        QTest::newRow("older than the page") << false << QString() << QList<quint64>{3, 4} << none << qlonglong(-1);
        QTest::newRow("a hole in the page") << false << QString() << QList<quint64>{12} << whole << qlonglong(-1);
        QTest::newRow("already shown") << false << QString() << QList<quint64>{13, 14} << none << qlonglong(-1);
        QTest::newRow("a reply is awaited") << false << QStringLiteral("waiting") << above << none << qlonglong(-1);
        QTest::newRow("search results shown") << false << QStringLiteral("search") << above << none << qlonglong(-1);
        QTest::newRow("paged back into the past") << false << QStringLiteral("tail cut") << above << none
                                                  << qlonglong(-1);
    }

    void historyStoredElsewhere()
    {
        QFETCH(bool, empty);
        QFETCH(QString, state);
        QFETCH(QList<quint64>, ids);
        QFETCH(int, refill);
        QFETCH(qlonglong, relativeTo);
        Page page;
        // 12 is missing: a page that came while its range failed.
        for (quint64 id : {10, 11, 13, 14}) {
            if (!empty)
                page.add(id, id);
        }
        HistoryPager pager(page.order);
        pager.setChat(chatWithNewest(17));
        if (state != QLatin1String("waiting"))
            pager.historyArrived(false, true);
        pager.setSearchMode(state == QLatin1String("search"));
        pager.setTailCut(state == QLatin1String("tail cut"));
        QSignalSpy requests(&pager, &HistoryPager::request);
        QCOMPARE(int(pager.historyStored(ids)), refill);
        QCOMPARE(requests.count(), relativeTo < 0 ? 0 : 1);
        if (relativeTo >= 0) {
            QCOMPARE(requestAt(requests, 0).relativeTo, relativeTo);
            QCOMPARE(requestAt(requests, 0).amount, 0);
            QVERIFY(!requestAt(requests, 0).above);
        }
    }

    // Texts a sync (or a catch-up) stored reach the open window's page: below
    // what it shows, and on a page emptied by a clearing of the local history.
    void textsStoredByTheChatReachTheOpenPage_data()
    {
        QTest::addColumn<bool>("clearedFirst");
        QTest::newRow("below the page") << false;
        QTest::newRow("after the local history was deleted") << true;
    }

    void textsStoredByTheChatReachTheOpenPage()
    {
        QFETCH(bool, clearedFirst);
        StoredChat stored;
        QVERIFY(stored.storage);
        for (quint64 serverId = 1; serverId <= 5; ++serverId)
            QVERIFY(stored.arrive(serverId));
        ChatWindow window(stored.chat);
        window.resize(400, 600);
        window.show();
        window.reconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!window.stream()->isWaiting() && window.stream()->newestServerId() == 5,
                                 TestWait::kEvent);
        QTRY_VERIFY_WITH_TIMEOUT(!window.pager()->waitingForHistory(), TestWait::kEvent);
        if (clearedFirst) {
            emit stored.chat->historyCleared(5);
            QTRY_VERIFY_WITH_TIMEOUT(window.stream()->shown().isEmpty(), TestWait::kEvent);
        }
        // Stored by the chat, not pushed: only the announcement tells the window.
        const qint64 date = QDateTime(QDate(2026, 3, 1), QTime(10, 0)).toMSecsSinceEpoch();
        QList<quint64> fetched;
        for (quint64 serverId = 6; serverId <= 8; ++serverId) {
            Message* m = stored.storage->createNewMessage(4, "synced " + QByteArray::number(serverId),
                                                          date + qint64(serverId), Message::Delivered, serverId, 0,
                                                          0.0f, 7);
            QVERIFY(m);
            delete m;
            fetched << serverId;
        }
        stored.chat->setLastMessageId(8);
        if (clearedFirst)
            fetched = {1, 2, 3, 4, 5, 6, 7, 8};
        emit stored.chat->historyStored(fetched);
        QTRY_COMPARE_WITH_TIMEOUT(window.stream()->newestServerId(), quint64(8), TestWait::kEvent);
        QCOMPARE(window.stream()->oldestServerId(), quint64(1));
        QCOMPARE(window.stream()->shown().size(), 8);
    }

    // A window flooded past its limit holds only the newest; scrolling to
    // the top brings every older message back from the local database, and
    // scrolling down again brings back the newest, with what came meanwhile.
    void aFloodedWindowPagesBackThroughTheDatabase()
    {
        StoredChat stored;
        QVERIFY(stored.storage);
        SQLiteManager* storage = stored.storage;
        const QSharedPointer<Chat> chat = stored.chat;
        const QMap<quint64, quint64>& localIds = stored.localIds;
        const auto arrive = [&](quint64 serverId) { QVERIFY(stored.arrive(serverId)); };
        {
            ChatWindow window(chat);
            window.resize(400, 600);
            window.show();
            auto js = [&window](const QString& code) {
                return window.chatView()->page()->mainFrame()->evaluateJavaScript(code);
            };
            auto onPage = [&](quint64 serverId) {
                return js(QStringLiteral("document.getElementById('%1') !== null").arg(localIds.value(serverId))).toBool();
            };
            const int limit = MessageStream::defaultLimit;
            const int total = limit + 200;
            window.reconnect();
            QTRY_VERIFY_WITH_TIMEOUT(!window.stream()->isWaiting(), TestWait::kEvent);
            for (quint64 id = 1; id <= quint64(total); ++id)
                arrive(id);
            QTRY_COMPARE_WITH_TIMEOUT(window.stream()->newestServerId(), quint64(total), TestWait::kEvent);
            QCOMPARE(window.stream()->shown().size(), limit);
            QCOMPARE(window.stream()->oldestServerId(), quint64(total - limit + 1));
            QTRY_COMPARE_WITH_TIMEOUT(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(),
                                      limit, TestWait::kEvent);
            // The page takes a long burst a page at a time: the first ones may still be on it for a turn.
            QTRY_VERIFY_WITH_TIMEOUT(!onPage(1), TestWait::kEvent);

            // Up to the first message, a page at a time; the page never holds more than its limit.
            QElapsedTimer clock;
            clock.start();
            while (!onPage(1) && clock.elapsed() < TestWait::kEvent) {
                js(QStringLiteral("setScrollTop(0)"));
                QTest::qWait(20);
                QVERIFY(window.stream()->shown().size() <= limit);
                QVERIFY(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt() <= limit);
            }
            QVERIFY(onPage(1));
            QTRY_VERIFY_WITH_TIMEOUT(window.stream()->shown().contains(localIds.value(1)), TestWait::kEvent);
            QVERIFY(window.pager()->tailCut());
            QVERIFY(window.stream()->newestServerId() < quint64(total));

            // Someone else's message while the past is shown stays off the page, and comes with the newest.
            arrive(quint64(total + 1));
            QTest::qWait(50);
            QVERIFY(!onPage(quint64(total + 1)));
            clock.restart();
            while (!onPage(quint64(total + 1)) && clock.elapsed() < TestWait::kEvent) {
                // A little up, then to the end, as a user scrolls down.
                js(QStringLiteral("setScrollTop(documentHeight() - window.innerHeight - 200)"));
                QTest::qWait(20);
                js(QStringLiteral("setScrollTop(documentHeight())"));
                QTest::qWait(20);
                QVERIFY(window.stream()->shown().size() <= limit);
            }
            QVERIFY(onPage(quint64(total + 1)));
            QTRY_VERIFY_WITH_TIMEOUT(!window.pager()->tailCut(), TestWait::kEvent);
            arrive(quint64(total + 2));
            QTRY_VERIFY_WITH_TIMEOUT(onPage(quint64(total + 2)), TestWait::kEvent);
            QCOMPARE(window.stream()->shown().size(), limit);

            // Scrolled back past the limit, an own message brings the newest back with it.
            clock.restart();
            while (!window.pager()->tailCut() && clock.elapsed() < TestWait::kEvent) {
                js(QStringLiteral("setScrollTop(0)"));
                QTest::qWait(20);
            }
            QVERIFY(window.pager()->tailCut());
            QVERIFY(!onPage(quint64(total + 2)));
            Message* own = storage->createNewMessage(4, "mine", QDateTime::currentMSecsSinceEpoch(), Message::Sending,
                                                     0, 0, 0.0f, User::getMyId());
            QVERIFY(own);
            const quint64 ownId = own->getId();
            emit chat->messageReceived(QSharedPointer<Message>(own, deleteLaterDeleter));
            QTRY_VERIFY_WITH_TIMEOUT(
                js(QStringLiteral("document.getElementById('%1') !== null").arg(ownId)).toBool(), TestWait::kEvent);
            QVERIFY(onPage(quint64(total + 2)));
            QVERIFY(!window.pager()->tailCut());
            QVERIFY(window.stream()->shown().size() <= limit);
        }
    }

    // A window opened minimized for a flood keeps no page and only the
    // newest few messages; restored, it shows them in order with the
    // database's older ones above, and pages back to the very first.
    // Opening the search bar has the chat's search index read while the user
    // types, once per opening; the search itself still finds the text.
    void openingTheSearchBarReadsTheIndexAhead()
    {
        StoredChat stored;
        QVERIFY(stored.storage);
        ReadAheadSpy spy(stored.storage->history());
        ModelServices::bindHistoryStore(&spy);
        for (quint64 serverId = 1; serverId <= 20; ++serverId)
            QVERIFY(stored.arrive(serverId));
        ChatWindow window(stored.chat);
        window.resize(400, 600);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.chatView()->isPageReady(), TestWait::kEvent);

        window.pageActions()->showSearch();
        QTRY_COMPARE_WITH_TIMEOUT(spy.readAheads, QList<quint32>{4}, TestWait::kEvent);
        window.pageActions()->showSearch(); // already open
        window.pageActions()->search()->searchClosed();
        QCOMPARE(spy.readAheads, QList<quint32>{4});
        QCOMPARE(spy.search(4, 100, 0, "FLOOD 3"), quint64(3));
        ModelServices::bindHistoryStore(&stored.storage->history());
    }

    void aMinimizedFloodedWindowRestoredShowsTheNewestInOrder()
    {
        StoredChat stored;
        QVERIFY(stored.storage);
        const QMap<quint64, quint64>& localIds = stored.localIds;
        {
            ChatWindow window(stored.chat);
            window.resize(400, 600);
            window.showMinimized();
            window.reconnect();
            QTRY_VERIFY_WITH_TIMEOUT(!window.stream()->isWaiting(), TestWait::kEvent);
            const quint64 total = MessageStream::defaultLimit + 200;
            for (quint64 serverId = 1; serverId <= total; ++serverId)
                QVERIFY(stored.arrive(serverId));
            QTRY_COMPARE_WITH_TIMEOUT(window.stream()->newestServerId(), total, TestWait::kEvent);
            QVERIFY(!window.chatView()->hasPage());
            QCOMPARE(window.stream()->shown().size(), ChatWindow::unseenLimit);
            QCOMPARE(window.stream()->oldestServerId(), total - ChatWindow::unseenLimit + 1);

            window.showNormal();
            QTRY_VERIFY_WITH_TIMEOUT(window.chatView()->isPageReady(), TestWait::kEvent);
            auto js = [&window](const QString& code) {
                return window.chatView()->page()->mainFrame()->evaluateJavaScript(code);
            };
            const auto pageIds = [&] {
                return js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.message'),"
                                         " function(m) { return m.id; }).join(',')")).toString();
            };
            // The newest, then the database's page above them, in order and without a gap.
            const int filled = ChatWindow::unseenLimit + int(HistoryPager::pageSize);
            QTRY_COMPARE_WITH_TIMEOUT(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(),
                                      filled, TestWait::kEvent);
            QStringList expected;
            for (quint64 serverId = total - quint64(filled) + 1; serverId <= total; ++serverId)
                expected << QString::number(localIds.value(serverId));
            QCOMPARE(pageIds(), expected.join(QLatin1Char(',')));
            QCOMPARE(window.stream()->shown().size(), filled);

            const QString first = QString::number(localIds.value(1));
            QElapsedTimer clock;
            clock.start();
            while (!pageIds().startsWith(first + QLatin1Char(',')) && clock.elapsed() < TestWait::kEvent) {
                js(QStringLiteral("setScrollTop(0)"));
                QTest::qWait(20);
                QVERIFY(window.stream()->shown().size() <= MessageStream::defaultLimit);
            }
            QVERIFY(pageIds().startsWith(first + QLatin1Char(',')));
            QVERIFY(window.stream()->shown().contains(localIds.value(1)));
        }
    }
};

VARNO_REGISTER_TEST(TestHistoryPager)
#include "tst_historypager.moc"
