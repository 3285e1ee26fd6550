// Messaging figures, measured in one run:
//  1. wrapping a new chat key for 50 recipient devices (RSA-4096, PKCS#1
//     v1.5) on the thread pool versus on one thread;
//  2. with --peer and --server-dir: 1,000 text messages from one client to
//     the other through the loopback test server over TLS (messages per
//     second, from the first send to the last message decrypted by the
//     receiver).
//     The exchange runs first between two clients that speak only the
//     protocol (protocol_peer.py beside this file: no database, no model),
//     the anchor, then twice between two of the program's clients, their
//     folders on disk (--disk-dir, the home folder by default) and on tmpfs
//     (--tmpfs-dir, /dev/shm by default), each printed as a ratio to the anchor;
//  3. then a client receiving alone (--alone N, 3,000 by default), folder on
//     disk: the messages wait in the server's offline queue and arrive as one
//     burst when it signs in again;
//  4. with --crash N (4,000 by default, 0 for none), first of all: the time from
//     a client's start to its contact list after a kill -9 in the middle of a
//     burst of N incoming messages, against the same after a clean quit.
// Usage: bench_messaging [--peer <messaging_peer binary> --server-dir <tests/server>] [--messages N]
//                        [--alone N] [--crash N] [--disk-dir D] [--tmpfs-dir T]

#include "core/Crypto.h"
#include "core/ThreadPool.h"
#include "protocol/MessageCipher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

double medianMs(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void wrapBenchmark()
{
    constexpr int kDevices = 50;
    constexpr int kDistinctKeys = 5;   // key generation is slow; the wrapping cost does not depend on it
    std::printf("Generating %d RSA-%d keys...\n", kDistinctKeys, kRsaKeyBits);
    std::fflush(stdout);
    std::vector<QString> pems;
    for (int i = 0; i < kDistinctKeys; ++i)
        pems.push_back(QString::fromLatin1(rsaPublicKeyPem(createRsaKeyPair().get())));
    QMap<quint32, QString> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.insert(quint32(100 + i), pems[std::size_t(i % kDistinctKeys)]);
    const SecureBuffer key = MessageCipher::newChatKey();
    const std::size_t poolSize = threadPoolSize();
    std::vector<double> pool, single;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t threads : {poolSize, std::size_t(1)}) {
            QElapsedTimer t;
            t.start();
            const auto wrapped = MessageCipher::wrapKey(key, devices, threads);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (wrapped.size() != kDevices)
                std::printf("wrapping failed for %d devices\n", kDevices - wrapped.size());
            (threads == poolSize ? pool : single).push_back(ms);
        }
    }
    const double p = medianMs(pool), s = medianMs(single);
    std::printf("Wrap a chat key for %d devices: pool of %zu workers %.1f ms, one thread %.1f ms "
                "(speed-up %.2fx; median of 5)\n", kDevices, poolSize, p, s, s / p);
}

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

// The CPU time a process has used so far (user and system), in seconds; 0
// when it cannot be read. On a shared machine the sender's CPU time per
// message varies far less than the wall time of the exchange.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces: state is the first, utime the 12th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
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

// The loopback test server with certificates made for it in `dir`.
class BenchServer
{
public:
    Reporter r;
    quint16 port = 0;
    int checked = 0;
    std::function<void(const QJsonObject&)> onOther;

    bool start(const QString& serverDir, const QTemporaryDir& dir)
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
        r.process.start("/usr/bin/python3", {serverDir + "/varno_server.py", "--cert", dir.filePath("server.crt"),
                                              "--key", dir.filePath("server.key")});
        if (!waitUntil([&] { return port != 0; }, 15000)) {
            std::printf("server did not start: %s\n", r.process.readAllStandardError().constData());
            return false;
        }
        return true;
    }
    void command(const QJsonObject& c) { r.process.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + "\n"); }
};

// The program a client runs: the program's messaging_peer, or the
// protocol-only peer under Debian's python3.
struct PeerCommand
{
    QString program;
    QStringList leading;   // arguments before the common ones
    const char* pair;      // what two of them are called in the figures

    static PeerCommand client(const QString& binary) { return {binary, {}, "client to client"}; }
    static PeerCommand protocolOnly()
    {
        return {"/usr/bin/python3", {QStringLiteral(VARNO_PROTOCOL_PEER)}, "between two protocol-only peers"};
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

// The server and two signed-up clients in one chat, folders under `base`.
struct BenchPair
{
    explicit BenchPair(const QString& base) : a(base), b(base) {}
    QTemporaryDir dir;
    BenchServer server;
    BenchClient a, b;

    bool start(const PeerCommand& peer, const QString& serverDir)
    {
        if (!server.start(serverDir, dir))
            return false;
        if (!a.start(peer, server.port, dir.filePath("ca.crt"), "bench-a")
            || !b.start(peer, server.port, dir.filePath("ca.crt"), "bench-b"))
            return false;
        const auto signedUp = [&] { return a.userId && b.userId; };
        if (!waitUntil([&] { return signedUp() || !a.running() || !b.running(); }, 180000) || !signedUp()) {
            std::printf("sign-up failed%s\n", a.running() && b.running() ? "" : ": a peer program ended");
            return false;
        }
        a.r.process.write("add " + QByteArray::number(b.userId) + "\n");
        if (!waitUntil([&] { return a.chat && b.chat; }, 30000)) {
            std::printf("no chat\n");
            return false;
        }
        // B accepts A's request by adding A in turn.
        b.r.process.write("add " + QByteArray::number(a.userId) + "\n");
        if (!waitUntil([&] { return a.active && b.active; }, 30000)) {
            std::printf("the contact request was not accepted\n");
            return false;
        }
        return true;
    }
};

QByteArray sendCommands(qint64 chat, int count)
{
    QByteArray commands;
    for (int i = 0; i < count; ++i)
        commands += "send " + QByteArray::number(chat) + " benchmark message number " + QByteArray::number(i) + "\n";
    return commands;
}

// Returns messages per second received (0 when the run failed); the clients'
// program folders (database, session) are made under base.
double throughputBenchmark(const PeerCommand& peer, const QString& serverDir, int count, const QString& base)
{
    BenchPair pair(base);
    if (!pair.start(peer, serverDir))
        return 0;
    const qint64 sender = pair.a.r.process.processId();
    const qint64 server = pair.server.r.process.processId();
    const double cpuBefore = cpuSeconds(sender);
    const double serverCpuBefore = cpuSeconds(server);
    QElapsedTimer t;
    t.start();
    pair.a.r.process.write(sendCommands(pair.a.chat, count));
    const bool ok = waitUntil([&] { return pair.b.received >= count || !pair.b.running(); }, 600000)
                    && pair.b.received >= count;
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    waitUntil([&] { return pair.a.delivered >= count || !pair.a.running(); }, 60000);
    const double withDelivery = double(t.nsecsElapsed()) / 1e9;
    const double senderMs = (cpuSeconds(sender) - cpuBefore) * 1000.0 / count;
    // The server is one thread: its CPU time per message bounds the rate any pair of clients can reach.
    const double serverMs = (cpuSeconds(server) - serverCpuBefore) * 1000.0 / count;
    std::printf("%d messages %s through the loopback server, folders in %s: %s %.2f s, %.0f messages/s "
                "(all Delivered on the sender after %.2f s; server checked %d signatures; "
                "sender CPU %.3f ms, server CPU %.3f ms per message)\n",
                count, peer.pair, qPrintable(base),
                ok ? "received in" : "INCOMPLETE after", seconds, pair.b.received / seconds,
                withDelivery, pair.server.checked, senderMs, serverMs);
    pair.a.stop();
    pair.b.stop();
    return ok ? pair.b.received / seconds : 0;
}

// A client receiving alone: the messages wait in the server's offline queue
// while the receiver is away and arrive as one burst after its contact list
// when it comes back; timed from that burst until the receiver has reported
// every message delivered (each report follows the commit that stored it).
double receivingBenchmark(const QString& peerBinary, const QString& serverDir, int count, const QString& base)
{
    BenchPair pair(base);
    if (!pair.start(PeerCommand::client(peerBinary), serverDir))
        return 0;
    BenchServer& server = pair.server;
    BenchClient& a = pair.a;
    BenchClient& b = pair.b;
    int disconnected = 0;
    server.onOther = [&](const QJsonObject& r) { disconnected += r["event"] == "disconnected" ? 1 : 0; };
    b.stop();
    // Nothing may go to the closing connection.
    waitUntil([&] { return disconnected > 0; }, 30000);
    server.command({{"cmd", "offline_queue"}, {"on", true}});
    a.r.process.write(sendCommands(a.chat, count));
    if (!waitUntil([&] { return a.sent >= count || !a.running(); }, 600000) || a.sent < count) {
        std::printf("the sender stopped at %d of %d\n", a.sent, count);
        return 0;
    }
    QElapsedTimer t;
    QSet<qint64> acknowledged;
    int serverMs = 0;
    server.onOther = [&](const QJsonObject& r) {
        if (r["event"] == "offline_flush")
            t.start();
        else if (r["event"] == "offline_flushed")
            serverMs = r["ms"].toInt();
        else if (r["event"] == "request" && r["action"] == "set_messages_delivered")
            for (const QJsonValue& id : r["request"].toObject()["ids"].toArray())
                acknowledged.insert(id.toVariant().toLongLong());
    };
    b.received = 0;
    if (!b.start(PeerCommand::client(peerBinary), server.port, pair.dir.filePath("ca.crt"), "bench-b", {"--resume"}))
        return 0;
    const bool ok = waitUntil([&] { return acknowledged.size() >= count || !b.running(); }, 600000)
                    && acknowledged.size() >= count;
    const double seconds = t.isValid() ? double(t.nsecsElapsed()) / 1e9 : 0;
    std::printf("%d messages received alone from the offline queue, folder in %s: %s %.2f s, %.0f messages/s "
                "(%d of them through pushes, the rest through the history page of new messages; "
                "the server took %d ms to send the burst)\n",
                count, qPrintable(base), ok ? "stored and acknowledged in" : "INCOMPLETE after", seconds,
                seconds > 0 ? acknowledged.size() / seconds : 0.0, b.received, serverMs);
    a.stop();
    b.stop();
    return ok && seconds > 0 ? acknowledged.size() / seconds : 0;
}

// How long a client takes from its start to its contact list when it stopped
// in the middle of a burst of incoming messages: after a clean quit (the
// anchor) and after a kill -9, each in a burst of its own. Returns the ratio
// of the two, 0 when the run failed.
double crashRestartBenchmark(const QString& peerBinary, const QString& serverDir, int count, const QString& base)
{
    BenchPair pair(base);
    if (!pair.start(PeerCommand::client(peerBinary), serverDir))
        return 0;
    BenchClient& a = pair.a;
    BenchClient& b = pair.b;
    const QString ca = pair.dir.filePath("ca.crt");
    int bursts = 0;
    const auto stopInBurstAndRestart = [&](bool kill) {
        ++bursts;
        b.received = 0;
        a.r.process.write("send_many " + QByteArray::number(a.chat) + " " + QByteArray::number(count) + "\n");
        if (!waitUntil([&] { return b.received >= count / 3; }, 600000)) {
            std::printf("the burst did not arrive (%d of %d)\n", b.received, count);
            return 0.0;
        }
        const int before = b.received;
        if (kill) {
            b.r.process.kill();   // SIGKILL
            b.r.process.waitForFinished(30000);
        } else {
            b.stop();
        }
        b.contacts = false;
        QElapsedTimer t;
        t.start();
        b.start(PeerCommand::client(peerBinary), pair.server.port, ca, "bench-b", {"--resume"});
        const bool ok = waitUntil([&] { return b.contacts; }, 600000);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        std::printf("start to contact list after a %s after %d of %d incoming messages: %s %.2f s\n",
                    kill ? "kill -9" : "clean quit", before, count, ok ? "" : "NONE after", seconds);
        // The burst ends before the next one starts.
        waitUntil([&] { return a.sent >= bursts * count; }, 600000);
        return ok ? seconds : 0.0;
    };
    const double clean = stopInBurstAndRestart(false);
    const double crashed = stopInBurstAndRestart(true);
    std::printf("restart after a kill -9 / after a clean quit, both in a burst: %.2f\n",
                clean > 0 ? crashed / clean : 0.0);
    a.stop();
    b.stop();
    return clean > 0 && crashed > 0 ? crashed / clean : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"peer", "messaging_peer binary", "file"}, {"server-dir", "tests/server folder", "dir"},
                       {"messages", "message count", "n", "1000"},
                       {"alone", "messages for the receiving-alone run", "n", "3000"},
                       {"crash", "incoming messages for the crash-restart run (0: none)", "n", "4000"},
                       {"disk-dir", "folder on disk for the clients", "dir", QDir::homePath()},
                       {"tmpfs-dir", "folder on tmpfs for the clients", "dir", "/dev/shm"}});
    parser.process(app);
    const bool exchange = parser.isSet("peer") || parser.isSet("server-dir");
    if (exchange) {
        // Checked before anything runs: a missing program would otherwise
        // show only as a sign-up that never comes.
        const QFileInfo peer(parser.value("peer"));
        const QFileInfo server(QDir(parser.value("server-dir")).filePath("varno_server.py"));
        if (!parser.isSet("peer") || !peer.isFile() || !peer.isExecutable()) {
            std::fprintf(stderr, "bench_messaging: the peer program '%s' is missing or not executable\n",
                         qPrintable(parser.value("peer")));
            return 2;
        }
        if (!parser.isSet("server-dir") || !server.isFile()) {
            std::fprintf(stderr, "bench_messaging: no test server at '%s'\n", qPrintable(server.filePath()));
            return 2;
        }
    }
    wrapBenchmark();
    if (!exchange)
        return 0;
    if (parser.value("crash").toInt() > 0) {
        const double ratio = crashRestartBenchmark(parser.value("peer"), parser.value("server-dir"),
                                                   parser.value("crash").toInt(), parser.value("disk-dir"));
        if (ratio <= 0)
            return 1;
    }
    // The same exchange with the clients' folders on disk and in memory (tmpfs).
    const QString disk = parser.value("disk-dir");
    const QString memory = parser.value("tmpfs-dir");
    const int count = parser.value("messages").toInt();
    const PeerCommand client = PeerCommand::client(parser.value("peer"));
    const double anchor = throughputBenchmark(PeerCommand::protocolOnly(), parser.value("server-dir"), count, memory);
    const double onDisk = throughputBenchmark(client, parser.value("server-dir"), count, disk);
    if (onDisk <= 0)
        return 1; // the runs after it would fail the same way
    const double inMemory = throughputBenchmark(client, parser.value("server-dir"), count, memory);
    std::printf("disk %.0f messages/s, tmpfs %.0f messages/s, disk/tmpfs %.2f\n", onDisk, inMemory,
                inMemory > 0 ? onDisk / inMemory : 0.0);
    std::printf("client to client / protocol-only peers (%.0f messages/s): disk %.2f, tmpfs %.2f\n", anchor,
                anchor > 0 ? onDisk / anchor : 0.0, anchor > 0 ? inMemory / anchor : 0.0);
    const double alone =
        receivingBenchmark(parser.value("peer"), parser.value("server-dir"), parser.value("alone").toInt(), disk);
    return onDisk > 0 && inMemory > 0 && alone > 0 ? 0 : 1;
}
