#include "core/DebugOutput.h"
#include "core/GlobalSettings.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QStringList s_seen;

void recordingHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    s_seen << QStringLiteral("%1:%2").arg(int(type)).arg(text);
}

} // namespace

class TestDebugOutput : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DebugOutput::setEnabled(true); }

    // Off, no category builds or hands on a debug message, made before or after
    // the switch; the other levels stay. On again, the logging rules hold as
    // before (Qt's own categories keep their debug level off).
    void switchesTheDebugLevelOfEveryCategory()
    {
        QLoggingCategory before("varno.test.before");
        const QtMessageHandler previous = qInstallMessageHandler(recordingHandler);
        s_seen.clear();
        DebugOutput::setEnabled(false);
        QLoggingCategory after("varno.test.after");
        QVERIFY(!DebugOutput::enabled());
        for (const QLoggingCategory* c : {QLoggingCategory::defaultCategory(), &before, &after}) {
            QVERIFY2(!c->isDebugEnabled(), c->categoryName());
            QVERIFY2(c->isInfoEnabled() && c->isWarningEnabled() && c->isCriticalEnabled(), c->categoryName());
        }
        qDebug("dropped");
        qCDebug(after, "dropped too");
        qInfo("kept");
        QCOMPARE(s_seen, QStringList{QStringLiteral("%1:kept").arg(int(QtInfoMsg))});

        DebugOutput::setEnabled(true);
        QLoggingCategory qtOwn("qt.varno.test");
        for (const QLoggingCategory* c : {QLoggingCategory::defaultCategory(), &before, &after})
            QVERIFY2(c->isDebugEnabled(), c->categoryName());
        QVERIFY(!qtOwn.isDebugEnabled());
        qDebug("shown");
        qInstallMessageHandler(previous);
        QCOMPARE(s_seen.last(), QStringLiteral("%1:shown").arg(int(QtDebugMsg)));
    }

    // The settings say when the debug log is switched, and only then.
    void settingsReportTheSwitch()
    {
        TempAppDir dir;
        GlobalSettings s;
        QSignalSpy switched(&s, &GlobalSettings::debugLogsSwitched);
        s.setWriteDebugLogs(false);
        s.setWriteDebugLogs(true);
        s.setWriteDebugLogs(true);
        s.setWriteDebugLogs(false);
        QCOMPARE(switched.count(), 2);
        QCOMPARE(switched.at(0).at(0).toBool(), true);
        QCOMPARE(switched.at(1).at(0).toBool(), false);
    }
};

VARNO_REGISTER_TEST(TestDebugOutput)
#include "tst_debugoutput.moc"
