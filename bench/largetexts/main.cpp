// What a flood of large texts pushed to an online client costs the client,
// through the loopback test server: a new account is signed up and given a
// contact played by the server, which seals --count texts of --size letters
// (30 of 5 MiB by default, about 7 MB each on the wire) and then stores them
// at once, their pushes leaving as fast as the connection takes them. From
// that moment until the server has heard every text delivered and the client
// is idle (no CPU time used for a second) it prints the client's wall time;
// --later seconds after that (what it does once the flood has settled
// included) its CPU time and page faults, in all and per text, and its
// resident memory before, at the peak, when idle and then. --rounds repeats
// it with a new account.
// Usage: bench_largetexts --peer <messaging_peer binary> --server-dir <tests/server>
//                         [--count 30] [--size letters] [--later s] [--rounds 1] [--dir D]
#include "bench/PeerBench.h"
#include "bench/ResidentMemory.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

using namespace PeerBench;

struct Flood
{
    double seconds = 0;    // until every text was reported delivered
    Settled settled;       // its use counted from the flood on
    double beforeMb = 0;
    int drops = 0;         // connections lost on the way
    bool ok = false;
};

class Bench : public ServerBench
{
public:
    using ServerBench::ServerBench;

    Flood run(int count, int size, int laterS)
    {
        Flood result;
        const QString login = QStringLiteral("largetexts-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_round);
        BenchClient client(m_base);
        // The client's warnings (a connection lost) go with the figures.
        client.r.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!signUpWithContact(m_server, client, m_peer, m_server.port, ca(), login))
            return result;
        // Sealed first, so that the flood is the client's work alone.
        if (m_server
                .ask({{"cmd", "peer_texts"}, {"from", login + "-peer"}, {"to", login}, {"count", count},
                      {"size", size}, {"hold", true}},
                     "peer_sealed", 1800000)
                .isEmpty())
            return result;
        countDrops(client, result.drops);
        QSet<qint64> texts;
        QSet<qint64> delivered;
        m_server.onOther = [&](const QJsonObject& r) {
            if (r["event"] == "peer_texts") {
                for (const QJsonValue& id : r["ids"].toArray())
                    texts.insert(id.toVariant().toLongLong());
            }
            noteDelivered(r, delivered);
        };
        const qint64 pid = client.r.process.processId();
        const ProcessUse before = processUse(pid);
        result.beforeMb = residentMb(QString::number(pid));
        QElapsedTimer t;
        t.start();
        m_server.command({{"cmd", "peer_release"}});
        const auto allDelivered = [&] { return texts.size() == count && delivered.contains(texts); };
        const bool all = waitUntil([&] { return allDelivered() || !client.running(); }, 3600000) && allDelivered();
        result.seconds = double(t.nsecsElapsed()) / 1e9;
        m_server.onOther = nullptr;
        if (!all) {
            std::printf("%s reported %d of %d texts delivered\n", qPrintable(login), (delivered & texts).size(),
                        count);
            return result;
        }
        result.settled = settle(pid, t, laterS);
        result.settled.use.cpu -= before.cpu;
        result.settled.use.faults -= before.faults;
        result.ok = true;
        client.stop();
        return result;
    }

private:
    int m_round = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(peerOptions());
    parser.addOptions({{"count", "texts pushed", "n", "30"},
                       {"size", "letters of a text", "n", QString::number(5 * 1024 * 1024)},
                       {"later", "seconds from idle to the last figures", "s", "5"},
                       {"rounds", "floods, each to a new account", "n", "1"},
                       {"dir", "folder for the clients", "dir", QDir::homePath()}});
    parser.process(app);
    const QString peer = peerProgram(parser, "varno_server.py", "bench_largetexts");
    if (peer.isEmpty())
        return 2;
    const int count = std::max(1, parser.value("count").toInt());
    const int size = std::max(1, parser.value("size").toInt());
    Bench bench(peer, parser.value("server-dir"), parser.value("dir"));
    if (!bench.start())
        return 1;
    const int later = std::max(0, parser.value("later").toInt());
    for (int round = std::max(1, parser.value("rounds").toInt()); round > 0; --round) {
        const Flood f = bench.run(count, size, later);
        if (!f.ok)
            return 1;
        const Settled& s = f.settled;
        std::printf("%d texts of %d letters pushed: delivered after %.1f s, idle at %.1f s, %d connections lost; "
                    "client CPU %.1f s (%.0f ms a text), %lld page faults (%lld a text); resident before %.0f MB, "
                    "peak %.0f MB, idle %.0f MB, %d s later %.0f MB\n",
                    count, size, f.seconds, s.idleS, f.drops, s.use.cpu, s.use.cpu * 1000 / count, s.use.faults,
                    s.use.faults / count, f.beforeMb, s.peakMb, s.idleMb, later, s.laterMb);
    }
    return 0;
}
