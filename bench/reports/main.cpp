// The delivered reports of many received texts answered at once, on the
// protocol thread: texts arrive while the server leaves their reports
// unanswered, the connection is cut, the client signs in again and reports
// what it owes in one request, and the server takes it. Prints, for each
// count, the time the sign-in's report took to make and the time its answer
// took (the reports settled in storage, the messages marked delivered), and
// the ratio of the answers' times: a cost linear in the reports keeps it
// near the ratio of the counts. Each figure is the best of the rounds, each
// round in a database of its own.
// With --flood N instead: N texts into a chat whose window is open, as the
// program takes a flood: each burst stored, its delivery reported, then
// reported read by the window, while the server answers every request only
// --lag bursts later, so that the reports owed pile up. Prints the protocol
// thread's time per text over the first and the last fifth of the flood: a
// cost that grows with what is owed shows as a ratio above 1. --chats C
// spreads the flood over C chats in turn, --closed leaves every window
// closed (nothing reported read); both print the protocol thread's CPU time
// for the whole flood.
// With --read-report N: one "messages_read" push naming N ids that no stored
// message has (the chat holds a thousand texts), read from its bytes and
// handled; prints the time it took, the best of the rounds.
// Usage: bench_reports [--rounds R] [counts ...]      default: 3 rounds of 8000 and 16000
//        bench_reports --flood N [--lag B] [--chats C] [--closed]   default lag: 10 bursts
//        bench_reports --read-report N [--rounds R]

#include "bench/ReceivingClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <deque>
#include <vector>

namespace {

using namespace ReceivingBench;

// The CPU time of the calling thread, in seconds.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures
{
    double reportMs = 0;
    double answerMs = 0;
    int named = 0;
    int delivered = 0;
};

// The messages of the chats from kChat on stored as delivered.
int deliveredCount(Client& client, quint64 first, quint64 last, int chats = 1)
{
    return client.storage->database().selectValue<int>(
        QStringLiteral("SELECT count(*) FROM messages WHERE chat_id BETWEEN ? AND ? AND server_msg_id BETWEEN ? AND ? "
                       "AND status = ?"),
        0, {kChat, kChat + quint32(chats) - 1, first, last, int(Message::Delivered)});
}

Figures answerAtOnce(int count)
{
    Figures f;
    Client client(QDir::tempPath());
    if (!client.ok())
        return f;
    const quint64 first = 1;
    const std::vector<QJsonObject> pushes = client.pushes(count, first);
    for (std::size_t from = 0; from < pushes.size(); from += PushBatch::kMaxPushes) {
        const auto end = pushes.begin() + std::ptrdiff_t(std::min(pushes.size(), from + PushBatch::kMaxPushes));
        client.receive(std::vector<QJsonObject>(pushes.begin() + std::ptrdiff_t(from), end));
        Client::letGo();
    }
    // The connection is cut: its reports are never answered.
    client.requests.clear();
    client.receiver->reports().connectionLost();

    // Signed in again: the texts still stored as undelivered are reported,
    // with whatever else is owed.
    QElapsedTimer t;
    t.start();
    const QList<quint64> undelivered = client.storage->messages().undeliveredIds(kChat);
    client.receiver->reports().reportDelivered(kChat, undelivered);
    client.receiver->reports().sendAll();
    f.reportMs = double(t.nsecsElapsed()) / 1e6;

    std::vector<Request> out = std::move(client.requests);
    client.requests.clear();
    t.restart();
    for (Request& r : out) {
        if (r.request.value("action").toString() != QLatin1String("set_messages_delivered"))
            continue;
        f.named += r.request.value("ids").toArray().size();
        if (r.answer)
            r.answer(QJsonObject{{"event", "ok"}});
    }
    f.answerMs = double(t.nsecsElapsed()) / 1e6;
    Client::letGo();
    f.delivered = deliveredCount(client, first, first + quint64(count) - 1);
    return f;
}

void answerAll(std::vector<Request>& requests)
{
    for (Request& r : requests) {
        if (r.answer)
            r.answer(QJsonObject{{"event", "ok"}});
    }
}

struct Flood
{
    int count = 0;
    int lag = 10;
    int chats = 1;
    bool closed = false;
};

bool flood(const Flood& f)
{
    const int count = f.count;
    const int lag = f.lag;
    Client client(QDir::tempPath(), f.chats);
    if (!client.ok())
        return false;
    const std::vector<QJsonObject> pushes = client.pushes(count, 1, f.chats);
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    std::deque<std::vector<Request>> unanswered;
    std::vector<double> burstUs;
    QElapsedTimer t;
    for (std::size_t from = 0; from < pushes.size(); from += PushBatch::kMaxPushes) {
        const std::size_t end = std::min(pushes.size(), from + PushBatch::kMaxPushes);
        const std::vector<QJsonObject> burst(pushes.begin() + std::ptrdiff_t(from), pushes.begin() + std::ptrdiff_t(end));
        QHash<quint32, QList<quint64>> ids;
        for (const QJsonObject& push : burst)
            ids[quint32(push.value("chat_id").toInt())] << quint64(push.value("id").toVariant().toULongLong());
        t.start();
        client.receive(burst);
        for (auto it = ids.cbegin(); it != ids.cend() && !f.closed; ++it)
            client.receiver->reports().reportRead(it.key(), it.value());
        unanswered.push_back(std::move(client.requests));
        client.requests.clear();
        if (int(unanswered.size()) > lag) {
            answerAll(unanswered.front());
            unanswered.pop_front();
        }
        burstUs.push_back(double(t.nsecsElapsed()) / 1e3 / double(burst.size()));
        Client::letGo();
    }
    while (!unanswered.empty()) {
        answerAll(unanswered.front());
        unanswered.pop_front();
    }
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const std::size_t fifth = std::max<std::size_t>(1, burstUs.size() / 5);
    const auto mean = [&burstUs, fifth](std::size_t from) {
        double sum = 0;
        for (std::size_t i = from; i < from + fifth && i < burstUs.size(); ++i)
            sum += burstUs[i];
        return sum / double(fifth);
    };
    const double first = mean(0);
    const double last = mean(burstUs.size() - fifth);
    const int delivered = deliveredCount(client, 1, quint64(count), f.chats);
    std::printf("%d texts into %d %s chat(s), answers %d bursts late: %.1f us a text in the first fifth, %.1f in "
                "the last (x%.2f); protocol thread %.2f s CPU, %.2f s in all; %d marked delivered\n",
                count, f.chats, f.closed ? "closed" : "open", lag, first, last, last / first, cpu, wallSeconds,
                delivered);
    return delivered == count;
}

// One read report naming count ids no stored message has, from its bytes to
// the marks stored; the milliseconds it took.
double readReport(int count)
{
    Client client(QDir::tempPath());
    if (!client.ok())
        return -1;
    const std::vector<QJsonObject> stored = client.pushes(1000, 1);
    for (std::size_t from = 0; from < stored.size(); from += PushBatch::kMaxPushes)
        client.receive(std::vector<QJsonObject>(stored.begin() + std::ptrdiff_t(from),
                                                stored.begin() + std::ptrdiff_t(std::min(stored.size(),
                                                                                          from + PushBatch::kMaxPushes))));
    Client::letGo();
    QJsonArray ids;
    for (int i = 0; i < count; ++i)
        ids.append(qint64(1000000) + i);
    const QByteArray bytes = QJsonDocument(QJsonObject{{"event", "messages_read"},
                                                       {"chat_id", qint64(kChat)},
                                                       {"by_id", qint64(kPeer)},
                                                       {"ids", ids}})
                                 .toJson(QJsonDocument::Compact);
    QElapsedTimer t;
    t.start();
    client.batch.nextPush();
    client.router.route(QJsonDocument::fromJson(bytes).object());
    client.batch.commit();
    Client::letGo();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    dropDebugLines();
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    QCommandLineParser parser;
    parser.addOption({"rounds", "rounds per count (the best counts)", "n", "3"});
    parser.addOption({"flood", "texts into an open chat whose server lags", "n"});
    parser.addOption({"lag", "bursts the server answers late in a flood", "b", "10"});
    parser.addOption({"chats", "chats the flood goes into in turn", "c", "1"});
    parser.addOption({"closed", "no window open: nothing of the flood is reported read"});
    parser.addOption({"read-report", "ids a read report names that no message has", "n"});
    parser.addPositionalArgument("counts", "texts answered at once", "[counts ...]");
    parser.process(app);
    if (parser.isSet("flood"))
        return flood({std::max(1, parser.value("flood").toInt()), std::max(0, parser.value("lag").toInt()),
                      std::max(1, parser.value("chats").toInt()), parser.isSet("closed")})
            ? 0
            : 1;
    const int rounds = std::max(1, parser.value("rounds").toInt());
    if (parser.isSet("read-report")) {
        const int count = std::max(1, parser.value("read-report").toInt());
        double best = readReport(count);
        for (int r = 1; r < rounds; ++r)
            best = std::min(best, readReport(count));
        std::printf("a read report naming %d ids no message has: %.1f ms\n", count, best);
        return best >= 0 ? 0 : 1;
    }
    QList<int> counts;
    for (const QString& a : parser.positionalArguments())
        counts << std::max(1, a.toInt());
    if (counts.isEmpty())
        counts = {8000, 16000};
    std::vector<Figures> figures;
    bool whole = true;
    for (int count : counts) {
        Figures f = answerAtOnce(count);
        for (int r = 1; r < rounds; ++r) {
            const Figures again = answerAtOnce(count);
            f.reportMs = std::min(f.reportMs, again.reportMs);
            f.answerMs = std::min(f.answerMs, again.answerMs);
            f.delivered = std::min(f.delivered, again.delivered);
        }
        figures.push_back(f);
        std::printf("%6d texts: reported at sign-in in %8.1f ms, naming %d; answer taken in %8.1f ms; "
                    "%d marked delivered\n",
                    count, f.reportMs, f.named, f.answerMs, f.delivered);
        whole = whole && f.delivered == count;
    }
    if (figures.size() >= 2 && figures.front().answerMs > 0)
        std::printf("answer of %d / answer of %d: %.2f (the counts: %.2f)\n", counts.last(), counts.first(),
                    figures.back().answerMs / figures.front().answerMs, double(counts.last()) / counts.first());
    return whole ? 0 : 1;
}
