// The resident memory of the program's client through a catch-up of large
// texts, against the same catch-up of small ones only (the anchor), through
// the loopback test server. For each count NB of large texts a new account
// is signed up and given a contact played by the server; while the client is
// away the contact sends 2 small texts, NB texts of --size letters (5.3 MB
// each on the wire by default) and 2 small ones; then the client starts
// again and fetches them. Per count it prints the peak resident memory, the
// resident memory once everything is stored and the client idle (no CPU time
// used for a second), and again --later seconds after that, each also as the
// difference to the anchor's, and the CPU time and page faults of the client
// from its start to the last of them. A client that keeps what it read, or
// does not give it back to the system, shows it in the last two figures of
// memory.
// Usage: bench_catchup --peer <messaging_peer binary> --server-dir <tests/server>
//                      [--counts 0,10,14] [--size letters] [--later s] [--dir D]
#include "bench/PeerBench.h"
#include "bench/ResidentMemory.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace PeerBench;

struct CatchUp
{
    int large = 0;
    double seconds = 0;    // from the start of the client to every text reported delivered
    double startMb = 0;    // at the contact list
    double peakMb = 0;
    double afterMb = 0;    // idle after the catch-up
    double laterMb = 0;    // --later seconds after that
    ProcessUse use;        // of the client, from its start to the last figure
    int drops = 0;         // connections lost on the way
    bool ok = false;
};

class Bench : public ServerBench
{
public:
    using ServerBench::ServerBench;

    CatchUp run(int large, int size, int laterS)
    {
        CatchUp result;
        result.large = large;
        const QString login = QStringLiteral("catchup-%1-%2").arg(large).arg(++m_round);
        const QString peer = login + QStringLiteral("-peer");
        BenchClient client(m_base);
        // The client's warnings (a page too large, a connection lost) go with the figures.
        client.r.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!signUpWithContact(m_server, client, m_peer, m_server.port, ca(), login))
            return result;
        client.stop();
        QSet<qint64> texts;
        for (const auto& batch : {std::pair<int, int>{2, 100}, {large, size}, {2, 100}}) {
            if (batch.first == 0)
                continue;
            const QJsonObject sent = m_server.ask({{"cmd", "peer_texts"}, {"from", peer}, {"to", login},
                                                    {"count", batch.first}, {"size", batch.second}},
                                                   "peer_texts", 600000);
            if (sent.isEmpty())
                return result;
            for (const QJsonValue& id : sent["ids"].toArray())
                texts.insert(id.toVariant().toLongLong());
        }

        // Back: the texts come as pages of history. Each is stored once the
        // server hears it delivered; the client's database is not read, which
        // would fill its cache.
        QSet<qint64> delivered;
        m_server.onOther = [&](const QJsonObject& r) { noteDelivered(r, delivered); };
        client.contacts = false;
        QElapsedTimer t;
        t.start();
        if (!client.start(m_peer, m_server.port, ca(), login, {"--resume"}))
            return result;
        countDrops(client, result.drops);
        const QString pid = QString::number(client.r.process.processId());
        if (!waitUntil([&] { return client.contacts || !client.running(); }, 180000) || !client.contacts) {
            std::printf("%s did not sign in again\n", qPrintable(login));
            return result;
        }
        result.startMb = residentMb(pid);
        const bool all = waitUntil([&] { return delivered.contains(texts) || !client.running(); }, 1800000)
            && delivered.contains(texts);
        m_server.onOther = nullptr;
        if (!all) {
            std::printf("%s reported %d of %d texts delivered\n", qPrintable(login), (delivered & texts).size(),
                        texts.size());
            return result;
        }
        result.seconds = double(t.nsecsElapsed()) / 1e9;
        const Settled s = settle(client.r.process.processId(), t, laterS);
        result.afterMb = s.idleMb;
        result.laterMb = s.laterMb;
        result.peakMb = s.peakMb;
        result.use = s.use;
        std::printf("  %s (process %s): all delivered and idle, %.0f MB resident\n", qPrintable(login), qPrintable(pid),
                    result.afterMb);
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
    parser.addOptions({{"counts", "counts of large texts, the anchor first", "list", "0,10,14"},
                       {"size", "letters of a large text", "n", "4000000"},
                       {"later", "seconds between the two figures after the catch-up", "s", "10"},
                       {"dir", "folder for the clients", "dir", QDir::homePath()}});
    parser.process(app);
    const QString peer = peerProgram(parser, "varno_server.py", "bench_catchup");
    if (peer.isEmpty())
        return 2;
    std::vector<int> counts;
    for (const QString& n : parser.value("counts").split(QLatin1Char(','), Qt::SkipEmptyParts))
        counts.push_back(std::max(0, n.toInt()));
    if (counts.empty())
        return 2;
    Bench bench(peer, parser.value("server-dir"), parser.value("dir"));
    if (!bench.start())
        return 1;
    const int size = parser.value("size").toInt();
    const int later = parser.value("later").toInt();
    std::vector<CatchUp> results;
    for (int large : counts) {
        const CatchUp c = bench.run(large, size, later);
        if (!c.ok)
            return 1;
        const double anchor = results.empty() ? c.afterMb : results.front().afterMb;
        std::printf("%2d texts of %d letters among 4 small: delivered after %.1f s, %d connections lost; CPU %.1f s, "
                    "%lld page faults; resident at sign-in %.0f MB, peak %.0f MB, idle after %.0f MB (%+.0f MB), "
                    "%d s later %.0f MB (%+.0f MB)\n",
                    large, size, c.seconds, c.drops, c.use.cpu, c.use.faults, c.startMb, c.peakMb, c.afterMb,
                    c.afterMb - anchor, later, c.laterMb, c.laterMb - anchor);
        std::fflush(stdout);
        results.push_back(c);
    }
    std::printf("differences to the catch-up of %d large texts (the anchor, %.0f MB after)\n", counts.front(),
                results.front().afterMb);
    return 0;
}
