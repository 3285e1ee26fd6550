// Download and decrypt throughput at a user's scale: one file fetched from
// the loopback file service through the program's own download (a Download
// decrypting into its partial file, the message told of the progress, a store
// receiving the progress calls in a thread of its own), beside curl fetching
// the same bytes plus `openssl enc -d` in the same run. Prints both rates,
// their ratio, the peak memory the download adds, the store calls it made
// and the load average.
// Usage: bench_download [MiB, default 200]

#include "core/Deployment.h"
#include "model/Message.h"
#include "model/ModelServices.h"
#include "tests/support/TestPki.h"
#include "tests/support/VarnoServer.h"
#include "tests/transport/files/FileFixtures.h"
#include "transport/files/Download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr int kRounds = 2;
// The least ratio of the download's rate to the anchor's that passes: 240 MiB/s beside 300 gives
// 0.80 and is enough.
constexpr double kGoal = 0.8;

// Receives the queued progress calls as the storage would, and counts them.
// Counts the file data writes, each queued to the thread it lives in as the
// real store's are.
class CountingStore : public QObject, public MessageStore
{
    Q_OBJECT
public:
    // Atomic because the store's thread adds to it while the main thread resets and reads it.
    std::atomic<int> calls{0};

    // This and the overrides up to saveStatus only satisfy the interface with empty answers; the
    // benchmark makes its Message objects itself.
    Message* createNewMessage(const NewMessage&) override { return nullptr; }
    quint64 updateMessageId(quint64 localId) override { return localId; }
    QSharedPointer<Message> getLastMessage(quint32) override { return {}; }
    QList<MsgGap> getGaps(quint32, quint64, quint64) override { return {}; }
    void removeMessage(quint64) override {}
    void saveStatus(quint64, Message::Status) override {}
    void saveFileData(quint64, float, const QString&, const QByteArray&, qint64, const QString&) override
    {
        // The caller only posts an event and goes on; the count rises when the store thread's
        // event loop gets to it. The arguments are dropped, so no file data is kept.
        QMetaObject::invokeMethod(this, [this] { ++calls; }, Qt::QueuedConnection);
    }
};

// Returns the rest of the first line that starts with the prefix, trimmed, or nothing if the file
// can't be opened or no line fits. The empty default prefix fits the first line, which is how the
// load average is read.
QByteArray readLine(const QString& path, const QByteArray& prefix = QByteArray())
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

// Peak resident memory of this process in KiB, after resetting the peak.
qint64 peakKiB() { return readLine(QStringLiteral("/proc/self/status"), "VmHWM:").split(' ').first().toLongLong(); }

// On Linux, writing 5 to clear_refs sets the peak (VmHWM) back to the current resident size. If
// the file can't be opened the old peak stands, and only growth beyond it would show.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Waits without a time limit and accepts only a normal exit with code 0, so a program that can't
// be started, crashes or reports an error counts as failed. Starting the process is part of the
// time the caller measures.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ok;
}

struct Timing
{
    // 1e30 stands for no round yet, so the first successful time replaces it; 0 stands for a
    // failed round.
    double seconds = 1e30;
    qint64 addedKiB = 0;
};

// Times one round and merges it into best: the shortest time and the largest memory growth, which
// may come from different rounds. A failure sets the time to 0, and as later rounds take the
// minimum it stays 0. The memory is that of this process alone, so curl and openssl don't appear
// in it.
void keepBest(Timing& best, const std::function<bool()>& work)
{
    resetPeak();
    const qint64 before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    if (!work()) {
        best.seconds = 0;
        return;
    }
    best.seconds = qMin(best.seconds, double(timer.nsecsElapsed()) / 1e9);
    best.addedKiB = qMax(best.addedKiB, peakKiB() - before);
}

// MiB per second, or 0 both for a failed series and for one with no round yet; the bound 1e29
// catches the starting value 1e30.
double rate(qint64 bytes, const Timing& t)
{
    return t.seconds > 0 && t.seconds < 1e29 ? double(bytes) / double(kMiB) / t.seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<QSharedPointer<Message>>();
    const QStringList args = app.arguments();
    // The 7 extra bytes keep the size off the 16-byte AES block, so the last block is a padded
    // one: 200 MiB + 7 is 209,715,207 bytes, and 209,715,216 encrypted.
    const qint64 size = (args.size() > 1 ? args.at(1).toLongLong() : 200) * kMiB + 7;
    QTemporaryDir dir;
    TestPki pki;
    if (!pki.createCa("ca") || !pki.createServerCertificate("server", "ca", {"127.0.0.1"})) {
        std::fprintf(stderr, "no certificates: %s\n", qPrintable(pki.lastError()));
        return 2;
    }
    // Gives the program's own transport the test CA; curl gets the same one through --cacert.
    Deployment::overrideCaForTesting(pki.certificatePem("ca"));
    VarnoServer server;
    if (!server.start(pki, "server")) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 2;
    }
    const QString baseUrl = QStringLiteral("https://127.0.0.1:%0").arg(server.port());

    // The file as the service holds it after an upload.
    const QString id = QStringLiteral("benchdownload");
    const QString plain = dir.filePath("plain.bin");
    QByteArray key = FileFixtures::newKey();
    const QByteArray iv = FileFixtures::newIv();
    // Old records are dropped before asking, so the file_info waited for below is the answer to
    // this command.
    server.clearRecords();
    server.command({{"cmd", "file_info"}, {"id", id}});
    const QString stored = server.waitForRecord(QStringLiteral("file_info")).value("path").toString();
    // The order matters: the plain file has to exist before openssl encrypts it straight to the
    // path the server named. That takes the place of an upload.
    if (stored.isEmpty() || !FileFixtures::writeRandomFile(plain, size, 1)
        || !run("openssl", {"enc", "-aes-256-cbc", "-K", key.toHex(), "-iv", iv.toHex(), "-in", plain, "-out", stored})) {
        std::fprintf(stderr, "cannot put the file in place\n");
        return 2;
    }

    QThread storeThread;
    CountingStore store;
    // Moved before the thread starts; from then on the queued calls run in that thread's event
    // loop.
    store.moveToThread(&storeThread);
    storeThread.start();
    ModelServices::bindMessageStore(&store);

    QNetworkAccessManager manager;
    Timing anchor, ours;
    bool same = true;
    int storeCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString fetched = dir.filePath("curl.enc");
        const QString decrypted = dir.filePath("curl.dec");
        // Fetching and decrypting run one after the other and count as one time; if curl fails,
        // openssl is not started.
        keepBest(anchor, [&] {
            return run("curl", {"-sS", "--fail", "--cacert", pki.certificatePath("ca"), "-o", fetched,
                                baseUrl + "/file/" + id})
                && run("openssl",
                       {"enc", "-d", "-aes-256-cbc", "-K", key.toHex(), "-iv", iv.toHex(), "-in", fetched, "-out",
                        decrypted});
        });
        same = same && FileFixtures::sameFiles(decrypted, plain);
        QFile::remove(fetched);
        QFile::remove(decrypted);

        const QString name = QStringLiteral("ours-%0.bin").arg(round);
        const QSharedPointer<Message> message(new Message(quint64(round + 1)));
        // Reset each round, so the number printed is that of the last round, not a sum.
        store.calls = 0;
        bool finished = false;
        // The Download is made and destroyed inside the timed work, so both are part of its time.
        keepBest(ours, [&] {
            Download download(&manager, baseUrl, dir.path(), name, id, message, size, key, iv);
            QEventLoop loop;
            QObject::connect(&download, &TransferRecord::done, &loop, &QEventLoop::quit);
            download.start();
            // A download that is already done after start() has sent its signal before the loop
            // ran. Entering the loop then would wait for a quit that never comes.
            if (!download.isDone())
                loop.exec();
            finished = message->getLastError().isEmpty();
            return finished;
        });
        if (!finished)
            std::fprintf(stderr, "download failed: %s\n", qPrintable(message->getLastError()));
        QCoreApplication::processEvents();
        storeCalls = store.calls;
        // The copies are compared outside the timed work, and one difference in any round keeps
        // same false to the end.
        same = same && FileFixtures::sameFiles(dir.filePath(name), plain);
        QFile::remove(dir.filePath(name));
    }
    // The store is unbound first, then its thread is ended and waited for: the store and the
    // thread are locals of main, and a QThread must not be destroyed while it runs.
    ModelServices::bindMessageStore(nullptr);
    storeThread.quit();
    storeThread.wait();
    key.fill(0);

    // The lower bound keeps an anchor rate of 0 from being a divisor.
    const double ratio = rate(size, ours) / qMax(rate(size, anchor), 1e-9);
    std::printf("file: %lld bytes from the loopback file service, best of %d\n", size, kRounds);
    std::printf("curl + openssl enc -d  %8.1f MiB/s (separate processes)\n", rate(size, anchor));
    std::printf("Download               %8.1f MiB/s (+%lld KiB peak, %d store calls)   ratio %.2f\n",
                rate(size, ours), ours.addedKiB, storeCalls, ratio);
    std::printf("load average: %s\n", readLine(QStringLiteral("/proc/loadavg")).constData());
    std::printf("every copy equals the file: %s\n", same ? "yes" : "NO");
    // The exit code is 0 only if every copy matched and the goal was met, 1 if not, and 2 if the
    // setup failed.
    const bool ok = same && ratio >= kGoal;
    std::printf("%s: download at least %.1f of curl + openssl's rate\n", ok ? "PASS" : "FAIL", kGoal);
    return ok ? 0 : 1;
}

#include "main.moc"
