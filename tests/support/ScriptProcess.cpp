/*
 * Runs a Python helper and turns its output into a growing list of JSON records. readOutput()
 * appends each record and emits recordReceived, which wakes the waiting methods; these all go
 * through waitFor(), which runs a nested event loop. Other events of the test are therefore
 * handled during a wait.
 */
#include "tests/support/ScriptProcess.h"

#include "tests/support/TestNet.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include "tests/support/Waits.h"

ScriptProcess::ScriptProcess(QObject* parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ScriptProcess::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_stderr += m_process.readAllStandardError(); });
}

ScriptProcess::~ScriptProcess()
{
    stop();
}

bool ScriptProcess::start(const QString& script, const QStringList& arguments, int timeoutMs)
{
    // Leftovers of an earlier run would otherwise satisfy the wait for "listening" below and give
    // the old port. m_seq is not reset, so command numbers stay unique across restarts.
    m_records.clear();
    m_pending.clear();
    m_stderr.clear();
    m_port = 0;
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{TestNet::serverScriptDir() + QLatin1Char('/') + script} + arguments);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    const QJsonObject listening = waitForRecord(QStringLiteral("listening"), timeoutMs);
    // On a time-out the record is empty, the port reads as 0 and start() returns false. The
    // process may still be running then, until stop() or the destructor ends it.
    m_port = quint16(listening.value(QStringLiteral("port")).toInt());
    return m_port != 0;
}

void ScriptProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(TestWait::kEvent))
        kill();
}

void ScriptProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(TestWait::kEvent);
}

bool ScriptProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void ScriptProcess::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    int end;
    // Output comes in arbitrary pieces: after {"event":"a"}\n{"ev one record is taken and {"ev
    // stays in m_pending for the next read. Lines that are not a JSON object, or are an empty one,
    // are dropped.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.isEmpty())
            continue;
        // Append before emitting, since the conditions run by the signal search m_records.
        m_records.append(record);
        emit recordReceived(record);
    }
}

QList<QJsonObject> ScriptProcess::records(const QString& event) const
{
    if (event.isEmpty())
        return m_records;
    QList<QJsonObject> found;
    for (const QJsonObject& record : m_records)
        if (record.value(QStringLiteral("event")).toString() == event)
            found.append(record);
    return found;
}

bool ScriptProcess::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // The awaited record may have come already, and no further signal would announce it.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With the local loop as context object, the connection ends with it, so the lambda cannot run
    // after its captured references are gone.
    connect(this, &ScriptProcess::recordReceived, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // A script that exits ends the wait at once instead of using up the time-out.
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    // The loop also ends on time-out or exit, so the condition itself decides the result.
    return condition();
}

QJsonObject ScriptProcess::waitForRecord(const QString& event, int timeoutMs, const Match& match)
{
    QJsonObject found;
    // The search starts from the oldest record each time, so a record from before the call counts
    // too; clearRecords() beforehand limits it to new ones.
    waitFor([&] {
        for (const QJsonObject& record : records(event)) {
            if (!match || match(record)) {
                found = record;
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return found;
}

bool ScriptProcess::waitForCount(const QString& event, int n, int timeoutMs)
{
    return waitFor([&] { return count(event) >= n; }, timeoutMs);
}

bool ScriptProcess::catchUp(int timeoutMs)
{
    // The acknowledgement follows what the script wrote before it.
    return command({{QStringLiteral("cmd"), QStringLiteral("sync")}}, timeoutMs);
}

bool ScriptProcess::command(QJsonObject command, int timeoutMs)
{
    // The number ties the acknowledgement to this command; an "ack" left in the records by an
    // earlier command carries another seq and does not match.
    const int seq = ++m_seq;
    command.insert(QStringLiteral("seq"), seq);
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    return !waitForRecord(QStringLiteral("ack"), timeoutMs, [seq](const QJsonObject& r) {
                return r.value(QStringLiteral("seq")).toInt() == seq;
            }).isEmpty();
}
