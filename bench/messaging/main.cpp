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
//     burst of N incoming messages, against the same after a clean quit;
//  5. with --latency N (100 by default, 0 for none), before the exchange: N
//     messages one at a time, each sent once the one before has arrived,
//     between the protocol-only peers, between two of the program's clients
//     (to the message stored) and between two of them with the chat's window
//     open on the receiver (to the text on its page), folders on disk, the medians
//     printed as ratios to the protocol-only pair; --only-latency stops there.
// The program's clients run without debug output (--quiet), as the program
// runs while its debug log is off.
// Usage: bench_messaging [--peer <messaging_peer binary> --server-dir <tests/server>] [--messages N]
//                        [--alone N] [--crash N] [--latency N] [--only-latency] [--disk-dir D] [--tmpfs-dir T]

#include "bench/PeerBench.h"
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

using namespace PeerBench;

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

// The server and two signed-up clients in one chat, folders under `base`.
struct BenchPair
{
    explicit BenchPair(const QString& base) : a(base), b(base) {}
    QTemporaryDir dir;
    BenchServer server;
    BenchClient a, b;

    bool start(const PeerCommand& peer, const QString& serverDir, const QStringList& extra = {})
    {
        if (!server.start(serverDir, dir))
            return false;
        if (!a.start(peer, server.port, dir.filePath("ca.crt"), "bench-a", extra)
            || !b.start(peer, server.port, dir.filePath("ca.crt"), "bench-b", extra))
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

// One message at a time: the time from the sender's command to the message
// at the other client, each sent once the one before it has arrived. With
// windows (the program's clients only) the receiver has the chat's
// conversation window open, offscreen, and a message has arrived once it is on
// its page; else once it is decrypted, verified and stored.
// Returns the median in ms (0 when the run failed) and prints it with the
// quartiles.
double latencyBenchmark(const PeerCommand& peer, const QString& serverDir, int count, const QString& base,
                        bool windows)
{
    BenchPair pair(base);
    if (!pair.start(peer, serverDir, windows ? QStringList{"--windows"} : QStringList{}))
        return 0;
    if (windows) {
        // The receiver's only: a test client runs its window on the thread
        // that sends, which the program does not.
        pair.b.r.process.write("window " + QByteArray::number(pair.b.chat) + "\n");
        if (!waitUntil([&] { return pair.b.windows; }, 60000)) {
            std::printf("the conversation windows did not open\n");
            return 0;
        }
    }
    const auto arrived = [&] { return windows ? pair.b.shown : pair.b.received; };
    std::vector<double> ms, stored;
    for (int i = 0; i < count; ++i) {
        const int before = arrived();
        const int receivedBefore = pair.b.received;
        double storedMs = 0;
        QElapsedTimer t;
        t.start();
        pair.a.r.process.write(sendCommands(pair.a.chat, 1));
        const auto done = [&] {
            if (storedMs == 0 && pair.b.received > receivedBefore)
                storedMs = double(t.nsecsElapsed()) / 1e6;
            return arrived() > before || !pair.b.running();
        };
        if (!waitUntil(done, 30000) || arrived() <= before) {
            std::printf("message %d %s did not arrive\n", i, peer.pair);
            return 0;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        stored.push_back(storedMs);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%d messages one at a time %s%s, folders in %s: from send to %s %.1f ms "
                "(median; quartiles %.1f and %.1f ms)",
                count, peer.pair, windows ? " with the receiver's window open" : "", qPrintable(base),
                windows ? "the receiver's page" : "received", median, ms[ms.size() / 4], ms[ms.size() * 3 / 4]);
    if (windows)
        std::printf("; stored after %.1f ms", medianMs(stored));
    std::printf("\n");
    pair.a.stop();
    pair.b.stop();
    return median;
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
                       {"latency", "messages sent one at a time (0: none)", "n", "100"},
                       {"only-latency", "stop after the messages sent one at a time"},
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
    const PeerCommand protocolOnly = PeerCommand::protocolOnly(QStringLiteral(VARNO_PROTOCOL_PEER));
    const int oneByOne = parser.value("latency").toInt();
    if (oneByOne > 0) {
        const double anchorMs = latencyBenchmark(protocolOnly, parser.value("server-dir"), oneByOne, disk, false);
        const double clientMs = latencyBenchmark(client, parser.value("server-dir"), oneByOne, disk, false);
        const double pageMs = latencyBenchmark(client, parser.value("server-dir"), oneByOne, disk, true);
        if (anchorMs <= 0 || clientMs <= 0 || pageMs <= 0)
            return 1;
        std::printf("one message / between protocol-only peers (%.1f ms): client to client %.2f, "
                    "to the receiver's page %.2f\n", anchorMs, clientMs / anchorMs, pageMs / anchorMs);
    }
    if (parser.isSet("only-latency"))
        return 0;
    const double anchor = throughputBenchmark(protocolOnly, parser.value("server-dir"), count, memory);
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
