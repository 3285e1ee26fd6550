// A flood of incoming messages through the program's own path: a worker
// thread stores each message in the encrypted database in bursts, as the
// pushes of a websocket read are stored, and hands it to its chat as fast as
// it can; the main window (shown, default settings) raises the alerts:
// sounds, popups and minimized conversation windows. Prints the resident
// memory the flood adds, its peak, and the time from the last message to a
// GUI thread that is idle again, beside the same flood into muted chats
// (the anchor: only the list is sorted) and with the alerts but no new
// conversation windows (their share), in the same run. Then the same flood
// into one chat: its window open and active (the page takes every message
// and reads it), and open with its history held (the page waits for its
// first history reply until the flood has passed, as after a reconnect),
// each as a ratio to the flood into that one chat whose window the alerts
// had opened minimized before it (the anchor: the window is made before the
// measured span, as in the program, where the first unread message opened
// it long before). Each flood runs in a process of its own.
// Meant for a real X display: bench/alerts/run starts Xvfb for it.
//   bench_alerts [messages ...]               default 4000 20000, into 20 chats, then into one
//   bench_alerts --chats N --rate N --wait S  rate 0 (default): as fast as the worker can
//   bench_alerts --only chats|window          only the floods into many chats, or into one
//   bench_alerts --flood muted|default|nowindows|minimized|open|held N
//                                             one flood, one result line (what the run starts)
#include "app/MetaTypes.h"
#include "bench/ResidentMemory.h"
#include "core/AppDir.h"
#include "core/GlobalSettings.h"
#include "core/Helpers.h"
#include "core/Resources.h"
#include "core/ThreadCall.h"
#include "core/platform/DataProtection.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "protocol/messaging/PushBatch.h"
#include "core/AFKMonitor.h"
#include "storage/SQLiteManager.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/HistoryPager.h"
#include "ui/chat/MessageStream.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr quint32 kMe = 1;
// Pushes one websocket read brings in a flood.
constexpr int kPushesPerRead = 25;
// The GUI thread counts as idle once it has used less than a tenth of a
// core in every slice for this long.
constexpr int kSliceMs = 50;
constexpr int kQuietMs = 1000;

struct Options
{
    int chats = 20;
    int rate = 0;
    int waitSeconds = 300;
};

// What the one chat's window does during the flood: made by the alerts
// during it (none before), minimized before it, open and active, or open
// with its history held.
enum class Window { Alerts, Minimized, Open, Held };

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Debug lines go nowhere, as with the debug log off; the rest to stderr.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The worker thread's side: stores each push's message and hands it to its
// chat, a read's worth of pushes per turn of the thread's event loop, so
// that the burst's commit and the deferred deletes run between reads as
// they do in the program.
class Feed : public QObject
{
public:
    Feed(SQLiteManager& storage, QList<QSharedPointer<Chat>> chats, int count, int rate)
        : m_storage(storage), m_batch(this), m_chats(std::move(chats)), m_count(count), m_rate(rate)
    {
        m_batch.setDatabase(&storage.database());
    }

    std::atomic<qint64> lastNs{0};
    std::atomic<bool> done{false};

    void start()
    {
        m_started = nowNs();
        read();
    }

private:
    void read()
    {
        for (int i = 0; i < kPushesPerRead && m_sent < m_count; ++i, ++m_sent)
            push(m_sent);
        if (m_sent < m_count) {
            // At a rate: the next read when it is due.
            const qint64 dueNs = m_rate > 0 ? m_started + qint64(m_sent) * 1000000000 / m_rate : 0;
            const int waitMs = int(qMax<qint64>(0, (dueNs - nowNs()) / 1000000));
            QTimer::singleShot(waitMs, this, [this] { read(); });
            return;
        }
        lastNs = nowNs(); // the last message is with its chat; its commit still counts as after it
        m_batch.commit();
        done = true;
    }

    void push(int n)
    {
        m_batch.nextPush();
        const QSharedPointer<Chat>& chat = m_chats.at(n % m_chats.size());
        NewMessage row;
        row.chatId = chat->getId();
        row.text = "Message number " + QByteArray::number(n) + " of the flood, a line of chat.";
        row.date = QDateTime::currentMSecsSinceEpoch();
        row.status = Message::Sent;
        row.serverId = quint64(n + 1);
        row.fromId = chat->getUserId();
        row.verified = true;
        Message* stored = m_storage.messages().create(row);
        if (!stored)
            qFatal("the store refused message %d", n);
        chat->addReceivedMessage(QSharedPointer<Message>(stored, deleteLaterDeleter));
    }

    SQLiteManager& m_storage;
    PushBatch m_batch;
    QList<QSharedPointer<Chat>> m_chats;
    const int m_count;
    const int m_rate;
    int m_sent = 0;
    qint64 m_started = 0;
};

struct Outcome
{
    double grownMb = 0;
    double peakGrownMb = 0;
    double idleAfterMs = -1; // -1: not idle within the wait
    double feedMs = 0;
    int readReports = 0;
    int historyRequests = 0;
};

// Watches the GUI thread's CPU clock from a thread of its own.
Outcome watch(Feed& feed, clockid_t guiClock, std::atomic<bool>& guiCaughtUp, int waitSeconds, qint64 feedStart)
{
    const auto cpuNs = [guiClock] {
        timespec t{};
        clock_gettime(guiClock, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    Outcome outcome;
    while (!feed.done)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    const qint64 last = feed.lastNs;
    outcome.feedMs = (last - feedStart) / 1e6;
    qint64 quietSince = 0;
    qint64 cpu = cpuNs();
    while (nowNs() - last < qint64(waitSeconds) * 1000000000) {
        const qint64 sliceStart = nowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
        const qint64 used = cpuNs() - std::exchange(cpu, cpuNs());
        const qint64 sliceNs = nowNs() - sliceStart;
        if (used * 10 > sliceNs || !guiCaughtUp) {
            quietSince = 0;
            continue;
        }
        if (quietSince == 0)
            quietSince = sliceStart;
        if (nowNs() - quietSince >= qint64(kQuietMs) * 1000000) {
            outcome.idleAfterMs = qMax<qint64>(0, quietSince - last) / 1e6;
            break;
        }
    }
    return outcome;
}

// Opens the chat's conversation window as a click in the list does, wired as
// the program wires it (the user's idle time, read reports counted), and
// waits until it is active and shows its (empty) history.
ChatWindow* openActive(MainWindow& window, const QSharedPointer<Chat>& chat, Outcome& counts)
{
    QObject::connect(&window, &MainWindow::chatWindowCreated, &window, [&counts](ChatWindow* created) {
        if (AFKMonitor* idle = AFKMonitor::instance())
            created->setAwayCheck([idle] { return idle->isAway(); });
        QObject::connect(created, &ChatWindow::messagesRead, created, [&counts] { ++counts.readReports; });
        QObject::connect(created->pager(), &HistoryPager::request, created, [&counts] { ++counts.historyRequests; });
    });
    window.openChat(chat);
    ChatWindow* opened = window.chatWindows()->find(*chat);
    QElapsedTimer waited;
    waited.start();
    while (!(opened && opened->isActiveWindow() && !opened->stream()->isWaiting()
             && opened->chatView()->isPageReady()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!opened || !opened->isActiveWindow())
        qFatal("the conversation window did not become active");
    return opened;
}

// Opens the chat's window minimized, as the alerts open it for an unread
// message, and waits until its page shows its (empty) history.
void openMinimized(MainWindow& window, const QSharedPointer<Chat>& chat)
{
    window.openUnreadChats({chat});
    ChatWindow* opened = window.chatWindows()->find(*chat);
    QElapsedTimer waited;
    waited.start();
    while (!(opened && !opened->stream()->isWaiting() && opened->chatView()->isPageReady())
           && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!opened || !opened->chatView()->isPageReady())
        qFatal("the minimized conversation window did not show its page");
}

// Prints the outcome and ends the process: the chats' last work goes with it.
[[noreturn]] void flood(bool muted, int count, const Options& options, Window one = Window::Alerts)
{
    QThread worker;
    worker.setObjectName(QStringLiteral("worker"));
    SQLiteManager* storage = SQLiteManager::instance();
    storage->moveToThread(&worker);
    worker.start();
    QList<QSharedPointer<Chat>> chats;
    runAndWait(storage, [&] {
        storage->init();
        QByteArray key(32, '\x5a');
        bool fresh = false;
        if (!storage->initDatabase(QString(), key.data(), fresh))
            qFatal("no database: %s", qPrintable(storage->getErrorString()));
        ModelServices::bindMessageStore(&storage->modelStore());
        ModelServices::bindHistoryStore(&storage->history());
        // The chats live on the worker thread, as the protocol client makes them.
        for (int i = 0; i < options.chats; ++i) {
            auto user = QSharedPointer<User>::create();
            user->setId(100 + i);
            user->setLogin(QStringLiteral("peer%1").arg(i));
            auto chat = QSharedPointer<Chat>::create(user);
            chat->setId(10 + i);
            chat->setStatus(ChatStatus::Active);
            chat->setMuted(muted);
            storage->addChat(chat);
            chats << chat;
        }
    });

    MainWindow window;
    window.setSettings(GlobalSettings::instance());
    window.show();
    window.onContactListReceived(chats);
    Outcome counts;
    if (one == Window::Minimized)
        openMinimized(window, chats.first());
    ChatWindow* open = one == Window::Open || one == Window::Held ? openActive(window, chats.first(), counts)
                                                                   : nullptr;
    // Its history held: the page waits, as after a lost connection, until the flood has passed.
    if (open && one == Window::Held)
        open->onDisconnected();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double before = residentMb();
    const double peakBefore = peakResidentMb();

    Feed feed(*storage, chats, count, options.rate);
    feed.moveToThread(&worker);
    std::atomic<bool> guiCaughtUp{false};
    const clockid_t guiClock = [] {
        clockid_t id{};
        pthread_getcpuclockid(pthread_self(), &id);
        return id;
    }();
    Outcome outcome;
    const qint64 feedStart = nowNs();
    std::thread watcher([&] {
        outcome = watch(feed, guiClock, guiCaughtUp, options.waitSeconds, feedStart);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(&feed, [&] {
        feed.start();
    }, Qt::QueuedConnection);
    // Queued to the GUI after everything the feed queued: the GUI has taken
    // in every message once it runs.
    QTimer caughtUp;
    QObject::connect(&caughtUp, &QTimer::timeout, &caughtUp, [&] {
        if (!feed.done)
            return;
        caughtUp.stop();
        QMetaObject::invokeMethod(storage, [&] {
            QMetaObject::invokeMethod(qApp, [&] {
                // The history reply comes: the page takes what waited.
                if (open && one == Window::Held)
                    open->reconnect();
                guiCaughtUp = true;
            }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    });
    caughtUp.start(kSliceMs);
    QCoreApplication::exec();
    watcher.join();
    outcome.grownMb = residentMb() - before;
    outcome.peakGrownMb = peakResidentMb() - peakBefore;
    outcome.readReports = counts.readReports;
    outcome.historyRequests = counts.historyRequests;

    std::printf("%.1f %.1f %.1f %.1f %d %d\n", outcome.grownMb, outcome.peakGrownMb, outcome.idleAfterMs,
                outcome.feedMs, outcome.readReports, outcome.historyRequests);
    std::fflush(stdout);
    std::_Exit(0);
}

bool runFlood(const QString& program, const QString& kind, int count, const Options& options, Outcome& outcome)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--chats"), QString::number(options.chats), QStringLiteral("--rate"),
                          QString::number(options.rate), QStringLiteral("--wait"),
                          QString::number(options.waitSeconds), QStringLiteral("--flood"), kind,
                          QString::number(count)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (f.size() != 6)
        return false;
    outcome = {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toInt(), f[5].toInt()};
    return true;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

QString idleText(double ms, int waitSeconds)
{
    return ms < 0 ? QStringLiteral("not idle after %1 s").arg(waitSeconds)
                  : QStringLiteral("idle %1 s after the last").arg(ms / 1000.0, 0, 'f', 2);
}

// The floods into 20 chats beside the muted anchor, with their goals; false when a goal was missed.
bool manyChats(const QString& program, int count, const Options& options, bool& failed)
{
    Outcome muted, alerts, noWindows;
    if (!runFlood(program, QStringLiteral("muted"), count, options, muted)
        || !runFlood(program, QStringLiteral("default"), count, options, alerts)
        || !runFlood(program, QStringLiteral("nowindows"), count, options, noWindows)) {
        failed = true;
        return false;
    }
    std::printf("%d messages into %d chats, load average now %s\n", count, options.chats, loadAverage().constData());
    const auto print = [&](const char* name, const Outcome& o) {
        std::printf("  %-42s RSS %+7.1f MB (peak %+7.1f, %+7.1f over the anchor), stored in %5.2f s, %s\n",
                    name, o.grownMb, o.peakGrownMb, o.grownMb - muted.grownMb, o.feedMs / 1000.0,
                    qPrintable(idleText(o.idleAfterMs, options.waitSeconds)));
    };
    print("muted chats (anchor):", muted);
    print("alerts, default settings:", alerts);
    print("alerts, new chat windows not opened:", noWindows);
    // The goals, for 20 chats.
    const double mbGoal = count <= 4000 ? 50 : 60;
    const bool mbMet = alerts.grownMb <= mbGoal;
    const bool idleMet = count > 4000 || (alerts.idleAfterMs >= 0 && alerts.idleAfterMs <= 10000);
    std::printf("  goal, default settings: at most %+.0f MB%s: %s\n", mbGoal,
                count <= 4000 ? " and idle within 10 s" : "", mbMet && idleMet ? "met" : "MISSED");
    return mbMet && idleMet;
}

// The floods into one chat with its window open, as ratios to the same
// flood into the window the alerts had opened minimized before it.
void oneChat(const QString& program, int count, Options options, bool& failed)
{
    options.chats = 1;
    Outcome minimized, open, held;
    if (!runFlood(program, QStringLiteral("minimized"), count, options, minimized)
        || !runFlood(program, QStringLiteral("open"), count, options, open)
        || !runFlood(program, QStringLiteral("held"), count, options, held)) {
        failed = true;
        return;
    }
    std::printf("%d messages into one chat, load average now %s\n", count, loadAverage().constData());
    // Ratios over at least 100 ms and 1 MB, so that a near-zero anchor does not blow them up.
    const auto ratio = [](double value, double anchor, double floor) {
        return value < 0 ? QStringLiteral("-") : QString::number(qMax(value, floor) / qMax(anchor, floor), 'f', 1);
    };
    const auto print = [&](const char* name, const Outcome& o) {
        std::printf("  %-42s RSS %+7.1f MB (peak %+7.1f), stored in %5.2f s, %s; %d read reports,"
                    " %d history requests; idle x%s, RSS x%s of the minimized window\n",
                    name, o.grownMb, o.peakGrownMb, o.feedMs / 1000.0,
                    qPrintable(idleText(o.idleAfterMs, options.waitSeconds)), o.readReports, o.historyRequests,
                    qPrintable(ratio(o.idleAfterMs, minimized.idleAfterMs, 100)),
                    qPrintable(ratio(o.grownMb, minimized.grownMb, 1)));
    };
    print("window minimized before the flood (anchor):", minimized);
    print("window open and active:", open);
    print("window open, its history held meanwhile:", held);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Options options;
    QString single;
    QString only;
    QList<int> counts;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const QString next = args.value(i + 1);
        if (a == QLatin1String("--chats") && ++i)
            options.chats = qMax(1, next.toInt());
        else if (a == QLatin1String("--rate") && ++i)
            options.rate = qMax(0, next.toInt());
        else if (a == QLatin1String("--wait") && ++i)
            options.waitSeconds = qMax(1, next.toInt());
        else if (a == QLatin1String("--flood") && ++i)
            single = next;
        else if (a == QLatin1String("--only") && ++i)
            only = next;
        else
            counts << qMax(1, a.toInt());
    }
    if (!single.isEmpty()) {
        qInstallMessageHandler(quietDebug);
        QTemporaryDir dir;
        appDir = dir.path();
        DataProtection::setKeyFilePathForTesting(dir.path() + QStringLiteral("/dp.key"));
        MetaTypes::registerAll();
        Resources::init();
        User::setMyId(kMe);
        if (single == QLatin1String("nowindows"))
            GlobalSettings::instance()->setFOpenNewDialogs(false);
        const Window one = single == QLatin1String("open")        ? Window::Open
                           : single == QLatin1String("held")      ? Window::Held
                           : single == QLatin1String("minimized") ? Window::Minimized
                                                                  : Window::Alerts;
        flood(single == QLatin1String("muted"), counts.value(0, 4000), options, one);
    }

    if (counts.isEmpty())
        counts = {4000, 20000};
    std::printf("on %s %s, %d chats, %s; load average %s\n", qPrintable(QGuiApplication::platformName()),
                qgetenv("DISPLAY").constData(), options.chats,
                options.rate > 0 ? qPrintable(QStringLiteral("%1 messages/s").arg(options.rate))
                                 : "as fast as the worker thread stores them",
                loadAverage().constData());
    std::fflush(stdout);
    bool failed = false;
    bool missed = false;
    for (int count : counts) {
        if (only != QLatin1String("window"))
            missed = !manyChats(app.applicationFilePath(), count, options, failed) || missed;
        if (only != QLatin1String("chats"))
            oneChat(app.applicationFilePath(), count, options, failed);
        if (failed) {
            std::printf("%d messages: a flood failed\n", count);
            return 1;
        }
        std::fflush(stdout);
    }
    return missed ? 2 : 0;
}
