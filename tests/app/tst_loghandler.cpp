#include "app/LogHandler.h"

#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <atomic>
#include "tests/support/Waits.h"

namespace {

std::atomic<bool> s_debugLogs{false};
bool debugLogsOn() { return s_debugLogs.load(); }

} // namespace

// Stands in for the storage service: the slot that receives the lines.
class LogSink : public QObject
{
    Q_OBJECT
public:
    QList<QByteArray> lines() const { QMutexLocker lock(&m_mutex); return m_lines; }
    QThread* receivedIn = nullptr;

public slots:
    void writeDebugLog(QByteArray line)
    {
        QMutexLocker lock(&m_mutex);
        receivedIn = QThread::currentThread();
        m_lines << line;
    }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_lines;
};

class TestLogHandler : public QObject
{
    Q_OBJECT
private:
    QtMessageHandler m_previous = nullptr;
    LogSink* m_sink = nullptr;

private slots:
    void format_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("debug") << int(QtDebugMsg) << "09:05:07.042" << "hello" << QByteArray("[09:05:07.042] - hello");
        QTest::newRow("info") << int(QtInfoMsg) << "00:00:00.000" << "i" << QByteArray("[00:00:00.000] - Info: i");
        QTest::newRow("warning") << int(QtWarningMsg) << "23:59:59.999" << "x" << QByteArray("[23:59:59.999] - Warning: x");
        QTest::newRow("critical") << int(QtCriticalMsg) << "12:00:00.001" << "c" << QByteArray("[12:00:00.001] - Critical: c");
        QTest::newRow("fatal") << int(QtFatalMsg) << "12:00:00.001" << "f" << QByteArray("[12:00:00.001] - Fatal: f");
        QTest::newRow("placeholders stay") << int(QtDebugMsg) << "01:02:03.004" << "50%1 of %0 %2"
                                           << QByteArray("[01:02:03.004] - 50%1 of %0 %2");
        QTest::newRow("UTF-8") << int(QtDebugMsg) << "01:02:03.004" << QString::fromUtf8("привет")
                               << QByteArray("[01:02:03.004] - ") + QString::fromUtf8("привет").toUtf8();
    }
    void format()
    {
        QFETCH(int, type);
        QFETCH(QString, time);
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);
        QCOMPARE(formatDebugLogLine(QtMsgType(type), time, message), expected);
    }

    void timeText()
    {
        const QTime before = QTime::currentTime();
        const QString text = currentTimeString();
        const QTime after = QTime::currentTime();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")).match(text).hasMatch(),
                 qPrintable(text));
        const QTime parsed = QTime::fromString(text, QStringLiteral("hh:mm:ss.zzz"));
        QVERIFY(parsed.isValid());
        if (before <= after) // not across midnight
            QVERIFY(before <= parsed && parsed <= after);
    }

    void init()
    {
        m_sink = new LogSink;
        s_debugLogs = true;
        setDebugLogEnabledSource(debugLogsOn);
        setDebugLogTarget(m_sink);
        m_previous = qInstallMessageHandler(messageHandler);
    }
    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        setDebugLogTarget(nullptr);
        setDebugLogEnabledSource(nullptr);
        delete m_sink;
        m_sink = nullptr;
    }

    void linesReachTheSlotInOrder()
    {
        qDebug() << "hello";
        qInfo("i %s", "x");
        qWarning("%s", "x %1");
        qCritical("c");
        QTRY_COMPARE(m_sink->lines().size(), 4);
        const QRegularExpression line(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] - (.*)$"));
        QStringList bodies;
        for (const QByteArray& l : m_sink->lines()) {
            const auto m = line.match(QString::fromUtf8(l));
            QVERIFY2(m.hasMatch(), l.constData());
            bodies << m.captured(1);
        }
        QCOMPARE(bodies, QStringList({"hello", "Info: i x", "Warning: x %1", "Critical: c"}));
    }

    void droppedWhileOff()
    {
        s_debugLogs = false;
        qDebug("dropped debug");
        qWarning("dropped warning");
        qCritical("dropped critical");
        s_debugLogs = true;
        qDebug("kept");
        // Queued calls keep their order: once "kept" is there, nothing before it was queued.
        QTRY_COMPARE(m_sink->lines().size(), 1);
        QVERIFY(m_sink->lines().first().endsWith(" - kept"));
    }

    void droppedWithoutSourceOrTarget()
    {
        setDebugLogEnabledSource(nullptr);
        qDebug("no source");
        setDebugLogEnabledSource(debugLogsOn);
        setDebugLogTarget(nullptr);
        qDebug("no target");
        setDebugLogTarget(m_sink);
        qDebug("kept");
        QTRY_COMPARE(m_sink->lines().size(), 1);
        QVERIFY(m_sink->lines().first().endsWith(" - kept"));
    }

    void targetWithoutSlotDoesNotLoop()
    {
        // The failed hand-over makes Qt warn, which comes back into the handler.
        QObject wrong;
        setDebugLogTarget(&wrong);
        qDebug("lost");
        setDebugLogTarget(m_sink);
        qDebug("kept");
        QTRY_COMPARE(m_sink->lines().size(), 1);
    }

    void storageThreadReceivesLinesOfEveryThread()
    {
        ScopedThread storage;
        m_sink->moveToThread(&storage);
        storage.start();
        QThread* writer = QThread::create([] {
            for (int i = 0; i < 50; ++i)
                qDebug() << "worker" << i;
        });
        writer->start();
        QVERIFY(writer->wait(TestWait::kEvent));
        delete writer;
        QTRY_COMPARE(m_sink->lines().size(), 50);
        QCOMPARE(m_sink->receivedIn, &storage);
        const QList<QByteArray> lines = m_sink->lines();
        for (int i = 0; i < 50; ++i)
            QVERIFY2(lines.at(i).endsWith(" - worker " + QByteArray::number(i)), lines.at(i).constData());
        storage.quit();
        QVERIFY(storage.wait(TestWait::kEvent));
    }
};

VARNO_REGISTER_TEST(TestLogHandler)
#include "tst_loghandler.moc"
