// A flood of incoming messages against the main window's alerts, with the
// default settings: the resident memory it adds and the time the GUI thread
// stays busy after the last message. The anchor is the same flood into muted
// chats (alerts off: the list is only sorted), measured in the same run.
// Runs offscreen by itself.
//   bench_alerts [messages] [messages per second] [chats]
#include "bench/ResidentMemory.h"
#include "core/AppDir.h"
#include "core/GlobalSettings.h"
#include "core/Resources.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

int kChats = 20;
constexpr quint32 kMe = 1;

struct Outcome
{
    double grownMb = 0;
    double busyAfterLastMs = 0;
};

Outcome flood(const GlobalSettings& settings, bool muted, int count, int perSecond)
{
    MainWindow window;
    window.setSettings(&settings);
    QList<QSharedPointer<Chat>> chats;
    for (int i = 0; i < kChats; ++i) {
        auto user = QSharedPointer<User>::create();
        user->setId(100 + i);
        user->setLogin(QStringLiteral("peer%1").arg(i));
        auto chat = QSharedPointer<Chat>::create(user);
        chat->setId(10 + i);
        chat->setStatus(ChatStatus::Active);
        chat->setMuted(muted);
        chats << chat;
    }
    window.onContactListReceived(chats);
    QCoreApplication::processEvents();
    const double before = residentMb();

    // Batches every 10 ms at the rate asked for, as a server's pushes come.
    const int perBatch = qMax(1, perSecond / 100);
    int sent = 0;
    QElapsedTimer sinceLast;
    Outcome outcome;
    QEventLoop loop;
    QTimer batches;
    batches.setInterval(10);
    QObject::connect(&batches, &QTimer::timeout, [&] {
        for (int i = 0; i < perBatch && sent < count; ++i, ++sent) {
            const QSharedPointer<Chat>& chat = chats.at(sent % kChats);
            auto message = QSharedPointer<Message>::create(quint64(sent + 1));
            message->setChatId(chat->getId());
            message->setFromId(chat->getUserId());
            message->setText("Message number " + QByteArray::number(sent) + " of the flood, a line of chat.");
            message->setServerId(quint64(sent + 1));
            message->setDate(QDateTime::currentDateTime());
            message->setStatus(Message::Delivered, true);
            emit chat->messageReceived(message);
        }
        if (sent < count)
            return;
        batches.stop();
        sinceLast.start();
        // Queued after every alert and every sort the flood asked for.
        QTimer::singleShot(0, &loop, [&] {
            outcome.busyAfterLastMs = sinceLast.nsecsElapsed() / 1e6;
            loop.quit();
        });
    });
    batches.start();
    loop.exec();
    outcome.grownMb = residentMb() - before;
    window.clear();
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    appDir = dir.path();
    Resources::init();
    User::setMyId(kMe);
    const int count = argc > 1 ? atoi(argv[1]) : 20000;
    const int rate = argc > 2 ? atoi(argv[2]) : 2000;
    if (argc > 3)
        kChats = qMax(1, atoi(argv[3]));
    GlobalSettings settings;

    flood(settings, true, qMin(count, 1000), rate); // warms the allocator and the caches for both
    const Outcome off = flood(settings, true, count, rate);
    // The same without the conversation windows the alerts open (minimized,
    // with no page until seen, keeping the newest messages of their chat):
    // the alerts' own share. Before the run with the windows, whose memory
    // is not all given back.
    settings.setFOpenNewDialogs(false);
    const Outcome noWindows = flood(settings, false, count, rate);
    settings.setFOpenNewDialogs(true);
    const Outcome on = flood(settings, false, count, rate);
    std::printf("%d messages at %d/s into %d chats\n", count, rate, kChats);
    const auto print = [&off](const char* name, const Outcome& o) {
        std::printf("%-40s RSS %+7.1f MB (%+7.1f over the anchor), GUI busy %5.0f ms after the last\n", name,
                    o.grownMb, o.grownMb - off.grownMb, o.busyAfterLastMs);
    };
    print("alerts off, muted chats (anchor):", off);
    print("alerts on, default settings:", on);
    print("alerts on, new chat windows not opened:", noWindows);
    return 0;
}
