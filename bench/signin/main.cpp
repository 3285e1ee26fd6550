// Sign-in of a user with many contacts on a new device, against the same with
// few contacts (the anchor), measured in one run through the loopback test
// server: two accounts are signed up, the server gives one of them --few
// contacts (10 by default) and the other --many (1,000 by default), each with
// a signing key and a signed RSA-4096 device key in a chat of its own; then
// each round signs both in, each in a new program folder (a new device, as
// on a new computer), alternating. Per sign-in it prints the time from the
// start of the client to its contact list, to its last CPU work (idle: no CPU
// time used for a second), the CPU time and the resident memory at idle; at
// the end the medians and the ratio many/few of the time to idle.
// Usage: bench_signin --peer <messaging_peer binary> --server-dir <tests/server>
//                     [--few N] [--many N] [--rounds N] [--dir D]
#include "bench/PeerBench.h"
#include "bench/ResidentMemory.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace PeerBench;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct SignIn
{
    double toContacts = 0;   // s
    double toIdle = 0;       // s
    double cpu = 0;          // s
    double residentMb = 0;
};

class Bench : public ServerBench
{
public:
    using ServerBench::ServerBench;

    // Signs the account up in a folder of its own and gives it `count` contacts.
    bool makeAccount(const QString& login, int count)
    {
        BenchClient client(m_base);
        if (!client.start(m_peer, m_server.port, ca(), login))
            return false;
        if (!waitUntil([&] { return client.userId != 0 || !client.running(); }, 180000) || !client.userId) {
            std::printf("the sign-up of %s failed\n", qPrintable(login));
            return false;
        }
        client.stop();
        bool made = false;
        m_server.onOther = [&](const QJsonObject& r) { made = made || r["event"] == "peer_contacts"; };
        m_server.command({{"cmd", "peer_contacts"}, {"login", login}, {"count", count}});
        const bool ok = waitUntil([&] { return made; }, 600000);
        m_server.onOther = nullptr;
        if (!ok)
            std::printf("the server did not make the contacts of %s\n", qPrintable(login));
        return ok;
    }

    // One sign-in on a new device; toIdle 0 when it failed.
    SignIn signIn(const QString& login)
    {
        SignIn result;
        BenchClient client(m_base);
        QElapsedTimer t;
        t.start();
        if (!client.start(m_peer, m_server.port, ca(), login, {"--sign-in"}))
            return result;
        const qint64 pid = client.r.process.processId();
        if (!waitUntil([&] { return client.contacts || !client.running(); }, 600000) || !client.contacts) {
            std::printf("the sign-in of %s brought no contact list\n", qPrintable(login));
            return result;
        }
        result.toContacts = double(t.nsecsElapsed()) / 1e9;
        result.toIdle = waitIdle(pid, t);
        result.cpu = cpuSeconds(pid);
        result.residentMb = residentMb(QString::number(pid));
        client.stop();
        return result;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(peerOptions());
    parser.addOptions({{"few", "contacts of the anchor", "n", "10"}, {"many", "contacts measured", "n", "1000"},
                       {"rounds", "sign-ins of each", "n", "3"},
                       {"dir", "folder for the clients", "dir", QDir::homePath()}});
    parser.process(app);
    const QString peer = peerProgram(parser, "varno_server.py", "bench_signin");
    if (peer.isEmpty())
        return 2;
    const int few = parser.value("few").toInt();
    const int many = parser.value("many").toInt();
    Bench bench(peer, parser.value("server-dir"), parser.value("dir"));
    std::printf("Making two accounts with %d and %d contacts...\n", few, many);
    std::fflush(stdout);
    if (!bench.start() || !bench.makeAccount("signin-few", few) || !bench.makeAccount("signin-many", many))
        return 1;
    std::vector<SignIn> results[2];
    for (int round = 0; round < std::max(1, parser.value("rounds").toInt()); ++round) {
        for (int which : {0, 1}) {
            const int count = which ? many : few;
            const SignIn s = bench.signIn(which ? "signin-many" : "signin-few");
            if (s.toIdle <= 0)
                return 1;
            std::printf("sign-in with %5d contacts: contact list after %.2f s, idle after %.2f s, "
                        "CPU %.2f s, resident %.0f MB\n", count, s.toContacts, s.toIdle, s.cpu, s.residentMb);
            std::fflush(stdout);
            results[which].push_back(s);
        }
    }
    const auto med = [&](int which, double SignIn::*field) {
        std::vector<double> values;
        for (const SignIn& s : results[which])
            values.push_back(s.*field);
        return median(values);
    };
    for (int which : {0, 1})
        std::printf("median with %5d contacts: contact list %.2f s, idle %.2f s, CPU %.2f s, resident %.0f MB\n",
                    which ? many : few, med(which, &SignIn::toContacts), med(which, &SignIn::toIdle),
                    med(which, &SignIn::cpu), med(which, &SignIn::residentMb));
    std::printf("sign-in with %d contacts / with %d (the anchor): idle %.2f, contact list %.2f, CPU %.2f\n", many, few,
                med(1, &SignIn::toIdle) / med(0, &SignIn::toIdle),
                med(1, &SignIn::toContacts) / med(0, &SignIn::toContacts),
                med(1, &SignIn::cpu) / med(0, &SignIn::cpu));
    return 0;
}
