// The messages of a conversation page as the statements they become, without
// a web view; the last cases run the statements in a real page.
#include "model/Chat.h"
#include "model/FileDescription.h"
#include "model/Message.h"
#include "model/User.h"
#include "tests/support/PageBlocks.h"
#include "tests/support/TestRegistry.h"
#include "ui/chat/ChatResources.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/MessageStream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebFrame>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
const QDateTime kDay1(QDate(2026, 3, 1), QTime(9, 7));

QSharedPointer<User> makeUser(quint32 id, const QString& login)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    return user;
}

QSharedPointer<Chat> groupChat()
{
    auto chat = QSharedPointer<Chat>::create(
        QList<QSharedPointer<User>>{makeUser(7, QStringLiteral("bob")), makeUser(8, QStringLiteral("carol"))});
    chat->setId(11);
    chat->setChatName(QStringLiteral("Team"));
    chat->setStatus(ChatStatus::Active);
    return chat;
}

// who: 7 or 8 someone else, 0 own; day counts from kDay1; serverId 0: none yet.
QSharedPointer<Message> message(quint64 localId, quint32 who, int day, quint64 serverId,
                                Message::Status status = Message::Delivered, const QByteArray& text = "hi")
{
    auto m = QSharedPointer<Message>::create(localId);
    m->setFromId(who == 0 ? User::getMyId() : who);
    m->setText(text);
    m->setDate(kDay1.addDays(day).addSecs(qint64(localId)));
    m->setStatus(status, true);
    if (serverId != 0)
        m->setServerId(serverId);
    return m;
}

QList<QSharedPointer<Message>> newestFirst(QList<QSharedPointer<Message>> oldestFirst)
{
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    return oldestFirst;
}

// Local ids from..to, newest first, from Bob and Carol in turn; local id n has server id 10 n.
QList<QSharedPointer<Message>> storedRun(quint64 from, quint64 to)
{
    QList<QSharedPointer<Message>> out;
    for (quint64 id = from; id <= to; ++id)
        out << message(id, id % 2 ? 7 : 8, 0, id * 10);
    return newestFirst(out);
}

// One word per statement: D date line, N<user> name line, T<id> text block,
// F<id> file block, A appendMessages, P prependMessages, S<id>=<status>,
// R<id> removal, E<id> edit, C<id>/K<id> removal up to a block with/without it.
QString shape(const QString& script)
{
    static const QString text = QStringLiteral("'(?:[^'\\\\]|\\\\.)*'");
    static const QList<QPair<QRegularExpression, QString>> words = {
        {QRegularExpression(QStringLiteral("^appendDateLine\\(")), QStringLiteral("D")},
        {QRegularExpression(QStringLiteral("^appendUserName\\(%1, '(\\d+)'").arg(text)), QStringLiteral("N\\1")},
        {QRegularExpression(QStringLiteral("^appendTextMessage\\(%1, '[^']*', -?\\d+, \\w+, (\\d+),").arg(text)),
         QStringLiteral("T\\1")},
        {QRegularExpression(QStringLiteral("^appendFileMessage\\(%1, '[^']*', -?\\d+, \\w+, (\\d+),").arg(text)),
         QStringLiteral("F\\1")},
        {QRegularExpression(QStringLiteral("^appendMessages\\(")), QStringLiteral("A")},
        {QRegularExpression(QStringLiteral("^prependMessages\\(")), QStringLiteral("P")},
        {QRegularExpression(QStringLiteral("^setMessageStatus\\((\\d+), (-?\\d+)\\)")), QStringLiteral("S\\1=\\2")},
        {QRegularExpression(QStringLiteral("^removeMessageFromDocument\\((\\d+)\\)")), QStringLiteral("R\\1")},
        {QRegularExpression(QStringLiteral("^setMessageEdited\\((\\d+),")), QStringLiteral("E\\1")},
        {QRegularExpression(QStringLiteral("^removeMessagesUpTo\\((\\d+), true\\)")), QStringLiteral("C\\1")},
        {QRegularExpression(QStringLiteral("^removeMessagesUpTo\\((\\d+), false\\)")), QStringLiteral("K\\1")},
    };
    QStringList out;
    for (const QString& line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString word = QStringLiteral("?");
        for (const auto& w : words) {
            const QRegularExpressionMatch m = w.first.match(line);
            if (m.hasMatch()) {
                word = w.second;
                for (int i = 1; i <= m.lastCapturedIndex(); ++i)
                    word.replace(QStringLiteral("\\%1").arg(i), m.captured(i));
                break;
            }
        }
        out << word;
    }
    return out.join(QLatin1Char(' '));
}
} // namespace

class TestMessageStream : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageStream> m_stream;
    QStringList m_scripts;

    QString shapes() const
    {
        QStringList out;
        for (const QString& s : m_scripts)
            out << shape(s);
        return out.join(QStringLiteral(" | "));
    }

    // Server ids 10, 20, 30 (local ids 1, 2, 3) from Bob on one day.
    void threeOnThePage()
    {
        m_stream->appendHistory(newestFirst({message(1, 7, 0, 10), message(2, 7, 0, 20), message(3, 7, 0, 30)}));
        m_scripts.clear();
    }

    // A real page that runs the stream's statements; limit: the stream's page
    // limit when not 0.
    void showOn(ChatWebWidget& view, int limit = 0)
    {
        if (limit != 0)
            m_stream->setLimit(limit);
        ChatResources::init();
        QFile skeleton(QStringLiteral(":/html/styles.html"));
        QVERIFY(skeleton.open(QIODevice::ReadOnly));
        view.loadSkeleton(QString::fromUtf8(skeleton.readAll()));
        QTRY_VERIFY_WITH_TIMEOUT(view.isPageReady(), TestWait::kEvent);
        connect(m_stream.get(), &MessageStream::script, &view, &ChatWebWidget::runScript);
    }


    // Waits for the stream to hand out the burst of this turn and, with a
    // view, for the page to have run all it was handed. Nothing here waits for
    // the page to come out right: a wrong page fails the comparison after it
    // at once, and the next rows still run.
    bool settled(ChatWebWidget* view = nullptr) const
    {
        return QTest::qWaitFor(
            [&] { return !m_stream->hasBurst() && (!view || (view->isPageReady() && view->pendingScripts() == 0)); },
            TestWait::kEvent);
    }

    // The ids of the page's message blocks, top to bottom.
    static QList<quint64> pageIds(ChatWebWidget& view) { return PageBlocks::ids(view.page()->mainFrame()); }

    // What the stream holds, in the page's order (local ids).
    QList<quint64> streamIds() const
    {
        QList<quint64> out;
        for (const QSharedPointer<Message>& m : m_stream->newestFirst())
            out.prepend(m->getId());
        return out;
    }

private slots:
    void init()
    {
        m_stream = std::make_unique<MessageStream>();
        m_stream->setChat(groupChat());
        m_scripts.clear();
        connect(m_stream.get(), &MessageStream::script, this, [this](const QString& s) { m_scripts << s; });
    }

    void cleanup() { m_stream.reset(); }

    void aThousandMessagesAreOneInsertion()
    {
        m_stream->setLimit(2000);
        QList<QSharedPointer<Message>> page;
        for (quint64 id = 1; id <= 1000; ++id)
            page << message(id, id % 20 < 10 ? 7 : 8, int(id / 400), id * 10);
        m_stream->appendHistory(newestFirst(page));
        QCOMPARE(m_scripts.size(), 1);
        const QStringList words = shape(m_scripts.first()).split(QLatin1Char(' '));
        QCOMPARE(words.count(QStringLiteral("A")), 1);
        QCOMPARE(words.last(), QStringLiteral("A"));
        QCOMPARE(words.count(QStringLiteral("D")), 3);
        QStringList blocks = words.filter(QRegularExpression(QStringLiteral("^T")));
        QCOMPARE(blocks.size(), 1000);
        QCOMPARE(blocks.first(), QStringLiteral("T1"));
        QCOMPARE(blocks.last(), QStringLiteral("T1000"));
        QCOMPARE(m_stream->oldestServerId(), 10u);
        QCOMPARE(m_stream->newestServerId(), 10000u);
        m_stream->appendHistory(newestFirst(page.mid(990)));
        QCOMPARE(shape(m_scripts.last()), QStringLiteral("A")); // shown once
    }

    void liveMessagesWaitForTheFirstHistoryReply()
    {
        QSignalSpy attention(m_stream.get(), &MessageStream::attention);
        QSignalSpy unread(m_stream.get(), &MessageStream::unreadShown);
        m_stream->setWaiting(true);
        m_stream->add(message(41, 7, 0, 410));
        m_stream->add(message(42, 0, 0, 0, Message::Sending));
        m_stream->add(message(41, 7, 0, 410));
        QVERIFY(m_scripts.isEmpty());
        QCOMPARE(attention.count(), 1);
        QCOMPARE(m_stream->heldCount(), 2);
        m_stream->appendHistory(newestFirst({message(1, 0, 0, 10, Message::Read), message(2, 7, 0, 20)}));
        QVERIFY(m_stream->historyArrived());
        QVERIFY(!m_stream->isWaiting());
        QCOMPARE(shapes(), QStringLiteral("D T1 N7 T2 A | T41 T42 A"));
        QSet<quint64> unreadIds;
        for (const QList<QVariant>& args : unread)
            unreadIds << args.at(0).toULongLong();
        QCOMPARE(unreadIds, (QSet<quint64>{20, 410}));
        QVERIFY(!m_stream->historyArrived());
        m_stream->add(message(43, 7, 0, 430));
        // At the end of this turn of the event loop.
        QTRY_COMPARE(shape(m_scripts.last()), QStringLiteral("N7 T43 A")); // after an own message
    }

    void statuses_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<QString>("steps"); // status numbers; e: a send error
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("final");
        QTest::newRow("delivered, then read") << 3 << "4 5" << "S1=4 | S1=5" << 5;
        QTest::newRow("read is never overwritten") << 3 << "5 4 3" << "S1=5" << 5;
        QTest::newRow("the same status is quiet") << 4 << "4" << "" << 4;
        QTest::newRow("an error after read shows read") << 5 << "e" << "S1=5" << 5;
        QTest::newRow("an error while sent") << 3 << "e" << "S1=-1" << -1;
    }

    void statuses()
    {
        QFETCH(int, initial);
        QFETCH(QString, steps);
        QFETCH(QString, page);
        QFETCH(int, final);
        const QSharedPointer<Message> own = message(1, 0, 0, 10, Message::Status(initial));
        m_stream->appendHistory({own});
        m_scripts.clear();
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("e"))
                m_stream->statusError(1);
            else
                m_stream->updateStatuses({{10, Message::Status(step.toInt())}, {999, Message::Read}});
        }
        QCOMPARE(shapes(), page);
        QCOMPARE(int(own->getStatus()), final);
    }

    void theServerIdMakesASentMessageSent()
    {
        m_stream->add(message(5, 0, 0, 0, Message::Sending));
        m_stream->serverIdReceived(5, 900, false);
        m_stream->serverIdReceived(77, 901, false); // not shown: ignored
        QCOMPARE(shapes(), QStringLiteral("D T5 A | S5=3"));
        QCOMPARE(m_stream->byServerId(900), m_stream->shownMessage(5));
    }

    void prependedPagesKeepTheBottom_data()
    {
        QTest::addColumn<int>("batchDay");
        QTest::addColumn<quint32>("batchSender");
        QTest::addColumn<QString>("page");
        QTest::newRow("older day: the old top gets its lines back")
            << 0 << 7u << "D N7 T1 T2 D N7 P | T52 A";
        QTest::newRow("same day, same sender: no lines for the old top") << 2 << 7u << "D N7 T1 T2 P | T52 A";
        QTest::newRow("same day, another sender: a name line") << 2 << 8u << "D N8 T1 T2 N7 P | T52 A";
    }

    void prependedPagesKeepTheBottom()
    {
        QFETCH(int, batchDay);
        QFETCH(quint32, batchSender);
        QFETCH(QString, page);
        m_stream->appendHistory(newestFirst({message(50, 7, 2, 500), message(51, 7, 2, 510)}));
        m_scripts.clear();
        m_stream->prependHistory(newestFirst({message(1, batchSender, batchDay, 10), message(2, batchSender, batchDay, 20)}));
        m_stream->add(message(52, 7, 2, 520));
        QVERIFY2(settled(), "the burst was not handed out");
        QCOMPARE(shapes(), page);
        QCOMPARE(m_stream->oldestServerId(), 10u);
    }

    // Live messages and history batches in any order: one date line per day.
    void oneDateLinePerDay_data()
    {
        QTest::addColumn<QString>("steps"); // w wait, l live 60 (day 2), h/p history 1-2 (day 2) appended/prepended,
                                            // o older history 3-4 (day 1) prepended, a first history arrived
        QTest::addColumn<QString>("page");
        QTest::newRow("opened on a live message, history above it")
            << "w l p a" << "D T1 T2 P | T60 A";
        QTest::newRow("opened on a live message, history appended") << "w l h a" << "D T1 T2 A | T60 A";
        QTest::newRow("history first, then live") << "p l" << "D T1 T2 P | T60 A";
        QTest::newRow("live first, then history above") << "l p" << "D T60 A | D T1 T2 P";
        QTest::newRow("two days, older page last") << "w l p a o l2"
            << "D T1 T2 P | T60 A | D T3 T4 D P | T61 A";
    }
    void oneDateLinePerDay()
    {
        QFETCH(QString, steps);
        QFETCH(QString, page);
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step == "w")
                m_stream->setWaiting(true);
            else if (step == "l")
                m_stream->add(message(60, 7, 2, 600));
            else if (step == "l2")
                m_stream->add(message(61, 7, 2, 610));
            else if (step == "h")
                m_stream->appendHistory(newestFirst({message(1, 7, 2, 10), message(2, 7, 2, 20)}));
            else if (step == "p")
                m_stream->prependHistory(newestFirst({message(1, 7, 2, 10), message(2, 7, 2, 20)}));
            else if (step == "o")
                m_stream->prependHistory(newestFirst({message(3, 7, 1, 3), message(4, 7, 1, 4)}));
            else if (step == "a")
                m_stream->historyArrived();
        }
        QVERIFY2(settled(), "the burst was not handed out");
        QCOMPARE(shapes().remove(QRegularExpression(QStringLiteral("N7 "))), page);
    }

    void clearingUpTo_data()
    {
        QTest::addColumn<quint64>("serverId");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QList<quint64>>("left"); // local ids
        QTest::newRow("at the newest: everything") << quint64(30) << "clear" << QList<quint64>{};
        QTest::newRow("beyond the newest: everything") << quint64(99) << "clear" << QList<quint64>{};
        QTest::newRow("a shown message goes with all above it") << quint64(20) << "C2" << QList<quint64>{3};
        QTest::newRow("between two: the newer one stays") << quint64(15) << "K2" << QList<quint64>{2, 3};
        QTest::newRow("below all: nothing goes") << quint64(5) << "K1" << QList<quint64>{1, 2, 3};
    }

    void clearingUpTo()
    {
        QFETCH(quint64, serverId);
        QFETCH(QString, page);
        QFETCH(QList<quint64>, left);
        threeOnThePage();
        connect(m_stream.get(), &MessageStream::clearRequested, this, [this] {
            m_scripts << QStringLiteral("clear");
            m_stream->reset();
        });
        m_stream->clearUpTo(serverId);
        QCOMPARE(m_scripts.join(QLatin1Char('|')).startsWith(QLatin1String("clear")) ? QStringLiteral("clear")
                                                                                    : shapes(),
                 page);
        QCOMPARE(m_stream->shown().keys(), left);
    }

    void removalsReachThePageAndTheLines()
    {
        threeOnThePage();
        m_stream->add(message(4, 8, 1, 40));
        QSignalSpy leaving(m_stream.get(), &MessageStream::leaving);
        QCOMPARE(m_stream->removeByServerIds({40, 777}), QList<quint64>{40});
        // Bob's day-0 message is at the bottom again: his next one needs no lines.
        m_stream->add(message(5, 7, 0, 50));
        QTRY_COMPARE(shapes(), QStringLiteral("D N8 T4 A | R4 | T5 A"));
        QCOMPARE(leaving.count(), 1);
        emit m_stream->shownMessage(2)->deleteMe();
        QTRY_COMPARE(shape(m_scripts.last()), QStringLiteral("R2"));
        QVERIFY(!m_stream->byServerId(20));
    }

    void editsFromTheServer()
    {
        threeOnThePage();
        m_stream->editArrived("new 'text' %1", 20, true);
        m_stream->editArrived("nobody", 21, true);
        QCOMPARE(m_scripts, QStringList{QStringLiteral("setMessageEdited(2, 'new \\'text\\' %1', false);")});
        const QSharedPointer<Message> edited = m_stream->shownMessage(2);
        QCOMPARE(edited->getText(), QByteArray("new 'text' %1"));
        QVERIFY(edited->isEdited());
        QVERIFY(edited->isVerified());
    }

    // An edit that came without its sender's signature carries the warning
    // of an unverified message on the page; a signed one takes it away.
    void anUnsignedEditShowsTheWarning()
    {
        ChatWebWidget view;
        showOn(view);
        if (QTest::currentTestFailed())
            return;
        auto js = [&view](const QString& code) { return view.page()->mainFrame()->evaluateJavaScript(code); };
        const QSharedPointer<Message> m = message(2, 7, 0, 20);
        m->setVerified(true);
        m_stream->add(m);
        const QString warnings = QStringLiteral("document.querySelectorAll('[data-kind=\"warning\"]').length");
        QTRY_COMPARE(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(), 1);
        QCOMPARE(js(warnings).toInt(), 0);
        m_stream->editArrived("changed without a signature", 20, false);
        QVERIFY(!m->isVerified());
        QTRY_COMPARE(js(warnings).toInt(), 1);
        QVERIFY(js(QStringLiteral("document.getElementById('2').textContent")).toString().contains("changed without"));
        m_stream->editArrived("signed again", 20, true);
        QTRY_COMPARE(js(warnings).toInt(), 0);
    }

    void peerTextReachesTheStatementIntact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("apostrophe and backslash") << "it's C:\\x" << "'it\\'s C:\\\\x'";
        QTest::newRow("placeholders stay as typed") << "%1 %2 %0" << "'%1 %2 %0'";
        QTest::newRow("line ends") << QStringLiteral("a\r\nb\u2028c") << "'a\\r\\nb\\u2028c'";
        QTest::newRow("markup is text") << "</script><b>" << "'</script><b>'";
    }

    void peerTextReachesTheStatementIntact()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        m_stream->add(message(1, 7, 0, 10, Message::Delivered, text.toUtf8()));
        QTRY_COMPARE(m_scripts.size(), 1);
        QVERIFY(m_scripts.last().contains(QStringLiteral("appendTextMessage(") + literal + QLatin1Char(',')));
        m_stream->setChat(QSharedPointer<Chat>::create(
            QList<QSharedPointer<User>>{makeUser(9, text), makeUser(8, QStringLiteral("carol"))}));
        m_stream->add(message(2, 9, 0, 20));
        QTRY_COMPARE(m_scripts.size(), 2);
        QVERIFY(m_scripts.last().contains(QStringLiteral("appendUserName(") + literal + QStringLiteral(", '9')")));
    }

    void fileBlocks_data()
    {
        QTest::addColumn<QJsonObject>("description");
        QTest::addColumn<QString>("expected"); // a part of the statement
        const QJsonObject plain{{"id", "f1"}, {"name", "it's %1.pdf"}, {"size", 10}};
        QTest::newRow("name escaped, placeholders kept") << plain << "appendFileMessage('it\\'s %1.pdf', ";
        QTest::newRow("not fetched: progress 0, click to download") << plain << ", 'Click to download', 0, '', '";
        QJsonObject voice = plain;
        voice.insert("type", "voice");
        voice.insert("duration", 2147483647);
        voice.insert("volume_peaks", QJsonArray{0, 255});
        QTest::newRow("a hostile duration does not overflow") << voice << ", false, 2147483647000, '<?xml";
        voice.insert("duration", -5);
        QTest::newRow("a negative duration is none") << voice << ", false, 0, '<?xml";
    }

    void fileBlocks()
    {
        QFETCH(QJsonObject, description);
        QFETCH(QString, expected);
        const QByteArray text = FileDescription::marker() + QJsonDocument(description).toJson();
        m_stream->add(message(3, 7, 0, 30, Message::Delivered, text));
        QTRY_COMPARE(m_scripts.size(), 1);
        QCOMPARE(shape(m_scripts.last()), QStringLiteral("D N7 F3 A"));
        QVERIFY2(m_scripts.last().contains(expected), qPrintable(m_scripts.last().left(300)));
    }

    // Live messages that come in one turn of the event loop (a burst) end the
    // page exactly as the same messages one turn each: the same blocks, date
    // and name lines in the same order, the same trim to the page's limit and
    // the same scroll position, with an edit, a deletion and a status between
    // them; the burst takes one insertion into the page per stretch between
    // those changes.
    void aBurstEndsThePageAsOneAtATime_data()
    {
        QTest::addColumn<bool>("scrolledUp");
        QTest::addColumn<bool>("ownMessage");
        QTest::newRow("at the bottom") << false << false;
        QTest::newRow("scrolled up") << true << false;
        QTest::newRow("scrolled up, an own message brings it down") << true << true;
    }

    void aBurstEndsThePageAsOneAtATime()
    {
        QFETCH(bool, scrolledUp);
        QFETCH(bool, ownMessage);
        ChatResources::init();
        QFile skeletonFile(QStringLiteral(":/html/styles.html"));
        QVERIFY(skeletonFile.open(QIODevice::ReadOnly));
        const QString skeleton = QString::fromUtf8(skeletonFile.readAll());
        struct Page
        {
            MessageStream stream;
            ChatWebWidget view;
            QStringList scripts;
        };
        Page single, burst; // one message per turn, all in one turn
        const QString body = QStringLiteral("document.body.innerHTML");
        const QString top = QStringLiteral("scrollTop()");
        const QString atEnd = QStringLiteral("scrollTop() + window.innerHeight >= documentHeight()");
        QList<Page*> pages{&single, &burst};
        for (Page* page : pages) {
            page->stream.setChat(groupChat());
            page->stream.setLimit(20);
            page->view.resize(400, 200);
            page->view.loadSkeleton(skeleton);
            QTRY_VERIFY(page->view.isPageReady());
            connect(&page->stream, &MessageStream::script, &page->view, &ChatWebWidget::runScript);
            connect(&page->stream, &MessageStream::script, this, [page](const QString& s) { page->scripts << s; });
            QList<QSharedPointer<Message>> history;
            for (quint64 id = 1; id <= 15; ++id)
                history << message(id, (id / 3) % 2 ? 7 : 8, 0, id * 10, Message::Delivered, "history " + QByteArray::number(id));
            page->stream.appendHistory(newestFirst(history));
            if (scrolledUp)
                page->view.page()->mainFrame()->evaluateJavaScript(
                    QStringLiteral("setScrollTop(documentHeight() - window.innerHeight - 120); wasScrollAtEnd = false;"));
            page->scripts.clear();
        }
        const auto live = [](quint64 id) {
            return message(id, id % 4 < 2 ? 7 : 8, 1, id * 10, Message::Delivered, "live " + QByteArray::number(id));
        };
        // The steps: a live message, or a change between them.
        QList<std::function<void(MessageStream&)>> steps;
        for (quint64 id = 16; id <= 30; ++id)
            steps << [live, id](MessageStream& s) { s.add(live(id)); };
        steps << [](MessageStream& s) { s.editArrived("edited 18", 180, true); };
        steps << [live](MessageStream& s) { s.add(live(31)); };
        steps << [](MessageStream& s) { s.removeByServerIds({200, 310}); };
        if (ownMessage)
            steps << [](MessageStream& s) { s.add(message(100, 0, 1, 0, Message::Sending, "mine")); };
        for (quint64 id = 32; id <= 45; ++id)
            steps << [live, id](MessageStream& s) { s.add(live(id)); };
        if (ownMessage)
            steps << [](MessageStream& s) { s.serverIdReceived(100, 460, false); };

        for (const auto& step : steps) {
            const int before = single.scripts.size();
            step(single.stream);
            QTRY_VERIFY(single.scripts.size() > before);
        }
        for (const auto& step : steps)
            step(burst.stream);
        auto js = [](Page& page, const QString& code) { return page.view.page()->mainFrame()->evaluateJavaScript(code); };
        QTRY_COMPARE(js(burst, body).toString(), js(single, body).toString());
        QCOMPARE(burst.stream.shown().keys(), single.stream.shown().keys());
        QCOMPARE(burst.stream.shown().size(), 20);
        QCOMPARE(js(single, QStringLiteral("document.querySelectorAll('.message').length")).toInt(), 20);
        QCOMPARE(js(single, QStringLiteral("document.body.lastElementChild.id")).toString(), QStringLiteral("45"));
        QVERIFY(!js(single, body).toString().contains(QLatin1String("live 20")));
        QCOMPARE(js(burst, top).toInt(), js(single, top).toInt());
        QCOMPARE(js(burst, atEnd).toBool(), !scrolledUp || ownMessage);
        QCOMPARE(js(single, atEnd).toBool(), !scrolledUp || ownMessage);
        // The burst went into the page once before the edit, once before the
        // deletion and once at its end.
        const int insertions = burst.scripts.join(QLatin1Char('\n')).count(QStringLiteral("appendMessages("));
        QCOMPARE(insertions, 3);
        QCOMPARE(single.scripts.join(QLatin1Char('\n')).count(QStringLiteral("appendMessages(")),
                 ownMessage ? 31 : 30);
    }

    // A burst longer than the page goes in a page at a time: no script builds
    // more blocks than the page keeps, and the page ends with the newest.
    void aBurstLongerThanThePageGoesInAPageAtATime()
    {
        m_stream->setLimit(20);
        for (quint64 id = 1; id <= 50; ++id)
            m_stream->add(message(id, 7, 0, id * 10));
        QTRY_COMPARE(m_scripts.size(), 3);
        for (const QString& script : qAsConst(m_scripts))
            QVERIFY(script.count(QStringLiteral("appendTextMessage(")) <= 20);
        QCOMPARE(m_scripts.join(QLatin1Char('\n')).count(QStringLiteral("appendMessages(")), 3);
        QCOMPARE(m_stream->shown().firstKey(), quint64(31));
        QCOMPARE(m_stream->shown().lastKey(), quint64(50));
    }

    // Messages that arrive while the page waits for its first history reply
    // are held up to the page's limit: the page then shows the newest, in
    // their order, each once, and an own message still being sent stays at
    // the bottom.
    void aHeldPageKeepsOnlyWhatItWillShow()
    {
        ChatWebWidget view;
        showOn(view);
        if (QTest::currentTestFailed())
            return;
        auto js = [&view](const QString& code) { return view.page()->mainFrame()->evaluateJavaScript(code); };
        const int limit = 20;
        m_stream->setLimit(limit);
        m_stream->setWaiting(true);
        int mostHeld = 0;
        for (quint64 id = 1; id <= 500; ++id) {
            m_stream->add(message(id, id % 3 ? 7 : 8, 1, id * 10, Message::Delivered, "held " + QByteArray::number(id)));
            if (id == 250)
                m_stream->add(message(1000, 0, 1, 0, Message::Sending, "mine"));
            if (id % 7 == 0)
                m_stream->add(message(id - 3, 7, 1, (id - 3) * 10)); // again: held once
            mostHeld = qMax(mostHeld, m_stream->heldCount());
        }
        QVERIFY2(mostHeld <= limit + 1, qPrintable(QString::number(mostHeld)));
        QVERIFY(m_scripts.isEmpty());
        m_stream->appendHistory({});
        QVERIFY(m_stream->historyArrived());
        QCOMPARE(m_stream->heldCount(), 0);
        QList<quint64> expected;
        for (quint64 id = 500 - limit + 2; id <= 500; ++id)
            expected << id;
        expected << 1000;
        QCOMPARE(m_stream->shown().keys(), expected);
        QTRY_COMPARE(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(), limit);
        // In their order of arrival, the own message still being sent below them all.
        QCOMPARE(pageIds(view), expected);
    }

    void aThousandMessagesOnAPage()
    {
        ChatWebWidget view;
        showOn(view, 2000);
        if (QTest::currentTestFailed())
            return;
        auto js = [&view](const QString& code) { return view.page()->mainFrame()->evaluateJavaScript(code); };
        js(QStringLiteral("var insertions = 0; new MutationObserver(function (records) {"
                          " insertions += records.length; }).observe(document.body, {childList: true});"));
        QList<QSharedPointer<Message>> page;
        for (quint64 id = 501; id <= 1500; ++id)
            page << message(id, 7, 1, id * 10);
        m_stream->appendHistory(newestFirst(page));
        QTRY_COMPARE(js(QStringLiteral("insertions")).toInt(), 1);
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(), 1000);
        // An older page goes above in one insertion, and the old top gets its day again.
        m_stream->prependHistory(newestFirst({message(1, 7, 0, 10), message(2, 7, 0, 20)}));
        QTRY_COMPARE(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(), 1002);
        const QString top = js(QStringLiteral(
            "var out = []; var c = document.body.children; for (var i = 0; i < 7; ++i)"
            " out.push(c[i].className + ' ' + (c[i].id || c[i].textContent)); out.join('|')")).toString();
        QCOMPARE(top, QStringLiteral("date 01-03-2026|name_in_chat bob:|message from 1|message from 2|"
                                     "date 02-03-2026|name_in_chat bob:|message from 501"));
        m_stream->clearUpTo(10);
        QCOMPARE(js(QStringLiteral("document.body.firstElementChild.className")).toString(), QStringLiteral("message from"));
        QCOMPARE(js(QStringLiteral("document.body.firstElementChild.id")).toString(), QStringLiteral("2"));
    }

    // Bob's own message waits for its server id while a flood from Carol
    // passes the page's limit, in many small bursts or one: the page's top
    // leaves in the page's order, with the own message when the top reaches
    // it, and the page, the stream and the server ids it pages from agree
    // after the late answer.
    void aLateAnsweredOwnMessageLeavesTheTopInItsPlace_data()
    {
        QTest::addColumn<int>("flood");
        QTest::addColumn<bool>("oneBurst");
        QTest::addColumn<QList<quint64>>("expected"); // local ids, top to bottom; 1000 the own message
        const auto range = [](quint64 from, quint64 to) {
            QList<quint64> out;
            for (quint64 id = from; id <= to; ++id)
                out << id;
            return out;
        };
        QTest::newRow("below the limit") << 5 << false << range(1, 10) + QList<quint64>{1000} + range(11, 15);
        QTest::newRow("the top cut above it") << 12 << false << range(4, 10) + QList<quint64>{1000} + range(11, 22);
        QTest::newRow("the top cut above it, one burst") << 12 << true << range(4, 10) + QList<quint64>{1000} + range(11, 22);
        QTest::newRow("the top cut past it") << 25 << false << range(16, 35);
        QTest::newRow("the top cut past it, one burst") << 25 << true << range(16, 35);
        QTest::newRow("the top cut right below it") << 20 << false << range(11, 30);
    }

    void aLateAnsweredOwnMessageLeavesTheTopInItsPlace()
    {
        QFETCH(int, flood);
        QFETCH(bool, oneBurst);
        QFETCH(QList<quint64>, expected);
        ChatWebWidget view;
        showOn(view, 20);
        if (QTest::currentTestFailed())
            return;
        QList<QSharedPointer<Message>> history;
        for (quint64 id = 1; id <= 10; ++id)
            history << message(id, 7, 0, id * 10);
        m_stream->appendHistory(newestFirst(history));
        const QSharedPointer<Message> mine = message(1000, 0, 0, 0, Message::Sending, "mine");
        m_stream->add(mine);
        m_stream->showBurst();
        for (quint64 id = 11; id <= quint64(10 + flood); ++id) {
            m_stream->add(message(id, 8, 0, id * 10));
            if (!oneBurst)
                m_stream->showBurst();
        }
        m_stream->showBurst();
        // The server took it between Bob's message 10 and Carol's first.
        m_stream->serverIdReceived(1000, 105, false);
        QCOMPARE(streamIds(), expected);
        QVERIFY2(settled(&view), "the stream's statements did not reach the page");
        QCOMPARE(pageIds(view), expected);
        const quint64 top = expected.first() == 1000 ? 105 : expected.first() * 10;
        QCOMPARE(m_stream->oldestServerId(), top);
        QCOMPARE(m_stream->topMessage()->getId(), expected.first());
        QCOMPARE(m_stream->shownMessage(1000).isNull(), !expected.contains(1000));
    }

    // A page asked for above the top arrives after a flood cut the top: it
    // ends above the messages that left, and is left out rather than put
    // above the new top with a hole below it; the page asked for above the
    // new top joins it. Whatever the bursts, the page stays one run of
    // messages, the stream's and the page's the same.
    void anOlderPageJoinsTheTopOrIsLeftOut_data()
    {
        QTest::addColumn<int>("flood");
        QTest::addColumn<bool>("oneBurst");
        QTest::addColumn<bool>("joins");
        QTest::newRow("no flood") << 0 << false << true;
        QTest::newRow("small bursts") << 5 << false << false;
        QTest::newRow("one burst") << 5 << true << false;
        QTest::newRow("a page of flood") << 30 << true << false;
        QTest::newRow("a page of flood in small bursts") << 30 << false << false;
    }

    void anOlderPageJoinsTheTopOrIsLeftOut()
    {
        QFETCH(int, flood);
        QFETCH(bool, oneBurst);
        QFETCH(bool, joins);
        ChatWebWidget view;
        showOn(view, 20);
        if (QTest::currentTestFailed())
            return;
        // The page shows 31..50, the store holds 1 onwards.
        m_stream->appendHistory(storedRun(31, 50));
        const quint64 askedAbove = m_stream->oldestServerId();
        QCOMPARE(askedAbove, quint64(310));
        for (quint64 id = 51; id <= quint64(50 + flood); ++id) {
            m_stream->add(message(id, 8, 0, id * 10));
            if (!oneBurst)
                m_stream->showBurst();
        }
        m_stream->showBurst();
        // Half a page above the top as it was when asked: 21..30.
        const bool joined = m_stream->prependHistory(storedRun(21, 30), askedAbove);
        const auto contiguous = [&view, this](quint64 top) {
            const QList<quint64> ids = pageIds(view);
            QList<quint64> run;
            for (quint64 id = top; run.size() < 20; ++id)
                run << id;
            return ids == run && streamIds() == run;
        };
        const quint64 top = joins ? 21 : 31 + quint64(flood);
        QVERIFY2(settled(&view), "the stream's statements did not reach the page");
        QVERIFY2(contiguous(top), qPrintable(QStringLiteral("the page's top is %1, the stream's %2")
                                                .arg(pageIds(view).value(0))
                                                .arg(streamIds().value(0))));
        QCOMPARE(joined, joins);
        if (joins)
            return;
        QCOMPARE(m_stream->oldestServerId(), top * 10);
        // Asked again above the top as it is now.
        QVERIFY(m_stream->prependHistory(storedRun(top - 10, top - 1), top * 10));
        QVERIFY2(settled(&view), "the stream's statements did not reach the page");
        QVERIFY(contiguous(top - 10));
    }

    // What follows a page placed above the top, before the page's next turn,
    // finds that page in place: a live message goes below it, not with it,
    // and a removal or a cut of the top takes its blocks.
    void whatFollowsAPlacedPageFindsItInPlace_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QList<quint64>>("shown");
        QList<quint64> live;
        for (quint64 id = 21; id <= 51; ++id)
            live << id;
        QList<quint64> removed = live.mid(0, 30);
        removed.removeOne(25);
        QList<quint64> cut;
        for (quint64 id = 22; id <= 51; ++id)
            cut << id;
        QTest::newRow("a live message") << "live" << live;
        QTest::newRow("a removal") << "remove" << removed;
        QTest::newRow("a live message at the limit") << "limit" << cut;
    }

    void whatFollowsAPlacedPageFindsItInPlace()
    {
        QFETCH(QString, next);
        QFETCH(QList<quint64>, shown);
        ChatWebWidget view;
        showOn(view, next == QLatin1String("limit") ? 30 : 40);
        if (QTest::currentTestFailed())
            return;
        m_stream->appendHistory(storedRun(31, 50));
        QVERIFY2(settled(&view), "the stream's statements did not reach the page");
        QCOMPARE(pageIds(view).size(), 20);
        QVERIFY(m_stream->prependHistory(storedRun(21, 30), m_stream->oldestServerId()));
        if (next == QLatin1String("remove")) {
            m_stream->removeByServerIds({250});
        } else {
            m_stream->add(message(51, 8, 0, 510));
            m_stream->showBurst();
        }
        QCOMPARE(streamIds(), shown);
        QVERIFY2(settled(&view), "the stream's statements did not reach the page");
        QCOMPARE(pageIds(view), shown);
    }

    // Messages that reach the bottom late, from a history page asked for
    // before a flood passed or from a burst a history reply had read ahead
    // of, go below the bottom only when newer than it; a page asked for
    // below a bottom that moved back since (an older page cut the tail) is
    // left out. The page stays one run of messages, the stream's and the
    // page's the same, with no message twice.
    void lateMessagesGoBelowTheBottomOnlyWhenNewer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<quint64>("top");   // the run shown: local ids top..top+19
        QTest::addColumn<bool>("joined");
        QTest::newRow("a page below, older than the top") << "stale" << quint64(31) << true;
        QTest::newRow("a page below, overlapping the bottom") << "straddle" << quint64(41) << true;
        QTest::newRow("a page below a bottom cut since") << "cut" << quint64(21) << false;
        QTest::newRow("a live message older than the top") << "live" << quint64(31) << true;
        QTest::newRow("held messages older than the top") << "held" << quint64(32) << true;
    }

    void lateMessagesGoBelowTheBottomOnlyWhenNewer()
    {
        QFETCH(QString, how);
        QFETCH(quint64, top);
        QFETCH(bool, joined);
        ChatWebWidget view;
        showOn(view, 20);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy headCut(m_stream.get(), &MessageStream::headCut);
        bool result = true;
        if (how == QLatin1String("held")) {
            m_stream->setWaiting(true);
            m_stream->add(message(25, 7, 0, 250));
            m_stream->add(message(51, 7, 0, 510));
            result = m_stream->appendHistory(storedRun(31, 50));
            m_stream->historyArrived();
        } else {
            m_stream->appendHistory(storedRun(31, 50));
        }
        if (how == QLatin1String("stale")) {
            // Asked for below 20 when the page ended there: 21..30.
            result = m_stream->appendHistory(storedRun(21, 30), 200);
        } else if (how == QLatin1String("straddle")) {
            result = m_stream->appendHistory(storedRun(41, 60), 400);
        } else if (how == QLatin1String("cut")) {
            m_stream->prependHistory(storedRun(21, 30), 310);
            QCOMPARE(m_stream->newestServerId(), quint64(400));
            result = m_stream->appendHistory(storedRun(51, 60), 500);
        } else if (how == QLatin1String("live")) {
            m_stream->add(message(25, 7, 0, 250));
            m_stream->showBurst();
            QCOMPARE(headCut.count(), 1);
        }
        QCOMPARE(result, joined);
        QList<quint64> run;
        for (quint64 id = top; id < top + 20; ++id)
            run << id;
        QCOMPARE(streamIds(), run);
        QVERIFY2(settled(&view), "the stream's statements did not reach the page");
        QCOMPARE(pageIds(view), run);
    }

    // A page on its way from before the history was cleared brings back
    // none of what the clear removed.
    void aClearedHistoryStaysCleared()
    {
        threeOnThePage();
        m_stream->clearUpTo(20);
        m_stream->prependHistory(newestFirst({message(1, 7, 0, 10)}));
        m_stream->appendHistory(newestFirst({message(2, 7, 0, 20), message(4, 7, 0, 40)}));
        QCOMPARE(m_stream->shown().keys(), (QList<quint64>{3, 4}));
    }

    // A page limited to 20 messages from Bob and Carol in runs of five, the
    // day changing at 25: what the tables and the page keep, and the lines
    // the new top keeps.
    void aPageKeepsItsLimit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("firstLocal");
        QTest::addColumn<int>("lastLocal");
        QTest::addColumn<bool>("tailCut");
        QTest::addColumn<QString>("top");
        const QString top31 = QStringLiteral("date 02-03-2026|name_in_chat bob:|message from 31");
        QTest::newRow("fifty live") << "live" << 31 << 50 << false << top31;
        QTest::newRow("a history batch of fifty") << "batch" << 31 << 50 << false << top31;
        QTest::newRow("an older page above twenty") << "older" << 16 << 35 << true
                                                    << QStringLiteral("date 01-03-2026|name_in_chat carol:|message from 16");
    }

    void aPageKeepsItsLimit()
    {
        QFETCH(QString, how);
        QFETCH(int, firstLocal);
        QFETCH(int, lastLocal);
        QFETCH(bool, tailCut);
        QFETCH(QString, top);
        ChatWebWidget view;
        showOn(view);
        if (QTest::currentTestFailed())
            return;
        auto js = [&view](const QString& code) { return view.page()->mainFrame()->evaluateJavaScript(code); };
        QSignalSpy cut(m_stream.get(), &MessageStream::tailCut);
        QSignalSpy trimmed(m_stream.get(), &MessageStream::trimmed);
        m_stream->setLimit(20);
        QList<QSharedPointer<Message>> all;
        for (quint64 id = 1; id <= 50; ++id)
            all << message(id, (id / 5) % 2 == 0 ? 7 : 8, id >= 25 ? 1 : 0, id * 10);
        if (how == QLatin1String("live")) {
            for (const auto& m : all)
                m_stream->add(m);
        } else if (how == QLatin1String("batch")) {
            m_stream->appendHistory(newestFirst(all));
        } else {
            m_stream->appendHistory(newestFirst(all.mid(30)));
            m_stream->prependHistory(newestFirst(all.mid(15, 15)));
        }
        QCOMPARE(m_stream->shown().size(), 20);
        QCOMPARE(m_stream->order().serverIds().size(), 20);
        QCOMPARE(m_stream->shown().firstKey(), quint64(firstLocal));
        QCOMPARE(m_stream->shown().lastKey(), quint64(lastLocal));
        QCOMPARE(m_stream->oldestServerId(), quint64(firstLocal) * 10);
        QCOMPARE(m_stream->newestServerId(), quint64(lastLocal) * 10);
        QCOMPARE(cut.count(), tailCut ? 1 : 0);
        int left = 0;
        for (const QList<QVariant>& t : trimmed)
            left += t.at(0).toInt();
        QCOMPARE(left, how == QLatin1String("batch") ? 0 : (how == QLatin1String("live") ? 30 : 15));
        // A long burst goes in a page at a time: the last page of it may still be on its way.
        QVERIFY2(settled(&view), "the stream's statements did not reach the page");
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.message').length")).toInt(), 20);
        QCOMPARE(js(QStringLiteral("document.body.lastElementChild.id")).toString(), QString::number(lastLocal));
        const QString shownTop = js(QStringLiteral(
            "var out = []; var c = document.body.children; for (var i = 0; i < 3; ++i)"
            " out.push(c[i].className + ' ' + (c[i].id || c[i].textContent)); out.join('|')")).toString();
        QCOMPARE(shownTop, top);
    }
};

VARNO_REGISTER_TEST(TestMessageStream)
#include "tst_messagestream.moc"
