// Time to show the contact list on the GUI thread, from the protocol
// client's list handed to the main window (the rows, the hidden new-chat
// dialog's candidates, the sort) to the list standing, for 100 contacts (the
// anchor), 1,000 and 10,000; then the same list handed over again, as at
// every reconnect. Prints each size's time and its ratio to the anchor beside
// the ratio n log n growth allows, and the sorts the list and the dialog's
// list went through on the second hand-over. Median of several rounds.
// Runs offscreen by itself.
//   bench_contacts [rounds] [largest size, 10000 by default]
#include "core/AppDir.h"
#include "core/Resources.h"
#include "model/Chat.h"
#include "model/User.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr quint32 kMe = 5;

QList<QSharedPointer<Chat>> contacts(int count)
{
    QList<QSharedPointer<Chat>> chats;
    for (int i = 0; i < count; ++i) {
        auto user = QSharedPointer<User>::create();
        const quint32 id = quint32(100 + i);
        user->setId(id);
        user->setLogin(QStringLiteral("contact%1").arg(i));
        user->setNickname(QStringLiteral("Contact number %1").arg((i * 7919) % count));
        user->setOnline(i % 5 == 0);
        auto chat = QSharedPointer<Chat>::create(user);
        chat->setId(id);
        chat->setStatus(i % 50 == 7 ? ChatStatus::RequestReceived : ChatStatus::Active);
        chat->setLastActive(quint64((i * 104729) % 100000));
        chats.append(chat);
    }
    return chats;
}

// Counts the sorts of a list's model (each one changes its layout).
struct SortCounter
{
    explicit SortCounter(QListWidget* list)
    {
        QObject::connect(list->model(), &QAbstractItemModel::layoutChanged, [this] { ++sorts; });
    }
    int sorts = 0;
};

struct Figure
{
    double first = 0;
    double again = 0;
    int sortsAgain = 0;
};

double handOver(MainWindow& w, const QList<QSharedPointer<Chat>>& chats)
{
    QElapsedTimer timer;
    timer.start();
    w.onContactListReceived(chats);
    QApplication::processEvents(); // the queued resorts and window openings
    return double(timer.nsecsElapsed()) / 1e6;
}

Figure measure(int count, int rounds)
{
    std::vector<double> first, again;
    int sortsAgain = 0;
    for (int round = 0; round < rounds; ++round) {
        MainWindow w;
        SortCounter mainList(w.findChild<QListWidget*>(QStringLiteral("contactList")));
        SortCounter candidates(w.findChild<QListWidget*>(QStringLiteral("candidateList")));
        const QList<QSharedPointer<Chat>> chats = contacts(count);
        first.push_back(handOver(w, chats));
        const int before = mainList.sorts + candidates.sorts;
        again.push_back(handOver(w, chats));
        sortsAgain = mainList.sorts + candidates.sorts - before;
        if (w.findChild<QListWidget*>(QStringLiteral("contactList"))->count() != count)
            std::fprintf(stderr, "the list shows %d rows of %d\n",
                         w.findChild<QListWidget*>(QStringLiteral("contactList"))->count(), count);
        w.clear();
    }
    std::sort(first.begin(), first.end());
    std::sort(again.begin(), again.end());
    return {first[first.size() / 2], again[again.size() / 2], sortsAgain};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows' debug lines would be most of the time measured.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int largest = argc > 2 ? atoi(argv[2]) : 10000;
    Resources::init();
    QTemporaryDir dir;
    appDir = dir.path();
    User::setMyId(kMe);
    const int anchorSize = 100;
    const Figure anchor = measure(anchorSize, rounds);
    std::printf("%6d contacts: shown in %8.1f ms, again (reconnect) %8.1f ms, sorts on the reconnect %d (anchor)\n",
                anchorSize, anchor.first, anchor.again, anchor.sortsAgain);
    for (int count : {1000, 10000}) {
        if (count > largest)
            break;
        const Figure f = measure(count, count > 1000 ? 1 : rounds);
        const double nLogN = (count * std::log(double(count))) / (anchorSize * std::log(double(anchorSize)));
        std::printf("%6d contacts: shown in %8.1f ms, again (reconnect) %8.1f ms, sorts on the reconnect %d; "
                    "%.1f times the anchor (n log n allows %.1f), reconnect %.1f times\n",
                    count, f.first, f.again, f.sortsAgain, f.first / anchor.first, nLogN, f.again / anchor.again);
    }
    return 0;
}
