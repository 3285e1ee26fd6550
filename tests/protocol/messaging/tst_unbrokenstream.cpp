#include "protocol/messaging/PushBatch.h"
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// A stream of incoming messages that never pauses: the server pushes them one
// after the other as fast as the connection takes them, and the client, which
// decrypts each one's key, soon has hundreds waiting. They are stored and
// handed to their chat a bounded burst at a time while the rest still waits,
// not in one commit once the stream has passed, and the conversation window's
// page ends on what is stored.
class TestUnbrokenStream : public QObject
{
    Q_OBJECT
private:
    static inline const int kLong = 300000 * TestWait::timeFactor();
    // Enough for several full bursts and one more that is not.
    static constexpr int kCount = 3 * PushBatch::kMaxPushes + 50;

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    // The flood's number in a message's text ("<n>:abc..."), -1 for another text.
    static int floodNumber(const QString& text)
    {
        static const QRegularExpression flood(QStringLiteral("(\\d+):abcdefghij"));
        const QRegularExpressionMatch match = flood.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString failed = startPeerServer(m_pki, *m_server);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QString error;
        m_chat = openChatWithScriptedPeer(m_bob, QStringLiteral("bob"), *m_server, m_pki.certificatePath("ca"),
                                          QStringLiteral("carol"), error);
        QVERIFY2(m_chat != 0, qPrintable(error));
    }

    void aStreamIsStoredBurstByBurstWhileItRuns()
    {
        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "carol"}, {"to", "bob"}, {"count", kCount},
                                   {"size", 64}, {"hold", true}}));
        QVERIFY(!m_server->waitForRecord("peer_sealed", kLong).isEmpty());
        QVERIFY(TestNet::waitUntil([this] { return m_server->count("connected") > m_server->count("disconnected"); },
                                   kLong));
        const int mark = m_bob.records().size();
        QVERIFY(m_server->command({{"cmd", "peer_release"}}));
        const QJsonArray sent = m_server->waitForRecord("peer_texts", kLong)["ids"].toArray();
        QCOMPARE(sent.size(), kCount);
        const qint64 last = sent.last().toVariant().toLongLong();
        QVERIFY2(!m_bob.waitFor("shown", field("server_id", last), kLong).isEmpty(), qPrintable(m_bob.errors()));

        // Handed to the chat in arrival order, in bursts of at most the
        // bound: the first ones were stored while hundreds still waited.
        QList<qint64> received;
        QList<int> bursts{0};
        const QList<QJsonObject> records = m_bob.records().mid(mark);
        for (const QJsonObject& record : records) {
            if (record["event"] == QLatin1String("received") && floodNumber(record["text"].toString()) >= 0) {
                received << record["server_id"].toVariant().toLongLong();
                ++bursts.last();
            } else if (record["event"] == QLatin1String("committed") && bursts.last() > 0) {
                bursts << 0;
            }
        }
        QList<qint64> ids;
        for (const QJsonValue& id : sent)
            ids << id.toVariant().toLongLong();
        QCOMPARE(received, ids);
        if (bursts.last() == 0)
            bursts.removeLast();
        QVERIFY2(bursts.size() > kCount / PushBatch::kMaxPushes, qPrintable(QString::number(bursts.size())));
        for (int size : bursts)
            QVERIFY2(size <= PushBatch::kMaxPushes, qPrintable(QStringLiteral("a burst of %1").arg(size)));

        // Stored once each under the ids sent; the page shows the newest stored ones.
        m_bob.send("stored " + QByteArray::number(m_chat));
        QMap<qint64, int> rows;
        for (const QJsonValue& row : m_bob.waitFor("stored", {}, kLong)["messages"].toArray()) {
            if (floodNumber(row["text"].toString()) >= 0)
                rows.insert(row["server_id"].toVariant().toLongLong(), floodNumber(row["text"].toString()));
        }
        QCOMPARE(rows.keys(), ids);
        const QList<int> stored = rows.values();
        QList<int> numbers;
        for (int n = 0; n < kCount; ++n)
            numbers << n;
        QCOMPARE(stored, numbers);
        m_bob.send("page " + QByteArray::number(m_chat));
        const QString page = m_bob.waitFor("page", field("chat_id", m_chat))["text"].toString();
        QList<int> shown;
        static const QRegularExpression flood(QStringLiteral("(\\d+):abcdefghij"));
        for (QRegularExpressionMatchIterator it = flood.globalMatch(page); it.hasNext();)
            shown << it.next().captured(1).toInt();
        QVERIFY2(!shown.isEmpty(), qPrintable(page.left(2000)));
        // The page is the newest stored run: a history page asked for while
        // the stream ran never lands below it.
        QCOMPARE(shown, stored.mid(stored.size() - shown.size()));
    }

    void cleanupTestCase()
    {
        m_bob.stop();
        if (m_server)
            m_server->stop();
    }
};

VARNO_REGISTER_TEST(TestUnbrokenStream)
#include "tst_unbrokenstream.moc"
