#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QtTest>

#include <memory>

// A group on real conversation windows: three clients, each with its windows
// on an offscreen display, against the test server.
class TestGroupWindows : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;

    qint64 start(PeerProcess& peer, const QString& login)
    {
        if (!peer.start(login, m_server->port(), m_pki.certificatePath("ca"), {QStringLiteral("--windows")}))
            return 0;
        const QJsonObject ready = peer.waitFor("ready", {}, 2 * TestWait::kEvent);
        if (ready.isEmpty())
            qWarning().noquote() << peer.errors();
        return ready["user_id"].toVariant().toLongLong();
    }

    // The text of a window's page once it holds `text`, else the last one read.
    static QString pageWith(PeerProcess& peer, qint64 chat, const QString& text)
    {
        QString page;
        const QDeadlineTimer deadline(TestWait::kEvent);
        while (!deadline.hasExpired()) {
            peer.send(QStringLiteral("page %1").arg(chat).toUtf8());
            page = peer.waitFor("page", field("chat_id", chat))["text"].toString();
            if (page.contains(text))
                break;
            QTest::qWait(200);
        }
        return page;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Alice removes Carol through the member menu of her group's window: her
    // next message reaches Bob, decrypted, on his page, and neither Carol's
    // database nor her page.
    void memberRemovedInTheWindowGetsNoMoreMessages()
    {
        PeerProcess alice, bob, carol;
        const qint64 aliceId = start(alice, QStringLiteral("alice"));
        const qint64 bobId = start(bob, QStringLiteral("bob"));
        const qint64 carolId = start(carol, QStringLiteral("carol"));
        QVERIFY(aliceId && bobId && carolId);
        alice.send(QStringLiteral("group Trio %1 %2").arg(bobId).arg(carolId).toUtf8());
        const qint64 group = alice.waitFor("chat", [](const QJsonObject& r) { return r["is_group"].toBool(); })["chat_id"]
                                 .toVariant()
                                 .toLongLong();
        QVERIFY2(group != 0, qPrintable(alice.errors()));
        for (PeerProcess* peer : {&alice, &bob, &carol}) {
            if (peer != &alice)
                QVERIFY(!peer->waitFor("chat", field("chat_id", group)).isEmpty());
            peer->send(QStringLiteral("window %1").arg(group).toUtf8());
            QVERIFY2(!peer->waitFor("window", field("chat_id", group)).isEmpty(), qPrintable(peer->errors()));
        }

        const auto received = [group](const QString& text) {
            return [group, text](const QJsonObject& r) {
                return r["chat_id"].toVariant().toLongLong() == group && r["text"].toString() == text;
            };
        };
        alice.send(QStringLiteral("send %1 before the removal").arg(group).toUtf8());
        for (PeerProcess* member : {&bob, &carol}) {
            QVERIFY2(!member->waitFor("received", received(QStringLiteral("before the removal"))).isEmpty(),
                     qPrintable(member->errors()));
            QVERIFY(pageWith(*member, group, QStringLiteral("before the removal")).contains(QLatin1String("before the removal")));
        }

        alice.send(QStringLiteral("window_remove %1 carol").arg(group).toUtf8());
        QVERIFY2(!alice.waitFor("member_removed", field("name", "carol")).isEmpty(), qPrintable(alice.errors()));
        const QJsonObject removal = m_server->waitForRecord("reply", TestWait::kEvent,
                                                            field("action", "remove_participants_from_group_chat"));
        QVERIFY(!removal.isEmpty());
        QCOMPARE(removal["reply"].toObject()["chat_participant_ids"].toArray(), (QJsonArray{carolId}));

        const int checked = m_server->count("message_checked");
        alice.send(QStringLiteral("send %1 after the removal").arg(group).toUtf8());
        QVERIFY(m_server->waitForCount("message_checked", checked + 1, TestWait::kEvent));
        const QJsonValue serverId = m_server->records("message_checked").at(checked)["id"];
        const QJsonObject atBob = bob.waitFor("received", received(QStringLiteral("after the removal")));
        QVERIFY2(!atBob.isEmpty(), qPrintable(bob.errors()));
        QCOMPARE(atBob["server_id"], serverId);
        QVERIFY(atBob["verified"].toBool());
        QVERIFY(pageWith(bob, group, QStringLiteral("after the removal")).contains(QLatin1String("after the removal")));

        // The server relays before it replies: whatever it pushed to Carol has
        // arrived when the answer to her next request has.
        const auto any = [](const QJsonObject&) { return true; };
        const int stats = carol.count("stats", any);
        carol.send("stats");
        QTRY_VERIFY(carol.count("stats", any) > stats);
        QCOMPARE(carol.count("received", received(QStringLiteral("after the removal"))), 0);
        carol.send(QStringLiteral("stored %1").arg(group).toUtf8());
        const QJsonObject stored = carol.waitFor("stored", field("chat_id", group));
        QVERIFY(!stored.isEmpty());
        bool hadBefore = false;
        for (const QJsonValue& row : stored["messages"].toArray()) {
            QVERIFY(row["server_id"] != serverId);
            QVERIFY(row["text"].toString() != QLatin1String("after the removal"));
            hadBefore = hadBefore || row["text"].toString() == QLatin1String("before the removal");
        }
        QVERIFY(hadBefore);
        const QString page = pageWith(carol, group, QStringLiteral("before the removal"));
        QVERIFY(page.contains(QLatin1String("before the removal")));
        QVERIFY2(!page.contains(QLatin1String("after the removal")), qPrintable(page));
    }
};

VARNO_REGISTER_TEST(TestGroupWindows)
#include "tst_groupwindows.moc"
