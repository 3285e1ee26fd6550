// The receive path of pushed text messages on the protocol thread, measured
// against its own floor in one run: the same pushes only decoded (signature
// checked, chat key found, text decrypted) and then received as the client
// receives them (decoded, stored in the encrypted database, the chat told,
// the delivery reported), in bursts of PushBatch::kMaxPushes pushes, each
// burst one transaction. Prints both rates and the ratio of receiving to
// decoding: 1.0 would be a receive path that costs nothing beyond the
// decryption. Each figure is the best of the rounds, fresh message ids each
// round, the folder of the database on disk (the temporary folder by
// default). Debug lines are dropped, as the program runs while its debug
// log is off.
// Usage: bench_receive [--messages N] [--rounds R] [--dir D]

#include "bench/ReceivingClient.h"
#include "protocol/JsonNumbers.h"
#include "protocol/messaging/MessageDecoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace ReceivingBench;

double decodeRate(MessageDecoder& decoder, const std::vector<QJsonObject>& pushes, const QString& signingKey,
                  EVP_PKEY* device)
{
    int decrypted = 0;
    QElapsedTimer t;
    t.start();
    for (const QJsonObject& push : pushes)
        decrypted += decoder.decode(push, 0, JsonNumbers::id(push, "id"), kPeer, signingKey, device).decrypted ? 1 : 0;
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (decrypted != int(pushes.size()))
        std::printf("only %d of %zu pushes decrypted\n", decrypted, pushes.size());
    return double(pushes.size()) / seconds;
}

double receiveRate(Client& client, const std::vector<QJsonObject>& pushes)
{
    QElapsedTimer t;
    t.start();
    client.receive(pushes);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // Outside the figure.
    Client::letGo();
    return double(pushes.size()) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    dropDebugLines();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"messages", "messages per round", "n", "5000"},
                       {"rounds", "rounds per figure (the best counts)", "n", "5"},
                       {"dir", "folder for the database", "dir", QDir::tempPath()}});
    parser.process(app);
    const int count = std::max(1, parser.value("messages").toInt());
    const int rounds = std::max(1, parser.value("rounds").toInt());
    if (sodium_init() < 0)
        return 1;
    Client client(parser.value("dir"));
    if (!client.ok())
        return 1;

    // One decoder for the floor, its key cache warmed as the receiver's is.
    MessageDecoder decoder;
    quint64 nextId = 1;
    const std::vector<QJsonObject> warm = client.pushes(PushBatch::kMaxPushes, nextId);
    nextId += warm.size();
    decodeRate(decoder, warm, client.signingKey(), client.device());
    receiveRate(client, warm);

    double bestDecode = 0;
    double bestReceive = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<QJsonObject> pushes = client.pushes(count, nextId);
        nextId += quint64(count);
        bestDecode = std::max(bestDecode, decodeRate(decoder, pushes, client.signingKey(), client.device()));
        bestReceive = std::max(bestReceive, receiveRate(client, pushes));
    }
    const qint64 stored = client.storage->localMessagesCount(1, nextId);
    std::printf("%d pushed texts a round, best of %d rounds, database in %s:\n", count, rounds,
                qPrintable(parser.value("dir")));
    std::printf("  decoded only:  %8.0f messages/s (%6.1f us each)\n", bestDecode, 1e6 / bestDecode);
    std::printf("  received:      %8.0f messages/s (%6.1f us each), %lld stored of %llu\n", bestReceive,
                1e6 / bestReceive, qlonglong(stored), qulonglong(nextId - 1));
    std::printf("received / decoded only: %.3f\n", bestReceive / bestDecode);
    return stored == qint64(nextId - 1) ? 0 : 1;
}
