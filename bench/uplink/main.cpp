// A large text going up a slow link: the program's client signs up through
// a relay standing for the network, is given a contact played by the
// loopback test server, and once the relay carries at most --rate bytes a
// second each way it sends one text of --letters letters. Prints how long the
// server took to accept it (the client's "sent"), how many times the client
// sent it and how many connections it lost meanwhile. Bytes of ours still
// leaving hold the reply deadline and the keep-alive, so the text goes out
// once, on one connection, in about its size over the rate.
// The test server takes messages of up to --max-message bytes (its own
// default, 1 MiB, is below such a text).
// Usage: bench_uplink --peer <messaging_peer binary> --server-dir <tests/server>
//                     [--letters n] [--rate bytes/s] [--limit s] [--dir D]
#include "bench/PeerBench.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

using namespace PeerBench;

struct Upload
{
    double seconds = 0;   // from the send to the server's acceptance
    int requests = 0;     // send_message requests the server read
    int drops = 0;        // connections the client lost meanwhile
    bool accepted = false;
};

class Bench : public ServerBench
{
public:
    using ServerBench::ServerBench;

    bool start(int maxMessage)
    {
        if (!ServerBench::start({"--max-message", QString::number(maxMessage)}))
            return false;
        m_relay.onRecord = [this](const QJsonObject& r) {
            if (r["event"] == "listening")
                m_relayPort = quint16(r["port"].toInt());
        };
        m_relay.process.start("/usr/bin/python3",
                              {m_serverDir + "/link_relay.py", "--target-port", QString::number(m_server.port)});
        if (!waitUntil([&] { return m_relayPort != 0; }, 15000)) {
            std::printf("the relay did not start: %s\n", m_relay.process.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    Upload run(int letters, int rate, int limitS)
    {
        Upload result;
        const QString login = QStringLiteral("uplink-%1").arg(QCoreApplication::applicationPid());
        BenchClient client(m_base);
        // The client's warnings (a connection lost, a send refused) go with the figures.
        client.r.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!signUpWithContact(m_server, client, m_peer, m_relayPort, ca(), login))
            return result;

        m_relay.process.write(
            QJsonDocument(QJsonObject{{"cmd", "rate"}, {"bytes_per_second", rate}}).toJson(QJsonDocument::Compact)
            + "\n");
        countDrops(client, result.drops);
        m_server.onOther = [&](const QJsonObject& r) {
            result.requests += r["event"] == "request" && r["action"] == "send_message" ? 1 : 0;
        };
        QElapsedTimer t;
        t.start();
        client.r.process.write("send " + QByteArray::number(client.chat) + ' ' + QByteArray(letters, 'u') + '\n');
        result.accepted = waitUntil([&] { return client.sent > 0 || !client.running(); }, limitS * 1000)
                          && client.sent > 0;
        result.seconds = double(t.nsecsElapsed()) / 1e9;
        m_server.onOther = nullptr;
        client.stop();
        return result;
    }

private:
    Reporter m_relay;
    quint16 m_relayPort = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(peerOptions());
    parser.addOptions({{"letters", "letters of the text", "n", "6000000"},
                       {"rate", "bytes a second the link carries each way", "n", "40000"},
                       {"limit", "seconds the acceptance is waited for", "s", "900"},
                       {"dir", "folder for the client", "dir", QDir::homePath()}});
    parser.process(app);
    const QString peer = peerProgram(parser, "link_relay.py", "bench_uplink");
    if (peer.isEmpty())
        return 2;
    const int letters = std::max(1, parser.value("letters").toInt());
    const int rate = std::max(1, parser.value("rate").toInt());
    const int limit = std::max(1, parser.value("limit").toInt());
    Bench bench(peer, parser.value("server-dir"), parser.value("dir"));
    // Room for the text encrypted, in base64 and JSON.
    if (!bench.start(std::max(1 << 20, 2 * letters + (1 << 20))))
        return 1;
    const Upload u = bench.run(letters, rate, limit);
    std::printf("a text of %d letters at %d bytes/s: %s after %.1f s; sent %d times, %d connections lost\n", letters,
                rate, u.accepted ? "accepted" : "not accepted", u.seconds, u.requests, u.drops);
    return u.accepted ? 0 : 1;
}
