#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QDate>
#include <QJsonArray>
#include <QMap>
#include <QtTest>

#include <memory>

// Bob's history requests of his chat with Carol (played by the loopback
// server) that fail or lose their connection: each ends, says so when the
// user waits for it, keeps what it did not bring as a gap, and a later ask
// brings that. Bob runs in Russian, so the failure he shows is the text the
// program asks for by its context.
class TestHistoryFailures : public QObject
{
    Q_OBJECT
private:
    const int kLong = TestWait::kEvent;
    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    // Carol sends `count` texts of `size` letters ("<n>:" first) to Bob; their ids.
    QList<qint64> carolSends(int count, int size) { return peerSends(*m_server, "carol", "bob", count, size); }

    bool bobStarts()
    {
        return m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume", "--language", "ru"})
            && !m_bob.waitFor("contacts", {}, kLong).isEmpty();
    }

    // How often each server id is stored in Bob's chat (asked until his database is open).
    QMap<qint64, int> bobStores()
    {
        QJsonObject stored;
        TestNet::waitUntil([&] {
            m_bob.send("stored " + QByteArray::number(m_chat));
            stored = m_bob.waitFor("stored", {}, kLong);
            return stored.isEmpty() || stored["open"].toBool();
        }, kLong);
        QMap<qint64, int> times;
        for (const QJsonValue& row : stored["messages"].toArray())
            ++times[row["server_id"].toVariant().toLongLong()];
        return times;
    }

    bool bobStoresEachOnce(const QList<qint64>& ids)
    {
        return TestNet::waitUntil([&] {
            const QMap<qint64, int> times = bobStores();
            return std::all_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return times.value(id) == 1; });
        }, kLong);
    }

    int bobCount(const QString& event) const
    {
        return m_bob.count(event, [](const QJsonObject&) { return true; });
    }

    static QList<qint64> idsOf(const QJsonObject& record)
    {
        QList<qint64> ids;
        for (const QJsonValue& id : record["ids"].toArray())
            ids.append(id.toVariant().toLongLong());
        return ids;
    }

    // Bob is away while Carol sends three texts (each holds "xyzab"); his
    // catch-up is answered with an error, so they stay a gap; then her text
    // `after` reaches him live. The three ids.
    QList<qint64> bobMissesThree(qint64& after)
    {
        m_bob.stop();
        const QList<qint64> missed = carolSends(3, 40);
        if (!m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "error"},
                                {"type", "internal_error"}, {"chat_id", m_chat}}))
            return {};
        m_server->clearRecords();
        if (!bobStarts() || m_server->waitForRecord("reply", kLong, [](const QJsonObject& r) {
                return r["action"] == "get_history" && r["reply"].toObject()["event"] == "error";
            }).isEmpty())
            return {};
        const QList<qint64> live = carolSends(1, 10);
        if (live.size() != 1 || m_bob.waitFor("received", field("server_id", live.first()), kLong).isEmpty())
            return {};
        after = live.first();
        return missed;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--language", "ru"}));
        // The sign-up derives the keys with Argon2 (seconds).
        QVERIFY2(!m_bob.waitFor("ready", {}, 2 * kLong).isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "peer_user"}, {"login", "carol"}}));
        const qint64 carol = m_server->waitForRecord("peer_user")["user_id"].toVariant().toLongLong();
        m_bob.send("add " + QByteArray::number(carol));
        m_chat = m_bob.waitFor("chat", {}, kLong)["chat_id"].toVariant().toLongLong();
        QVERIFY(m_chat != 0);
        const QList<qint64> first = carolSends(1, 10);
        QVERIFY(first.size() == 1 && bobStoresEachOnce(first));
    }

    void cleanup()
    {
        if (m_server)
            m_server->command({{"cmd", "clear_faults"}});
    }

    // While Bob is away Carol sends twenty texts; his catch-up page is held
    // by the server, he asks for the whole history meanwhile, and his
    // connection ends. After the next sign-in the download is taken up again
    // and ends, with every text stored once.
    void aDownloadAskedWhileTheCatchUpWaitsEndsAfterTheConnectionEnds()
    {
        m_bob.stop();
        const QList<qint64> missed = carolSends(20, 100);
        QCOMPARE(missed.size(), 20);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"},
                                   {"chat_id", m_chat}}));
        m_server->clearRecords();
        QVERIFY(bobStarts());
        const QJsonObject held = m_server->waitForRecord("held", kLong, field("action", "get_history"));
        QVERIFY2(!held.isEmpty(), qPrintable(m_bob.errors()));
        const int failedBefore = bobCount("history_download_failed");
        m_bob.send("download_all");
        // Commands are taken in turn: once this one is answered, the download waits behind the catch-up.
        m_bob.send("count " + QByteArray::number(m_chat));
        QVERIFY(!m_bob.waitFor("count", {}, kLong).isEmpty());
        const int drops = m_bob.count("connection", field("up", false));
        QVERIFY(m_server->command({{"cmd", "drop"}, {"conn", held["conn"]}}));
        QVERIFY(!m_bob.waitFor("connection", field("up", false), kLong).isEmpty());
        QCOMPARE(m_bob.count("connection", field("up", false)), drops + 1);

        QVERIFY2(!m_bob.waitFor("history_downloaded", {}, kLong).isEmpty(),
                 qPrintable("the download did not end\n" + m_bob.errors()));
        QCOMPARE(bobCount("history_download_failed"), failedBefore);
        QVERIFY2(bobStoresEachOnce(missed), qPrintable(m_bob.errors()));
        m_bob.send("count " + QByteArray::number(m_chat));
        QCOMPARE(m_bob.waitFor("count", {}, kLong)["gaps"].toInt(), 0);
    }

    // A request whose page is answered with an error ends all the same: the
    // window gets what is stored, a search finds nothing, the download says
    // it failed (never that it finished); the range stays a gap, and the
    // same request asked again brings it.
    void aFailedRequestEndsAndKeepsItsGap_data()
    {
        QTest::addColumn<QString>("ask");
        QTest::addColumn<QString>("answer");
        QTest::newRow("older page") << "history {chat} 0" << "history";
        QTest::newRow("text search") << "find {chat} {after} xyzab" << "text_found";
        QTest::newRow("date search") << "find_date {chat} {today}" << "date_found";
        QTest::newRow("whole history") << "download_all" << "history_downloaded";
    }

    void aFailedRequestEndsAndKeepsItsGap()
    {
        QFETCH(QString, ask);
        QFETCH(QString, answer);
        qint64 after = 0;
        const QList<qint64> missed = bobMissesThree(after);
        QVERIFY2(missed.size() == 3, qPrintable(m_bob.errors()));
        const QByteArray line = QString(ask)
                                    .replace("{chat}", QString::number(m_chat))
                                    .replace("{after}", QString::number(after))
                                    .replace("{today}", QDate::currentDate().toString(Qt::ISODate))
                                    .toUtf8();
        const bool download = answer == QLatin1String("history_downloaded");
        const int finishedBefore = bobCount("history_downloaded");

        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "error"},
                                   {"type", "internal_error"}, {"chat_id", m_chat}}));
        const int failedBefore = bobCount("history_download_failed");
        m_bob.send(line);
        QJsonObject failed;
        if (download) {
            // Either end is taken, so that a failure reported as finished shows at once.
            TestNet::waitUntil([&] {
                return bobCount("history_download_failed") > failedBefore
                    || bobCount("history_downloaded") > finishedBefore;
            }, kLong);
            QVERIFY2(bobCount("history_downloaded") == finishedBefore, "a failed download reported finished");
            for (const QJsonObject& record : m_bob.records()) {
                if (record["event"] == "history_download_failed")
                    failed = record;
            }
        } else {
            failed = m_bob.waitFor(answer, {}, kLong);
        }
        QVERIFY2(!failed.isEmpty(), qPrintable("the failed request did not end\n" + m_bob.errors()));
        if (download) {
            QCOMPARE(failed["reason"].toString(),
                     QStringLiteral("история некоторых чатов пришла с сервера не полностью; синхронизируйте ещё "
                                    "раз, чтобы получить остальное"));
        } else {
            if (answer == QLatin1String("text_found"))
                QCOMPARE(failed["server_id"].toVariant().toLongLong(), qint64(0));
            for (qint64 id : missed)
                QVERIFY(!idsOf(failed).contains(id));
        }
        const QMap<qint64, int> kept = bobStores();
        for (qint64 id : missed)
            QCOMPARE(kept.value(id), 0);

        m_bob.send(line);
        const QJsonObject done = m_bob.waitFor(answer, {}, kLong);
        QVERIFY2(!done.isEmpty(), qPrintable(m_bob.errors()));
        if (answer == QLatin1String("text_found"))
            QVERIFY(missed.contains(done["server_id"].toVariant().toLongLong()));
        else if (!download)
            QVERIFY(idsOf(done).contains(missed.first()) && idsOf(done).contains(missed.last()));
        QVERIFY2(bobStoresEachOnce(missed), qPrintable(m_bob.errors()));
    }

    void cleanupTestCase()
    {
        m_bob.stop();
        if (m_server)
            m_server->stop();
    }
};

VARNO_REGISTER_TEST(TestHistoryFailures)
#include "tst_historyfailures.moc"
