#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QtTest>

#include <algorithm>
#include <memory>

// The open conversation window of a real client while more messages arrive
// than its page keeps: what the page shows is one run of the stored rows.
class TestOpenPage : public QObject
{
    Q_OBJECT

    static inline const int kLong = 300000 * TestWait::timeFactor();

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    QList<qint64> blocks() { return m_bob.pageBlocks(m_chat); }

    // The local ids of the chat's stored rows in the order of their server ids.
    QList<qint64> storedOrder()
    {
        m_bob.send("stored " + QByteArray::number(m_chat));
        QList<QPair<qint64, qint64>> rows;
        for (const QJsonValue& row : m_bob.waitFor("stored", field("chat_id", m_chat), kLong)["messages"].toArray())
            rows << qMakePair(row["server_id"].toVariant().toLongLong(), row["local_id"].toVariant().toLongLong());
        std::sort(rows.begin(), rows.end());
        QList<qint64> ids;
        for (const auto& row : qAsConst(rows))
            ids << row.second;
        return ids;
    }

    // The page's blocks are one run of the stored rows, each once.
    static bool isRunOf(const QList<qint64>& page, const QList<qint64>& stored)
    {
        const int first = page.isEmpty() ? -1 : stored.indexOf(page.first());
        return first >= 0 && stored.mid(first, page.size()) == page;
    }

    void carolSends(int count)
    {
        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "carol"}, {"to", "bob"}, {"count", count},
                                   {"size", 8}}));
        const int before = m_server->count("peer_texts");
        QVERIFY(m_server->waitForCount("peer_texts", before + 1, kLong));
        const QJsonArray ids = m_server->records("peer_texts").last()["ids"].toArray();
        QCOMPARE(ids.size(), count);
        QVERIFY2(!m_bob.waitFor("shown", field("server_id", ids.last()), kLong).isEmpty(), qPrintable(m_bob.errors()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}));
        m_server = std::make_unique<ScriptProcess>();
        QVERIFY2(m_server->start("varno_server.py", {"--cert", m_pki.certificatePath("server"), "--key",
                                                     m_pki.keyPath("server")}),
                 qPrintable(m_server->errorOutput()));
        QString error;
        m_chat = openChatWithScriptedPeer(m_bob, QStringLiteral("bob"), *m_server, m_pki.certificatePath("ca"),
                                          QStringLiteral("carol"), error);
        QVERIFY2(m_chat != 0, qPrintable(error));
    }

    // Bob's message is taken by the server at once, but its answer comes
    // only after Carol's 330 messages have passed his page's limit: the page
    // stays one run of the stored rows, after the answer and after Bob
    // scrolls to its top, his message in its place once or (cut off the top
    // with the messages around it) not at all.
    void aLateAnswerDuringAFloodKeepsThePageContiguous()
    {
        carolSends(1);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "send_message"}, {"kind", "hold"},
                                   {"processed", true}}));
        m_bob.send("send " + QByteArray::number(m_chat) + " mine");
        const qint64 mine = m_bob.waitFor("sent")["local_id"].toVariant().toLongLong();
        QVERIFY(mine != 0);
        QVERIFY(!m_server->waitForRecord("held").isEmpty());
        carolSends(330);
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "send_message"}}));
        QVERIFY2(!m_bob.waitFor("status", field("local_id", mine)).isEmpty(), qPrintable(m_bob.errors()));

        const QList<qint64> stored = storedOrder();
        QCOMPARE(stored.size(), 332);
        QCOMPARE(stored.count(mine), 1);
        QList<qint64> page = blocks();
        QVERIFY2(isRunOf(page, stored) && page.last() == stored.last(), qPrintable(QString::number(page.size())));
        QVERIFY(page.count(mine) <= 1);

        // Scrolled to the top, the page brings the older history back above its top.
        const qint64 topBefore = page.first();
        // A page that left before the flood cut the top is left out and asked
        // for again: the top moves with one of the next few pages. Every reply
        // the window handled counts, also one handled while the page is read.
        const auto placed = [this] { return m_bob.count("placed", field("chat_id", m_chat)); };
        int seen = placed();
        m_bob.send("scroll_top " + QByteArray::number(m_chat));
        bool moved = false;
        for (int pages = 0; pages < 5 && !moved; ++pages) {
            if (!TestNet::waitUntil([&] { return placed() > seen; })) {
                m_bob.send("pager " + QByteArray::number(m_chat));
                const QJsonObject pager = m_bob.waitFor("pager", field("chat_id", m_chat));
                QFAIL(qPrintable(QStringLiteral("no history page after scrolling to the top; paging: %1; %2")
                                     .arg(QString::fromUtf8(QJsonDocument(pager).toJson(QJsonDocument::Compact)),
                                          m_bob.errors())));
            }
            seen = placed();
            page = blocks();
            moved = page.first() != topBefore;
        }
        QVERIFY2(moved, "no older history came onto the page");
        QVERIFY2(isRunOf(page, stored), qPrintable(QString::number(page.size())));
        QCOMPARE(page.count(mine), 1);
    }

    void cleanupTestCase()
    {
        m_bob.stop();
        if (m_server)
            m_server->stop();
    }
};

VARNO_REGISTER_TEST(TestOpenPage)
#include "tst_openpage.moc"
