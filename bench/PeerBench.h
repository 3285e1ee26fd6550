#pragma once

// What the benches that run the program's clients against the loopback test
// server share: a child process reporting JSON records, the server with
// certificates made for it, and one client with a program folder of its own.

#include "bench/ResidentMemory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace PeerBench {

// A process that reports JSON records on stdout, one per line.
class Reporter
{
public:
    std::function<void(const QJsonObject&)> onRecord;
    QProcess process;
    QByteArray pending;

    Reporter()
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            pending += process.readAllStandardOutput();
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QJsonObject r = QJsonDocument::fromJson(pending.left(end)).object();
                pending.remove(0, end + 1);
                if (!r.isEmpty() && onRecord)
                    onRecord(r);
            }
        });
    }
    ~Reporter()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

// What a process has used so far: CPU time (user and system, in seconds) and
// page faults (minor and major), the counters getrusage gives, read from /proc
// for a process that still runs; zeros when they cannot be read. On a shared
// machine the CPU time of a piece of work varies far less than its wall time.
struct ProcessUse
{
    double cpu = 0;
    qint64 faults = 0;
};

inline ProcessUse processUse(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces: state is the
    // first, minflt the 8th, majflt the 10th, utime the 12th, stime the 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return {};
    return {double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK)),
            fields[7].toLongLong() + fields[9].toLongLong()};
}

inline double cpuSeconds(qint64 pid) { return processUse(pid).cpu; }

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // processEvents with a time limit never sleeps; a wait without one does,
    // until an event comes: the tick makes one at least every 50 ms.
    QTimer tick;
    tick.start(50);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Waits until the process has used no CPU time for a second (one that ended
// uses none); returns the time of the last work seen, in seconds on `clock`.
inline double waitIdle(qint64 pid, const QElapsedTimer& clock)
{
    double cpu = cpuSeconds(pid);
    double lastWork = double(clock.nsecsElapsed()) / 1e9;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1000) {
        waitUntil([] { return false; }, 50);
        const double now = cpuSeconds(pid);
        if (now > cpu) {
            cpu = now;
            lastWork = double(clock.nsecsElapsed()) / 1e9;
            quiet.restart();
        }
    }
    return lastWork;
}

// The loopback test server with certificates made for it in `dir`.
class BenchServer
{
public:
    Reporter r;
    quint16 port = 0;
    int checked = 0;
    std::function<void(const QJsonObject&)> onOther;

    bool start(const QString& serverDir, const QTemporaryDir& dir, const QStringList& extra = {})
    {
        auto python = [&](const QStringList& args) { return QProcess::execute("/usr/bin/python3", args) == 0; };
        if (!python({serverDir + "/make_cert.py", "ca", "--out", dir.path(), "--name", "ca"})
            || !python({serverDir + "/make_cert.py", "server", "--out", dir.path(), "--name", "server", "--ca", "ca",
                        "--hosts", "127.0.0.1"})) {
            std::printf("could not make the test certificates\n");
            return false;
        }
        r.onRecord = [this](const QJsonObject& record) {
            if (record["event"] == "listening")
                port = quint16(record["port"].toInt());
            checked += record["event"] == "message_checked" ? 1 : 0;
            if (onOther)
                onOther(record);
        };
        r.process.start("/usr/bin/python3", QStringList{serverDir + "/varno_server.py", "--cert",
                                                         dir.filePath("server.crt"), "--key", dir.filePath("server.key")}
                                                 + extra);
        if (!waitUntil([&] { return port != 0; }, 15000)) {
            std::printf("server did not start: %s\n", r.process.readAllStandardError().constData());
            return false;
        }
        return true;
    }
    void command(const QJsonObject& c) { r.process.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + "\n"); }

    // Sends a command and waits for its record; empty, with a line said, on time-out or error.
    QJsonObject ask(const QJsonObject& c, const char* event, int timeoutMs)
    {
        QJsonObject answer;
        bool failed = false;
        onOther = [&](const QJsonObject& record) {
            if (record["event"] == event)
                answer = record;
            failed = failed || record["event"] == "error";
        };
        command(c);
        waitUntil([&] { return !answer.isEmpty() || failed; }, timeoutMs);
        onOther = nullptr;
        if (answer.isEmpty())
            std::printf("the server did not do %s\n", qPrintable(c["cmd"].toString()));
        return answer;
    }
};

// Adds to `delivered` the ids a client reports delivered in a frame the
// server recorded (`record`, any record of the server).
inline void noteDelivered(const QJsonObject& record, QSet<qint64>& delivered)
{
    if (record["event"] != "frame")
        return;
    const QJsonObject frame = QJsonDocument::fromJson(record["data"].toString().toUtf8()).object();
    if (frame["action"] == "set_messages_delivered") {
        for (const QJsonValue& id : frame["ids"].toArray())
            delivered.insert(id.toVariant().toLongLong());
    }
}

// What a client holds once its work is done: its resident memory when it is
// idle (no CPU time used for a second) and `laterS` seconds after, its peak,
// and what it has used by then.
struct Settled
{
    double idleS = 0;   // the last work seen, in seconds on the clock given
    double idleMb = 0;
    double laterMb = 0;
    double peakMb = 0;
    ProcessUse use;
};

inline Settled settle(qint64 pid, const QElapsedTimer& clock, int laterS)
{
    Settled s;
    const QString id = QString::number(pid);
    s.idleS = waitIdle(pid, clock);
    s.idleMb = residentMb(id);
    waitUntil([] { return false; }, laterS * 1000);
    s.laterMb = residentMb(id);
    s.peakMb = peakResidentMb(id);
    s.use = processUse(pid);
    return s;
}

// The options naming the client program and the test server's folder.
inline QList<QCommandLineOption> peerOptions()
{
    return {{"peer", "messaging_peer binary", "file"}, {"server-dir", "tests/server folder", "dir"}};
}

// The client program given by peerOptions, as an absolute path, when it can
// run and the server's folder holds `script`; otherwise an empty one, and
// `bench` says on stderr what it needs.
inline QString peerProgram(const QCommandLineParser& parser, const char* script, const char* bench)
{
    const QFileInfo peer(parser.value("peer"));
    if (peer.isFile() && peer.isExecutable()
        && QFileInfo(QDir(parser.value("server-dir")).filePath(QString::fromLatin1(script))).isFile())
        return peer.absoluteFilePath();
    std::fprintf(stderr, "%s: needs --peer <messaging_peer> and --server-dir <tests/server>\n", bench);
    return QString();
}

// The program a client runs: the program's messaging_peer, or the
// protocol-only peer under Debian's python3.
struct PeerCommand
{
    QString program;
    QStringList leading;   // arguments before the common ones
    const char* pair;      // what two of them are called in the figures

    // Without debug output, as the program runs while its debug log is off.
    static PeerCommand client(const QString& binary) { return {binary, {"--quiet"}, "client to client"}; }
    static PeerCommand protocolOnly(const QString& script)
    {
        return {"/usr/bin/python3", {script}, "between two protocol-only peers"};
    }
};

// One client with its program folder under `base`.
struct BenchClient
{
    explicit BenchClient(const QString& base) : folder(base + "/bench-client-XXXXXX") {}
    Reporter r;
    QTemporaryDir folder;
    qint64 userId = 0;
    qint64 chat = 0;
    bool active = false;   // the chat is a contact's, no request (a client without statuses reports none)
    int received = 0;
    int shown = 0;      // peers' messages on the page of an open window (--windows)
    int windows = 0;
    int sent = 0;
    int delivered = 0;
    bool contacts = false;

    // False, with the reason printed, when the peer program did not start.
    bool start(const PeerCommand& peer, quint16 port, const QString& ca, const QString& login,
               const QStringList& extra = {})
    {
        r.onRecord = [this](const QJsonObject& record) {
            const QString e = record["event"].toString();
            if (e == "ready")
                userId = record["user_id"].toVariant().toLongLong();
            else if (e == "chat") {
                chat = record["chat_id"].toVariant().toLongLong();
                active = !record.contains("status") || record["status"].toInt() == 3;
            }
            else if (e == "contacts")
                contacts = true;
            else if (e == "received")
                ++received;
            else if (e == "shown")
                ++shown;
            else if (e == "window")
                ++windows;
            else if (e == "status" && record["status"] == "sent")
                ++sent;
            else if (e == "status" && record["status"] == "delivered")
                ++delivered;
        };
        r.process.start(peer.program, peer.leading
                                          + QStringList{"--appdir", folder.path(), "--port", QString::number(port),
                                                        "--ca", ca, "--login", login, "--password", login + "-pw"}
                                          + extra);
        if (!r.process.waitForStarted(30000)) {
            std::printf("the peer program %s did not start: %s\n", qPrintable(peer.program),
                        qPrintable(r.process.errorString()));
            return false;
        }
        return true;
    }
    bool running() const { return r.process.state() != QProcess::NotRunning; }
    void stop()
    {
        r.process.write("quit\n");
        r.process.waitForFinished(30000);
    }
};

// Signs `client` up as `login` through `port` and has it add a contact played
// by `server` (login "<login>-peer"), whose chat it then holds; false, with
// the reason printed, when either fails.
inline bool signUpWithContact(BenchServer& server, BenchClient& client, const PeerCommand& program, quint16 port,
                              const QString& ca, const QString& login)
{
    if (!client.start(program, port, ca, login))
        return false;
    if (!waitUntil([&] { return client.userId != 0 || !client.running(); }, 180000) || !client.userId) {
        std::printf("the sign-up of %s failed\n", qPrintable(login));
        return false;
    }
    const QJsonObject user = server.ask({{"cmd", "peer_user"}, {"login", login + "-peer"}}, "peer_user", 30000);
    if (user.isEmpty())
        return false;
    client.r.process.write("add " + QByteArray::number(user["user_id"].toVariant().toLongLong()) + "\n");
    if (!waitUntil([&] { return client.chat != 0 || !client.running(); }, 60000) || !client.chat) {
        std::printf("%s made no chat with its contact\n", qPrintable(login));
        return false;
    }
    return true;
}

// Counts in `drops` the connections `client` reports lost from now on.
inline void countDrops(BenchClient& client, int& drops)
{
    const auto recorded = client.r.onRecord;
    client.r.onRecord = [recorded, &drops](const QJsonObject& r) {
        drops += r["event"] == "connection" && !r["up"].toBool() ? 1 : 0;
        if (recorded)
            recorded(r);
    };
}

// A bench of the program's clients, each with a folder under `base`, against
// one test server started with certificates in a folder of its own.
class ServerBench
{
public:
    ServerBench(const QString& peer, const QString& serverDir, const QString& base)
        : m_peer(PeerCommand::client(peer)), m_serverDir(serverDir), m_base(base)
    {
    }

    bool start(const QStringList& extra = {}) { return m_server.start(m_serverDir, m_dir, extra); }

protected:
    QString ca() const { return m_dir.filePath("ca.crt"); }

    PeerCommand m_peer;
    QString m_serverDir;
    QString m_base;
    QTemporaryDir m_dir;
    BenchServer m_server;
};

} // namespace PeerBench
