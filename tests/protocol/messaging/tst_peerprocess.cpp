/*
 * Writes a small shell script that ends in a given way, runs it as a PeerProcess and compares the
 * peer's own report with the failures recorded in TestRegistry. That registry is shared by the
 * whole run, so the test empties it first, picks out its own entries afterwards and puts the
 * others back.
 */
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/support/Waits.h"

// A helper client that reports a fault when it ends fails the run, even when
// the test that used it passed: a stand-in for the client shows each kind.
class TestPeerProcess : public QObject
{
    Q_OBJECT

private slots:
    void endingsThatFailTheRun_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reported");   // empty: nothing
        QTest::newRow("leak report") << QByteArray("echo '==7==ERROR: LeakSanitizer: detected memory leaks' >&2\n"
                                                   "exit 23\n")
                                     << "ERROR: LeakSanitizer: detected memory leaks";
        // The exit code is 0 here, so only the text on the error output gives the fault away.
        QTest::newRow("undefined behaviour, exit 0")
            << QByteArray("echo 'a.cpp:3:5: runtime error: signed integer overflow' >&2\nexit 0\n")
            << "runtime error: signed integer overflow";
        QTest::newRow("address error") << QByteArray("echo '==7==ERROR: AddressSanitizer: heap-use-after-free' >&2\n"
                                                     "exit 1\n")
                                       << "ERROR: AddressSanitizer: heap-use-after-free";
        // The shell sends the signal to itself, so the process ends by a signal and has no
        // ordinary exit code.
        QTest::newRow("crash") << QByteArray("kill -SEGV $$\n") << "crashed";
        QTest::newRow("failing exit") << QByteArray("exit 3\n") << "exit code 3";
        QTest::newRow("clean exit") << QByteArray("echo 'ordinary output' >&2\nexit 0\n") << QString();
    }

    void endingsThatFailTheRun()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reported);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("peer.sh"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + script) > 0);
        // The file must be closed before it is run: the text has to be on disk, and Linux refuses
        // to execute a file that is still open for writing.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        const QStringList earlier = TestRegistry::takeHelperFailures();
        QString report;
        {
            // The inner block destroys the peer before the failures are collected, so whatever it
            // records up to its end is included.
            PeerProcess peer(program);
            QVERIFY(peer.start(QStringLiteral("nobody"), 1, QStringLiteral("none")));
            // The script must end by itself. Stopping it earlier would replace the ending under
            // test.
            QTRY_VERIFY_WITH_TIMEOUT(!peer.isRunning(), TestWait::kEvent);
            report = peer.report();
        }
        // What other tests of this run recorded still fails it.
        QStringList recorded;
        for (const QString& text : earlier + TestRegistry::takeHelperFailures()) {
            // The script's path in its temporary directory is unique, so it marks the entries of
            // this peer.
            if (text.startsWith(program))
                recorded << text;
            else
                TestRegistry::addHelperFailure(text);
        }
        if (reported.isEmpty()) {
            QVERIFY2(report.isEmpty(), qPrintable(report));
            QVERIFY(recorded.isEmpty());
        } else {
            QVERIFY2(report.contains(reported), qPrintable(report));
            // Exactly one entry, with the same text as the report: a fault must not be recorded
            // twice.
            QCOMPARE(recorded, QStringList{report});
        }
    }
};

VARNO_REGISTER_TEST(TestPeerProcess)
#include "tst_peerprocess.moc"
