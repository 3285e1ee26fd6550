#include "tests/support/TestRegistry.h"
#include "ui/chat/MessageLines.h"

#include <QtTest>

// The date and name lines above messages appended at the bottom of a page.
// Each message is written "<day><who>": day 1..3, who A or B (others), M (own)
// or S (a system message). The expected page writes "D" for a date line, "N"
// for a name line and "." for the message.
class TestMessageLines : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("page");
        QTest::newRow("dialogue: one date line a day") << false << "1A 1M 1A 2A 2M 3M" << "D. . . D. . D.";
        QTest::newRow("group: one name line per run") << true << "1A 1A 1B 1A" << "DN. . N. N.";
        QTest::newRow("group: a new day names again") << true << "1A 1A 2A" << "DN. . DN.";
        QTest::newRow("group: own messages unnamed, break the run") << true << "1A 1M 1A" << "DN. . N.";
        QTest::newRow("group: a system message breaks the run") << true << "1A 1S 1A" << "DN. . N.";
        QTest::newRow("group: system first, then someone") << true << "1S 1S 1B 1B" << "D. . N. .";
    }

    void sequences()
    {
        QFETCH(bool, group);
        QFETCH(QString, messages);
        QFETCH(QString, page);
        MessageLines lines;
        QStringList written;
        const QDate first(2026, 3, 1);
        for (const QString& m : messages.split(QLatin1Char(' '))) {
            const QDateTime date(first.addDays(m.at(0).digitValue() - 1), QTime(12, 0));
            const QChar who = m.at(1);
            const qint64 sender = who == QLatin1Char('M') ? 1 : who == QLatin1Char('S') ? 0 : who.unicode();
            const MessageLines::Before before =
                lines.next(date, sender, who == QLatin1Char('M'), who == QLatin1Char('S'), group);
            written << QString(before.dateLine ? QStringLiteral("D") : QString())
                           + (before.nameLine ? QStringLiteral("N") : QString()) + QLatin1Char('.');
        }
        QCOMPARE(written.join(QLatin1Char(' ')), page);
    }

    void resetStartsAfresh()
    {
        MessageLines lines;
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
        lines.next(now, 7, false, false, true);
        lines.reset();
        const MessageLines::Before before = lines.next(now, 7, false, false, true);
        QVERIFY(before.dateLine);
        QVERIFY(before.nameLine);
    }
};

VARNO_REGISTER_TEST(TestMessageLines)
#include "tst_messagelines.moc"
