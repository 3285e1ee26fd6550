#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include "tests/support/Waits.h"

// A helper server from tests/server run under Debian's /usr/bin/python3. It
// reports JSON records on stdout (one per line, the first being
// {"event": "listening", "port": N}) and takes JSON commands on stdin.
class ScriptProcess : public QObject
{
    Q_OBJECT
public:
    using Match = std::function<bool(const QJsonObject&)>;

    explicit ScriptProcess(QObject* parent = nullptr);
    ~ScriptProcess() override;

    // Starts tests/server/<script> and waits until it listens.
    bool start(const QString& script, const QStringList& arguments, int timeoutMs = TestWait::kEvent);
    void stop();   // asks politely, then kills
    void kill();   // abrupt end, like a crash
    bool isRunning() const;
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }

    // Every record so far, optionally only those of one event.
    QList<QJsonObject> records(const QString& event = QString()) const;
    int count(const QString& event) const { return records(event).size(); }
    // The first record of the event (matching `match`, when given), waiting
    // for it when none has arrived yet. Empty object on time-out.
    QJsonObject waitForRecord(const QString& event, int timeoutMs = TestWait::kEvent, const Match& match = {});
    // Waits until there are at least n records of the event.
    bool waitForCount(const QString& event, int n, int timeoutMs = TestWait::kEvent);
    void clearRecords() { m_records.clear(); }

    // Sends a command and waits until the script acknowledges it.
    bool command(QJsonObject command, int timeoutMs = TestWait::kEvent);
    // Waits until every record the loopback server (or a server built on it)
    // wrote before now has come. It records a request before it answers it,
    // but the record may reach the test after the client has the answer.
    bool catchUp(int timeoutMs = TestWait::kEvent);
    // What the script wrote on stderr (for failure messages).
    QString errorOutput() const { return QString::fromUtf8(m_stderr); }

signals:
    void recordReceived(const QJsonObject& record);

private:
    void readOutput();
    bool waitFor(const std::function<bool()>& condition, int timeoutMs);

    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_stderr;
    QList<QJsonObject> m_records;
    quint16 m_port = 0;
    int m_seq = 0;
};
