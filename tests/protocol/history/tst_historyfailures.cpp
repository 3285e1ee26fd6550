#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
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

    static bool any(const QJsonObject&) { return true; }

    int bobCount(const QString& event) const { return m_bob.count(event, any); }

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

    // "Sync chat history" as the progress window runs it: the counts, then the
    // download; the record it ended with ("history_downloaded",
    // "history_download_failed" or "stats_failed"), empty when it did not end.
    QJsonObject bobSyncs()
    {
        const int before = m_bob.records().size();
        m_bob.send("sync");
        QJsonObject end;
        TestNet::waitUntil([&] {
            const QList<QJsonObject> records = m_bob.records();
            for (int i = before; i < records.size() && end.isEmpty(); ++i) {
                const QString event = records.at(i)["event"].toString();
                if (event == "history_downloaded" || event == "history_download_failed" || event == "stats_failed")
                    end = records.at(i);
            }
            return !end.isEmpty();
        }, 2 * kLong);
        return end;
    }

    // The ranges of the statistics requests that reached the server since its
    // records were cleared overlap within one chat.
    bool statsRangesOverlap() const
    {
        for (const QJsonObject& frame : m_server->records("frame")) {
            const QJsonObject request = QJsonDocument::fromJson(frame["data"].toString().toUtf8()).object();
            const QJsonObject chats = request["message_ranges"].toObject();
            for (const QJsonValue& ranges : chats) {
                QList<QPair<qint64, qint64>> seen;
                for (const QJsonValue& range : ranges.toArray()) {
                    const qint64 start = range["start_id"].toVariant().toLongLong();
                    const qint64 end = range["end_id"].toVariant().toLongLong();
                    for (const auto& other : seen) {
                        if (start <= other.second && end >= other.first)
                            return true;
                    }
                    seen.append({start, end});
                }
            }
        }
        return false;
    }

    // Bob stops and starts again, honestly answered, and syncs: the sync ends finished.
    void bobStartsAgainAndSyncs()
    {
        m_bob.stop();
        QVERIFY(m_server->command({{"cmd", "clear_faults"}}));
        QVERIFY(bobStarts());
        const QJsonObject end = bobSyncs();
        QVERIFY2(end["event"] == "history_downloaded",
                 qPrintable(QJsonDocument(end).toJson(QJsonDocument::Compact) + "\n" + m_bob.errors()));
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

    // Every connection while the catch-up fails records the same missing
    // range: it is stored once, the statistics name it once, and the sync
    // ends finished with the texts stored.
    void aRangeMissedOnEveryConnectionIsSyncedOnce()
    {
        m_bob.stop();
        const QList<qint64> missed = carolSends(3, 40);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "error"},
                                   {"type", "internal_error"}, {"chat_id", m_chat}, {"count", 100000}}));
        m_server->clearRecords();
        QVERIFY(bobStarts());
        const auto failedCatchUp = [](const QJsonObject& r) {
            return r["action"] == "get_history" && r["reply"].toObject()["event"] == "error";
        };
        const QJsonObject first = m_server->waitForRecord("reply", kLong, failedCatchUp);
        QVERIFY2(!first.isEmpty(), qPrintable(m_bob.errors()));
        // The connection ends once; the next one's catch-up fails too.
        QVERIFY(m_server->command({{"cmd", "drop"}, {"conn", first["conn"]}}));
        QVERIFY2(!m_server->waitForRecord("reply", kLong, [&](const QJsonObject& r) {
                     return failedCatchUp(r) && r["conn"] != first["conn"];
                 }).isEmpty(),
                 qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "clear_faults"}}));

        m_server->clearRecords();
        const QJsonObject end = bobSyncs();
        QVERIFY2(end["event"] == "history_downloaded",
                 qPrintable(QJsonDocument(end).toJson(QJsonDocument::Compact) + "\n" + m_bob.errors()));
        QVERIFY2(!statsRangesOverlap(), "the statistics named a missing range more than once");
        QVERIFY2(bobStoresEachOnce(missed), qPrintable(m_bob.errors()));
    }

    // A message dropped for a value that is no id leaves its chat behind:
    // after a live text, an honest start and a sync, the message is stored.
    void aMessageDroppedForABadValueIsFetchedLater_data()
    {
        QTest::addColumn<QString>("road");      // push, record or page
        QTest::addColumn<QJsonObject>("members");
        const qint64 past = qint64(1) << 53;
        QTest::newRow("a pushed id of -1") << "push" << QJsonObject{{"id", -1}};
        QTest::newRow("a pushed id of 2^53") << "push" << QJsonObject{{"id", past}};
        QTest::newRow("a pushed id left out") << "push" << QJsonObject{{"id", QJsonValue::Null}};
        QTest::newRow("a pushed chat id of a word") << "push" << QJsonObject{{"chat_id", "abc"}};
        QTest::newRow("a record's newest id of -1") << "record" << QJsonObject{{"last_message_id", -1}};
        QTest::newRow("a record's newest id of a word") << "record" << QJsonObject{{"last_message_id", "x"}};
        QTest::newRow("a record's newest id of 0") << "record" << QJsonObject{{"last_message_id", 0}};
        QTest::newRow("a record without its newest id") << "record" << QJsonObject{{"last_message_id", QJsonValue::Null}};
        QTest::newRow("a catch-up page's first id of -1") << "page" << QJsonObject{{"id", -1}};
        QTest::newRow("a catch-up page's first id of 2^53-1") << "page" << QJsonObject{{"id", past - 1}};
    }

    void aMessageDroppedForABadValueIsFetchedLater()
    {
        QFETCH(QString, road);
        QFETCH(QJsonObject, members);
        QList<qint64> missed;
        if (road == "push") {
            if (!m_bob.isRunning())
                QVERIFY(bobStarts());
            QVERIFY(m_server->command({{"cmd", "push_members"}, {"event", "message_sent"}, {"members", members}}));
            missed = carolSends(1, 30);
        } else {
            m_bob.stop();
            missed = carolSends(3, 30);
            QVERIFY(m_server->command(
                road == "record"
                    ? QJsonObject{{"cmd", "fault"}, {"action", "get_contacts"}, {"kind", "override"}, {"records", members}}
                    : QJsonObject{{"cmd", "fault"}, {"action", "get_history"}, {"kind", "override"},
                                  {"chat_id", m_chat}, {"first", QJsonObject{{"messages", members}}}}));
            m_server->clearRecords();
            QVERIFY(bobStarts());
            if (road == "page")
                QVERIFY2(bobStoresEachOnce(missed.mid(0, 2)), qPrintable(m_bob.errors()));
        }
        QVERIFY(!missed.isEmpty());
        const QList<qint64> live = carolSends(1, 10);
        QVERIFY(live.size() == 1);
        QVERIFY2(!m_bob.waitFor("received", field("server_id", live.first()), kLong).isEmpty(),
                 qPrintable(m_bob.errors()));
        QVERIFY2(!bobStores().contains(missed.last()), "the message dropped was stored");

        bobStartsAgainAndSyncs();
        QVERIFY2(bobStoresEachOnce(missed), qPrintable(m_bob.errors()));
    }

    // The other side deletes two messages while the sync downloads: the sync
    // counts again before it tells of a lack, and ends finished.
    void aSyncWhileTheOtherSideDeletesEndsFinished()
    {
        m_bob.stop();
        const QList<qint64> missed = carolSends(4, 30);
        QCOMPARE(missed.size(), 4);
        // The catch-up fails: the four stay a gap for the sync.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "error"},
                                   {"type", "internal_error"}, {"chat_id", m_chat}}));
        m_server->clearRecords();
        QVERIFY(bobStarts());
        QVERIFY(!m_server->waitForRecord("reply", kLong, [](const QJsonObject& r) {
                    return r["action"] == "get_history" && r["reply"].toObject()["event"] == "error";
                }).isEmpty());
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"},
                                   {"chat_id", m_chat}}));
        m_server->clearRecords();
        m_bob.send("sync");
        QVERIFY2(!m_server->waitForRecord("held", kLong, field("action", "get_history")).isEmpty(),
                 qPrintable(m_bob.errors()));
        QJsonArray deletions;
        for (qint64 id : missed.mid(0, 2))
            deletions.append(QJsonObject{{"from", "carol"}, {"to", "bob"}, {"kind", "delete"}, {"id", id}});
        QVERIFY(m_server->command({{"cmd", "peer_events"}, {"steps", deletions}}));
        QVERIFY(!m_server->waitForRecord("peer_events", kLong).isEmpty());
        const int failedBefore = bobCount("history_download_failed");
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        QVERIFY2(!m_bob.waitFor("history_downloaded", {}, kLong).isEmpty(),
                 qPrintable(m_bob.find("history_download_failed", any)["reason"].toString() + "\n" + m_bob.errors()));
        QCOMPARE(bobCount("history_download_failed"), failedBefore);
        QVERIFY2(bobStoresEachOnce(missed.mid(2)), qPrintable(m_bob.errors()));
    }

    // A device added to the account cannot read the history kept from
    // before it (no key was made for it): its sync ends finished and says
    // how many messages it could not read. Last: the account keeps the device.
    void aNewDeviceThatCannotReadTheHistoryEndsItsSyncFinished()
    {
        m_bob.stop();
        PeerProcess added;
        QVERIFY(added.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--sign-in", "--language", "ru"}));
        QVERIFY2(!added.waitFor("contacts", {}, 2 * kLong).isEmpty(), qPrintable(added.errors()));
        for (int round = 0; round < 2; ++round) {
            added.send("sync");
            const QJsonObject stats = added.waitFor("stats", {}, kLong);
            QVERIFY2(!stats.isEmpty(), qPrintable(added.errors()));
            const QJsonObject end = added.waitFor("history_downloaded", {}, kLong);
            QVERIFY2(!end.isEmpty(), qPrintable(added.find("history_download_failed", any)["reason"].toString() + "\n"
                                                + added.errors()));
            // None of the account's messages was sent since the device came.
            QCOMPARE(end["unreadable"].toInt(), stats["server"].toInt());
            QVERIFY(end["unreadable"].toInt() > 0);
        }
        added.stop();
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
