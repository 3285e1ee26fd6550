// Time to show a conversation of 1,000 messages from the local store: from
// opening the window (the history page read from the encrypted database,
// the window made and shown, the messages handed to it) to the last message
// standing on the page. Median and best of several rounds, milliseconds.
// Runs offscreen by itself.
//   bench_chat [rounds]
#include "core/AppDir.h"
#include "core/Resources.h"
#include "model/Chat.h"
#include "model/User.h"
#include "storage/database/Database.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageRow.h"
#include "storage/messages/MessageTable.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWebFrame>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Sets the rows written, the page asked for and the count the result is checked against, so the
// three agree.
constexpr int kMessages = 1000;
constexpr quint32 kChatId = 1;
constexpr quint32 kMe = 1;
constexpr quint32 kPartner = 2;

// Writes all rows in one transaction. An insert that returns 0 ends the filling early, before the
// commit.
bool fill(Database& db)
{
    MessageTable messages(db);
    Database::Transaction transaction(db);
    // 1,000 steps of 600,000 ms reach back just under seven days, so the newest message is dated
    // ten minutes before now.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kMessages) * 600000;
    for (int i = 0; i < kMessages; ++i) {
        NewMessage r;
        r.chatId = kChatId;
        r.text = QByteArray("Message number ") + QByteArray::number(i) + " with a few words of ordinary chat text.";
        r.date = start + qint64(i) * 600000; // ten minutes apart: a date line every 144 messages
        r.status = Message::Read;
        // Server ids run from 1 to 1,000 in order of date; the page request in showOnce counts on
        // that upper end.
        r.serverId = quint64(i + 1);
        // Every third message, starting with the first, is the user's own: 334 of the 1,000, the
        // other 666 from the partner.
        r.fromId = i % 3 ? kPartner : kMe;
        r.verified = true;
        if (messages.insert(r) == 0)
            return false;
    }
    return transaction.commit().ok();
}

// Asks the page itself how many message elements its document holds, so a message counts once its
// element exists, not when it was handed over. A result that is no number reads as 0.
int shownBlocks(ChatWindow& window)
{
    return window.chatView()->page()->mainFrame()
        ->evaluateJavaScript(QStringLiteral("document.getElementsByClassName('message').length"))
        .toInt();
}

double showOnce(Database& db, const QSharedPointer<Chat>& chat)
{
    QElapsedTimer timer;
    timer.start();
    HistoryQueries history(db);
    // The bound 1,001 is one above the highest server id that fill gave out.
    QList<QSharedPointer<Message>> page = history.historyPage(kChatId, quint64(kMessages) + 1, true, kMessages);
    ChatWindow window(chat);
    window.show();
    window.setHistory(page, false); // newest first, as the store gives it
    // The event loop has to run here for the page to take in its messages. Each pass handles
    // events for about 5 ms at most, then counts again; an empty page skips the loop.
    while (shownBlocks(window) < page.size())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Taken before the window is destroyed at the return, so tearing it down is not in the figure.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (page.size() != kMessages)
        std::fprintf(stderr, "the store gave %d messages\n", int(page.size()));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is no number gives 0 and is raised to 1, so the list of times is never empty when
    // the median and best are read.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    Resources::init();
    QTemporaryDir dir;
    // The folder is declared before the database, so it is deleted only after the database object
    // is gone.
    appDir = dir.path();
    QByteArray key(32, '\0');
    for (char& c : key)
        c = char(QRandomGenerator::global()->bounded(256));
    Database db;
    db.registerConnection();
    bool fresh = false;
    // The filling runs only if the database opened; either failure ends the program with 1.
    if (!db.open(QString(), key.data(), fresh) || !fill(db)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(db.errorString()));
        return 1;
    }
    // The ids set here have to match those fill wrote: the user 1, the partner 2 and the chat 1.
    User::setMyId(kMe);
    auto partner = QSharedPointer<User>::create();
    partner->setId(kPartner);
    partner->setLogin(QStringLiteral("partner"));
    auto chat = QSharedPointer<Chat>::create(partner);
    chat->setId(kChatId);
    chat->setStatus(ChatStatus::Active);

    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        times.push_back(showOnce(db, chat));
        std::printf("round %d: %.1f ms\n", round + 1, times.back());
    }
    std::sort(times.begin(), times.end());
    // With the default 7 rounds the median is the fourth time; with an even number it is the upper
    // of the two middle ones.
    std::printf("%d messages from the store to the page: median %.1f ms, best %.1f ms (%d rounds)\n", kMessages,
                times[times.size() / 2], times.front(), rounds);
    return 0;
}
