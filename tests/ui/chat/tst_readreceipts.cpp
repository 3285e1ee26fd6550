#include "core/platform/WindowAttention.h"
#include "model/Chat.h"
#include "model/User.h"
#include "model/Message.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/MessageStream.h"
#include "ui/chat/PageGarbage.h"
#include "ui/chat/ReadReceipts.h"
#include "ui/chat/TrustReminder.h"

#include "tests/support/TestRegistry.h"

#include <QSignalSpy>
#include <QWebFrame>
#include <QWidget>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
// Remembers whether the window asks for attention.
class RecordedAttention : public WindowAttention
{
public:
    explicit RecordedAttention(bool* asking) : m_asking(asking) {}
    void request(QWidget&, bool on) override { *m_asking = on; }

private:
    bool* m_asking;
};

// Counts the asks for attention (request(window, true)).
class CountedAttention : public WindowAttention
{
public:
    explicit CountedAttention(int* asks) : m_asks(asks) {}
    void request(QWidget&, bool on) override { *m_asks += on ? 1 : 0; }

private:
    int* m_asks;
};

// Returns once the events and the zero timers already queued have run: the
// end of this turn of the event loop.
bool endOfTurn()
{
    QTimer turn;
    turn.setSingleShot(true);
    QSignalSpy ended(&turn, &QTimer::timeout);
    turn.start(0);
    return TestWait::forSignals(ended);
}

QSharedPointer<Message> liveMessage(quint64 localId, quint64 serverId)
{
    auto m = QSharedPointer<Message>::create(localId);
    m->setServerId(serverId);
    m->setFromId(7);
    m->setText("flood");
    m->setDate(QDateTime::currentDateTime());
    m->setStatus(Message::Delivered, true);
    return m;
}

bool activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitFor([&] { return window.isActiveWindow(); }, TestWait::kEvent);
}

QSet<quint64> idsOf(const QSignalSpy& spy, int index)
{
    const QList<quint64> ids = spy.at(index).at(0).value<QList<quint64>>();
    return QSet<quint64>(ids.begin(), ids.end());
}
} // namespace

// A received message is read only while its window is active and the user
// is at the machine; until then the window asks for attention.
class TestReadReceipts : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<QWidget> m_other;
    ReadReceipts* m_reads = nullptr;
    bool m_asking = false;
    bool m_away = false;
    QSharedPointer<Chat> m_chat;

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_other = std::make_unique<QWidget>();
        m_other->move(300, 0);
        auto partner = QSharedPointer<User>::create();
        partner->setId(7);
        m_chat = QSharedPointer<Chat>::create(partner);
        m_chat->setId(42);
        m_chat->setStatus(ChatStatus::Active);
        m_reads = new ReadReceipts(m_window.get());
        m_reads->setChat(m_chat);
        m_reads->setAttention(std::make_unique<RecordedAttention>(&m_asking));
        m_reads->setAwayCheck([this] { return m_away; });
        m_asking = false;
        m_away = false;
        QVERIFY(activate(*m_other));
    }

    void cleanup()
    {
        m_window.reset();
        m_other.reset();
    }

    void messagesOfAnInactiveWindowWaitForActivation()
    {
        QSignalSpy read(m_reads, &ReadReceipts::read);
        QSignalSpy activated(m_reads, &ReadReceipts::activated);
        QList<int> readAtActivation; // activation comes before reading
        connect(m_reads, &ReadReceipts::activated, this, [&] { readAtActivation << read.count(); });
        m_reads->noteShown(101, true);
        m_reads->noteShown(102, true);
        m_reads->noteShown(90, false);
        QVERIFY(m_asking);
        QCOMPARE(read.count(), 0);

        QVERIFY(activate(*m_window));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(read.count(), 1);
        QCOMPARE(idsOf(read, 0), (QSet<quint64>{90, 101, 102}));
        QCOMPARE(read.at(0).at(1).toUInt(), 42u);
        QVERIFY(!m_asking);

        // Read once: a new activation sends nothing, a live message at once.
        QVERIFY(activate(*m_other));
        QVERIFY(activate(*m_window));
        QCOMPARE(read.count(), 1);
        m_reads->noteShown(103, true);
        QTRY_COMPARE(read.count(), 2); // at the end of this turn of the event loop
        QCOMPARE(idsOf(read, 1), (QSet<quint64>{103}));
        QVERIFY(!m_asking);
        QCOMPARE(readAtActivation, (QList<int>{0, 1}));
    }

    void nothingIsReadWhileTheUserIsAway()
    {
        QSignalSpy read(m_reads, &ReadReceipts::read);
        m_away = true;
        QVERIFY(activate(*m_window));
        m_reads->noteShown(5, true);
        QVERIFY(m_asking);
        m_reads->report();
        QCOMPARE(read.count(), 0);
        m_away = false;
        m_reads->report(); // what waking up does
        QCOMPARE(read.count(), 1);
        QCOMPARE(idsOf(read, 0), (QSet<quint64>{5}));
    }

    // A window reopened at start reads nothing on its first activation.
    void noReadSkipsOneActivation()
    {
        QSignalSpy read(m_reads, &ReadReceipts::read);
        QSignalSpy activated(m_reads, &ReadReceipts::activated);
        QSignalSpy started(m_reads, &ReadReceipts::activationStarted);
        m_reads->noteShown(8, false);
        m_reads->setNoRead(true);
        QVERIFY(activate(*m_window));
        QCOMPARE(started.count(), 1);
        QCOMPARE(activated.count(), 0);
        QCOMPARE(read.count(), 0);
        QVERIFY(!m_reads->noRead());
        QVERIFY(activate(*m_other));
        QVERIFY(activate(*m_window));
        QCOMPARE(read.count(), 1);
        QCOMPARE(activated.count(), 1);
    }

    void removedMessagesAreNotReported()
    {
        QSignalSpy read(m_reads, &ReadReceipts::read);
        m_reads->noteShown(1, false);
        m_reads->noteShown(2, false);
        m_reads->forget({1});
        QVERIFY(activate(*m_window));
        QCOMPARE(idsOf(read, 0), (QSet<quint64>{2}));
    }

    // The conversation window: a received message shown while it is inactive
    // makes it flash and is reported read when it is activated; own messages
    // and messages already Read are never reported.
    void conversationWindowReportsWhatWasShown()
    {
        ChatWindow window(m_chat);
        window.readReceipts()->setAttention(std::make_unique<RecordedAttention>(&m_asking));
        QSignalSpy read(&window, &ChatWindow::messagesRead);
        auto received = [](quint64 localId, quint64 serverId, quint32 from, Message::Status status) {
            auto m = QSharedPointer<Message>::create(localId);
            m->setServerId(serverId);
            m->setFromId(from);
            m->setText("hello");
            m->setDate(QDateTime::currentDateTime());
            m->setStatus(status, true);
            return m;
        };
        window.addMessage(received(1, 501, 7, Message::Delivered));
        window.addMessage(received(2, 502, User::getMyId(), Message::Sent));
        window.setHistory({received(3, 400, 7, Message::Read), received(4, 401, 7, Message::Delivered)}, true);
        QVERIFY(m_asking);
        QCOMPARE(read.count(), 0);
        QVERIFY(activate(window));
        QCOMPARE(read.count(), 1);
        QCOMPARE(idsOf(read, 0), (QSet<quint64>{401, 501}));
        QCOMPARE(read.at(0).at(1).toUInt(), 42u);
        QVERIFY(!m_asking);
    }

    // Unread messages that a flood pushed off the top of an inactive window's
    // page were never seen: activation reports read only those the page
    // shows, and the window keeps no record of the others (the history
    // brings them back, unread, when the user pages up to them).
    void messagesTrimmedOffThePageAreNotReportedRead()
    {
        ChatWindow window(m_chat);
        window.readReceipts()->setAttention(std::make_unique<RecordedAttention>(&m_asking));
        QSignalSpy read(&window, &ChatWindow::messagesRead);
        const int limit = window.stream()->limit();
        const quint64 total = quint64(limit) + 25;
        for (quint64 id = 1; id <= total; ++id) {
            auto m = QSharedPointer<Message>::create(id);
            m->setServerId(1000 + id);
            m->setFromId(7);
            m->setText("flood");
            m->setDate(QDateTime::currentDateTime());
            m->setStatus(Message::Delivered, true);
            window.addMessage(m);
        }
        QCOMPARE(window.stream()->shown().size(), limit);
        QVERIFY(m_asking);
        QCOMPARE(read.count(), 0);
        QVERIFY(activate(window));
        QCOMPARE(read.count(), 1);
        const QList<quint64> onPage = window.stream()->order().serverIds();
        QCOMPARE(idsOf(read, 0), QSet<quint64>(onPage.begin(), onPage.end()));
        QCOMPARE(idsOf(read, 0).size(), limit);
        QVERIFY(!idsOf(read, 0).contains(1000 + total - quint64(limit)));
        QVERIFY(idsOf(read, 0).contains(1000 + total - quint64(limit) + 1));
        QVERIFY(window.readReceipts()->waiting().isEmpty());
    }

    // Whatever road takes an unread message off an inactive window's page (a
    // cleared history, a deletion from the server or from here, the page
    // emptied), it was never seen where it is gone: activation reports read
    // only what the page still shows.
    void messagesGoneFromThePageAreNotReportedRead_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QList<quint64>>("reported"); // server ids
        QTest::newRow("history cleared up to 502") << "clear" << QList<quint64>{503};
        QTest::newRow("history cleared past the page") << "clear all" << QList<quint64>{};
        QTest::newRow("502 deleted on the server") << "deleted" << QList<quint64>{501, 503};
        QTest::newRow("502 deleted here") << "deleteMe" << QList<quint64>{501, 503};
        QTest::newRow("cleared, then 503 deleted") << "clear, deleted" << QList<quint64>{};
    }

    void messagesGoneFromThePageAreNotReportedRead()
    {
        QFETCH(QString, road);
        QFETCH(QList<quint64>, reported);
        ChatWindow window(m_chat);
        window.readReceipts()->setAttention(std::make_unique<RecordedAttention>(&m_asking));
        QSignalSpy read(&window, &ChatWindow::messagesRead);
        for (quint64 id = 1; id <= 3; ++id)
            window.addMessage(liveMessage(id, 500 + id));
        QVERIFY(endOfTurn());
        QCOMPARE(window.readReceipts()->waiting().size(), 3);
        if (road.startsWith(QLatin1String("clear all")))
            window.onHistoryClearedUpTo(503);
        else if (road.startsWith(QLatin1String("clear")))
            window.onHistoryClearedUpTo(502);
        if (road == QLatin1String("deleted"))
            window.onMessagesRemoved({502});
        else if (road.endsWith(QLatin1String("deleted")))
            window.onMessagesRemoved({503});
        if (road == QLatin1String("deleteMe")) {
            emit window.stream()->shownMessage(2)->deleteMe();
            QTRY_VERIFY(!window.isShown(2));
        }
        QCOMPARE(window.stream()->order().serverIds(), reported);
        QCOMPARE(read.count(), 0);

        QVERIFY(activate(window));
        QVERIFY(endOfTurn());
        if (reported.isEmpty()) {
            QCOMPARE(read.count(), 0);
        } else {
            QCOMPARE(read.count(), 1);
            QCOMPARE(idsOf(read, 0), QSet<quint64>(reported.begin(), reported.end()));
        }
        QVERIFY(window.readReceipts()->waiting().isEmpty());
    }

    // A burst of live messages into the active window, far past the page's
    // limit: one report reads them all, the page shows the newest, and the
    // web engine collects what the page let go of once, after the burst (not
    // in its middle, before the page has even let go of it).
    void aBurstIntoTheActiveWindowIsReadInOneReport()
    {
        ChatWindow window(m_chat);
        window.readReceipts()->setAttention(std::make_unique<RecordedAttention>(&m_asking));
        QSignalSpy read(&window, &ChatWindow::messagesRead);
        QVERIFY(activate(window));
        QTRY_VERIFY(window.chatView()->isPageReady());
        window.setHistory({}, false);
        const int limit = window.stream()->limit();
        const quint64 total = quint64(limit + 2 * PageGarbage::batch);
        const int collections = PageGarbage::collections();
        QSet<quint64> sent;
        for (quint64 id = 1; id <= total; ++id) {
            auto m = QSharedPointer<Message>::create(id);
            m->setServerId(1000 + id);
            m->setFromId(7);
            m->setText("burst " + QByteArray::number(id));
            m->setDate(QDateTime::currentDateTime());
            m->setStatus(Message::Delivered, true);
            window.addMessage(m);
            sent << 1000 + id;
        }
        QCOMPARE(PageGarbage::collections(), collections);
        QTRY_VERIFY(read.count() >= 1);
        QCOMPARE(read.count(), 1);
        QCOMPARE(idsOf(read, 0), sent);
        QVERIFY(!m_asking);
        auto js = [&window](const QString& code) {
            return window.chatView()->page()->mainFrame()->evaluateJavaScript(code);
        };
        QTRY_COMPARE(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(), limit);
        QCOMPARE(js(QStringLiteral("document.body.lastElementChild.id")).toString(), QString::number(total));
        QTRY_COMPARE(PageGarbage::collections(), collections + 1);
        QCOMPARE(read.count(), 1);
    }

    // Each ask for attention is a round trip to the window system: a burst
    // of messages into a window that is not active asks once, whichever
    // road it takes, and the next burst asks again.
    void aBurstAsksForAttentionOnce_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("live messages shown") << "shown";
        QTest::newRow("alerts of new messages") << "alert";
        QTest::newRow("messages added to the conversation window") << "window";
    }

    void aBurstAsksForAttentionOnce()
    {
        QFETCH(QString, road);
        constexpr int kBurst = 50;
        int asks = 0;
        ChatWindow window(m_chat);
        ReadReceipts* reads = road == QLatin1String("window") ? window.readReceipts() : m_reads;
        reads->setAttention(std::make_unique<CountedAttention>(&asks));
        quint64 next = 1;
        auto burst = [&] {
            for (int i = 0; i < kBurst; ++i, ++next) {
                if (road == QLatin1String("shown"))
                    reads->noteShown(1000 + next, true);
                else if (road == QLatin1String("alert"))
                    reads->flash(true);
                else
                    window.addMessage(liveMessage(next, 1000 + next));
            }
        };
        burst();
        QCOMPARE(asks, 1);
        QVERIFY(reads->isFlashing());
        QVERIFY(endOfTurn());
        QCOMPARE(asks, 1);
        burst();
        QCOMPARE(asks, 2);
        // Stopped and asked again in one turn: the new ask is made.
        reads->flash(false);
        QVERIFY(!reads->isFlashing());
        burst();
        QCOMPARE(asks, 3);
        QVERIFY(reads->isFlashing());
    }

    // The reminder to compare keys is stored on activation of an Active chat
    // once four calendar days have begun since the last one.
    void trustReminder_data()
    {
        QTest::addColumn<QDateTime>("last");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("due");
        const QDateTime day(QDate(2026, 3, 10), QTime(23, 50));
        QTest::newRow("never") << QDateTime::fromSecsSinceEpoch(0) << day << true;
        QTest::newRow("same day") << day << day.addSecs(5 * 60) << false;
        QTest::newRow("three days later") << day << day.addDays(3) << false;
        QTest::newRow("fourth day, minutes after midnight") << day << QDateTime(QDate(2026, 3, 14), QTime(0, 5))
                                                            << true;
        QTest::newRow("clock set back") << day << day.addDays(-10) << false;
    }

    void trustReminder()
    {
        QFETCH(QDateTime, last);
        QFETCH(QDateTime, now);
        QFETCH(bool, due);
        QCOMPARE(TrustReminder::due(last.toSecsSinceEpoch(), now), due);
    }

    void activationStoresTheReminderOfActiveChatsOnly()
    {
        m_chat->setLastWarnedTime(0);
        QVERIFY(activate(*m_window));
        const qint64 stored = m_chat->getLastWarnedTime();
        QVERIFY(qAbs(stored - QDateTime::currentSecsSinceEpoch()) < 60);

        QVERIFY(activate(*m_other));
        m_chat->setLastWarnedTime(0);
        m_chat->setStatus(ChatStatus::RequestSent);
        QVERIFY(activate(*m_window));
        QCOMPARE(m_chat->getLastWarnedTime(), 0);
    }
};

VARNO_REGISTER_TEST(TestReadReceipts)
#include "tst_readreceipts.moc"
