// One client for the end-to-end tests: signs up (or in) on the test server
// with its own program folder, database and session, and then follows
// commands from stdin, one per line:
//   add <user id>                 add a contact
//   send <chat id> <text>         send a text (the rest of the line, UTF-8)
//   send_many <chat id> <n>       send n short texts at once ("bulk 0" ...)
//   edit <chat id> <local id> <text>
//   export_key <file>             write the device's private key (test only)
//   delete_device <device id>     delete a device of the own account (with the password)
//   flood <chat id> <ms>          the debug flood tool on that chat
//   stop_flood                    stops it; reports "flood_stopped" (ticks)
//   send_file <chat id> <path>    send a file message
//   download <chat id> <local id> download the file of a received file message
//   cancel <local id>             cancel the transfer of a file message, as its window's menu does
//   log_out                       log the account out, as the main menu does
//   change_password <old> <new>   change the account password
//   group <name> <user id>...     create a group chat with these users
//   join <chat id> <user id>...   add these users to one's group chat
//   rename <chat id> <name>       give a chat a name of one's own
//   leave <chat id>               remove the contact or leave the group chat
//   remove <chat id> <user id>    remove a member from one's group chat
//   read <chat id> <server id>... report messages read
//   delete <chat id> <server id>... delete own messages for everyone
//   clear <chat id> <server id>   clear the chat's history for everyone up to the id
//   lifetime <chat id> <seconds>  set the chat's message lifetime (0: none)
//   history <chat id> [<anchor>]  a page of older messages (anchor 0: the newest)
//   count <chat id>               the chat's stored messages and gaps
//   stored <chat id>              every stored message of the chat
//   download_all                  the whole history of every chat
//   find <chat id> <anchor> <text> a text search down from the anchor's server id
//   find_date <chat id> <date>    a search for the first messages of a day (yyyy-MM-dd)
//   clear_local <chat id> <id>    local history up to a server id
//   clear_all_local               every chat's local history
//   stats                         the server's and the local message counts
//   sync                          "Sync chat history": the counts, then (as the progress window
//                                 does once they come) the whole history of every chat
//   quit
// With --resume it signs neither up nor in: the client resumes its stored session.
// With --windows it runs on an offscreen display and takes the commands of
// conversation windows too (PeerWindows.h).
// --device-key <file> takes the device key of a sign-up from that PEM file
// (a pair made earlier in the test run) instead of making one.
// --keepalive <ms> shortens the connection's ping, pong and handshake timers.
// --reply-deadline <ms> shortens the time the sign-in, the contact list and a
// sent message wait for their answers before the connection is given up.
// --language <code> shows the program's texts in that language (as its settings do).
// --hard-limit <bytes> ends the connection under a message going on past that
// many bytes (default WebSocketWrapper::kMaxDiscardedBytes).
// --quiet drops debug messages, as the program does while its debug log is off
// (the default): the benches measure what a user runs.
// It reports JSON records on stdout, one per line: "ready" (user_id,
// device_id), "contacts" (chats: the chat ids; list: chat_id, status and unread count of
// each; total_unread: the count over all chats, which the tray shows), "chat" (chat_id), "sent" (local_id),
// "status" (local_id or server_id, status), "received" (chat_id, server_id,
// from_id, text, verified, local_id, file, file_name, display: the text the page shows, unread),
// "edited" (server_id, text, verified), "exported",
// "uploaded" (local_id, error), "downloaded" (local_id, path, error),
// "password_changed" (ok), "devices" (ids of the own devices, or error), "chat_removed" (chat_id), "removed" (chat_id, ids), "cleared" (chat_id, up_to),
// "connection" (up: the server connection came up or went down), "answer" (text: what the login
// page shows), "storage" (text: the main window's notice of a disk that refuses the account's data,
// empty once it stores again), "withdrawn" (local_id: an own
// message dropped from the window), "stored" (chat_id, messages: local_id, server_id, from_id,
// status, text, verified),
// "history" (chat_id, ids,
// texts, verified: every message of the page verified, unverified: the ids of those that are not), "count" (chat_id,
// messages: stored with server ids up to the chat's newest, all chats; gaps;
// undelivered: received messages whose delivery is not reported), "history_downloaded" (unreadable:
// the messages held that the device cannot read),
// "history_download_failed" (reason: the text the progress window shows after its
// "History could not be synchronized: "), "text_found" (chat_id, server_id: 0 when nothing
// was found, ids: the page shown), "date_found" (chat_id, ids), "local_cleared", "stats" (server,
// local), "stats_failed" (reason: why the statistics could not be had), "committed" (received: the "received" records just before it, which one stored
// burst of pushes handed over); "chat" also carries is_group, the chat's custom name, its unread
// count and newest server id, again whenever the chat changes.
#include "app/ModelBinding.h"
#include "core/AppDir.h"
#include "core/Crypto.h"
#include "core/DebugOutput.h"
#include "core/Deployment.h"
#include "core/GlobalSettings.h"
#include "core/Helpers.h"
#include "core/platform/DataProtection.h"
#include "model/Chat.h"
#include "model/Device.h"
#include "model/Tester.h"
#include "model/FileDescription.h"
#include "model/HistoryRequest.h"
#include "model/User.h"
#include "protocol/MessagingService.h"
#include "protocol/NetworkManager.h"
#include "protocol/account/AccountKeys.h"
#include "protocol/account/PasswordChange.h"
#include "protocol/history/HistoryService.h"
#include "protocol/messaging/PushBatch.h"
#include "protocol/messaging/UserSearch.h"
#include "storage/SQLiteManager.h"
#include "tests/protocol/messaging/PeerWindows.h"
#include "transport/WebSocket.h"
#include "transport/files/FileTransferer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTranslator>
#include <QUrl>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

void emitRecord(const QJsonObject& record)
{
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

// A text as records carry it: one past 1 MiB as its first 64 bytes and its
// size ("<head>...(<n> bytes)"), so that a flood of large messages does not
// flood the test's pipe as well.
QString recordText(const QByteArray& text)
{
    constexpr int kWhole = 1024 * 1024;
    if (text.size() <= kWhole)
        return QString::fromUtf8(text);
    return QString::fromUtf8(text.left(64)) + QStringLiteral("...(%1 bytes)").arg(text.size());
}

// The server ids of a page of messages, as records carry them.
QJsonArray pageIds(const QList<QSharedPointer<Message>>& page)
{
    QJsonArray ids;
    for (const QSharedPointer<Message>& m : page)
        ids.append(qint64(m->getServerId(true)));
    return ids;
}

// The "received" records since the last "committed" one.
int& receivedSinceCommit()
{
    static int count = 0;
    return count;
}

char* secretCopy(const QByteArray& text)
{
    char* buffer = new char[std::size_t(text.size())];
    std::memcpy(buffer, text.constData(), std::size_t(text.size()));
    return buffer;
}

class Peer : public QObject
{
public:
    Peer(const QString& login, const QByteArray& password, bool signUp, bool resume)
        : m_login(login), m_password(password), m_signUp(signUp), m_resume(resume)
    {
        NetworkManager* net = NetworkManager::instance();
        connect(net, &NetworkManager::loginComplete, this, [this](bool ok) { onLogin(ok); });
        connect(net, &NetworkManager::connected, this, [this] {
            emitRecord({{"event", "connection"}, {"up", true}});
            onConnected();
        });
        connect(net, &NetworkManager::disconnected, this,
                [] { emitRecord({{"event", "connection"}, {"up", false}}); });
        connect(net, &NetworkManager::serverAnswer, this,
                [](const QString& text) { emitRecord({{"event", "answer"}, {"text", text}}); });
        connect(net, &NetworkManager::storageNotice, this,
                [](const QString& text) { emitRecord({{"event", "storage"}, {"text", text}}); });
        connect(&net->messaging()->contacts(), &ContactSync::contatListRecived, this, [this](const QList<QSharedPointer<Chat>>& chats) {
            QJsonArray ids, list;
            for (const QSharedPointer<Chat>& chat : chats) {
                watch(chat);
                ids.append(qint64(chat->getId()));
                list.append(QJsonObject{{"chat_id", qint64(chat->getId())}, {"status", int(chat->getStatus())},
                                        {"unread", chat->getUnreadCount()}});
            }
            emitRecord({{"event", "contacts"}, {"chats", ids}, {"list", list},
                        {"total_unread", Chat::getTotalUnreadCount()}});
        });
        connect(net->userSearch(), &UserSearch::found, this, [](const QList<QSharedPointer<User>>& users) {
            QJsonArray found;
            for (const QSharedPointer<User>& user : users)
                found.append(QJsonObject{{"id", qint64(user->getId())}, {"login", user->getLogin()},
                                         {"online", user->isOnline()}});
            emitRecord({{"event", "found"}, {"users", found}});
        });
        connect(&net->messaging()->contacts(), &ContactSync::contactAdded, this, [](const QSharedPointer<Chat>& chat) {
            watch(chat);
            reportChat(*chat);
        });
        connect(&net->history()->fullDownload(), &FullHistoryDownload::historyDownloadFinished, this,
                [](int unreadable) { emitRecord({{"event", "history_downloaded"}, {"unreadable", unreadable}}); });
        connect(&net->history()->fullDownload(), &FullHistoryDownload::historyDownloadFailed, this,
                [](const QString& reason) { emitRecord({{"event", "history_download_failed"}, {"reason", reason}}); });
        connect(&net->history()->fullDownload(), &FullHistoryDownload::deletingLocalHistoryFinished, this,
                [] { emitRecord({{"event", "local_cleared"}, {"chat_id", 0}}); });
        connect(&net->history()->statuses(), &MessageStatuses::messagesStatsReceived, this,
                [this, net](int server, int local) {
                    emitRecord({{"event", "stats"}, {"server", server}, {"local", local}});
                    if (std::exchange(m_syncing, false))
                        net->downloadAllHistory(true);
                });
        connect(&net->history()->statuses(), &MessageStatuses::messagesStatsFailed, this,
                [](const QString& reason) { emitRecord({{"event", "stats_failed"}, {"reason", reason}}); });
        connect(net, &NetworkManager::devicesUpdated, this, [] {
            QJsonArray ids;
            for (const QSharedPointer<Device>& device : User::getMyDevices())
                ids.append(qint64(device->getId()));
            emitRecord({{"event", "devices"}, {"ids", ids}});
        });
        connect(net, &NetworkManager::errorDeviceUpdated, this,
                [] { emitRecord({{"event", "devices"}, {"error", true}}); });
        connect(net->passwordChange(), &PasswordChange::passwordChanged, this,
                [](bool ok) { emitRecord({{"event", "password_changed"}, {"ok", ok}}); });
    }

    static void reportChat(const Chat& chat)
    {
        emitRecord({{"event", "chat"}, {"chat_id", qint64(chat.getId())}, {"is_group", chat.isGroup()},
                    {"name", chat.getCustomName()}, {"status", int(chat.getStatus())},
                    {"unread", chat.getUnreadCount()}, {"last_message_id", qint64(chat.getLastMessageId())}});
    }

    // The peer holds its chats as the main window does; the registries do not own them.
    static QList<QSharedPointer<Chat>>& chats()
    {
        static QList<QSharedPointer<Chat>> held;
        return held;
    }

    static void watch(const QSharedPointer<Chat>& chat)
    {
        QList<QSharedPointer<Chat>>& held = chats();
        if (!chat || held.contains(chat))
            return;
        held.append(chat);
        Chat* c = chat.data();
        connect(c, &Chat::dataUpdated, c, [c] { reportChat(*c); });
        connect(c, &Chat::messageReceived, c, [c](const QSharedPointer<Message>& m) {
            if (m->isMine() && m->getServerId(true) == 0) {
                if (m->isFile())
                    reportTransfer(m, "uploaded");
                return;   // the own message as it is being sent
            }
            messages().insert(m->getId(), m);
            ++receivedSinceCommit();
            emitRecord({{"event", "received"}, {"chat_id", qint64(c->getId())},
                        {"server_id", qint64(m->getServerId(true))}, {"from_id", qint64(m->getFromId())},
                        {"text", recordText(m->getText())}, {"verified", m->isVerified()},
                        {"local_id", qint64(m->getId())}, {"file", m->isFile()},
                        {"file_name", FileDescription::parse(m->getText()).name()},
                        {"display", recordText(Message::getDisplayText(m, c).toUtf8())},
                        {"unread", c->getUnreadCount()}});
        });
        connect(c, &Chat::messageServerIdReceived, c, [](qulonglong localId, qulonglong serverId) {
            emitRecord({{"event", "status"}, {"local_id", qint64(localId)}, {"server_id", qint64(serverId)},
                        {"status", "sent"}});
        });
        connect(c, &Chat::messageError, c, [](qulonglong localId) {
            emitRecord({{"event", "status"}, {"local_id", qint64(localId)}, {"status", "error"}});
        });
        connect(c, &Chat::messagesStatusChanged, c, [](const QMap<quint64, Message::Status>& statuses) {
            for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
                emitRecord({{"event", "status"}, {"server_id", qint64(it.key())},
                            {"status", it.value() == Message::Read ? "read" : "delivered"}});
        });
        connect(c, &Chat::historyRequestFinished, c, [c](const QList<QSharedPointer<Message>>& page, bool) {
            QJsonArray ids, texts, unverified;
            for (const QSharedPointer<Message>& m : page) {
                ids.append(qint64(m->getServerId(true)));
                texts.append(recordText(m->getText()));
                if (!m->isVerified())
                    unverified.append(qint64(m->getServerId(true)));
            }
            emitRecord({{"event", "history"}, {"chat_id", qint64(c->getId())}, {"ids", ids}, {"texts", texts},
                        {"verified", unverified.isEmpty()}, {"unverified", unverified}});
        });
        connect(c, &Chat::searchFinished, c, [c](qulonglong serverId, const QList<QSharedPointer<Message>>& page) {
            emitRecord({{"event", "text_found"}, {"chat_id", qint64(c->getId())}, {"server_id", qint64(serverId)},
                        {"ids", pageIds(page)}});
        });
        connect(c, &Chat::dateSearchFinished, c, [c](const QList<QSharedPointer<Message>>& page) {
            emitRecord({{"event", "date_found"}, {"chat_id", qint64(c->getId())}, {"ids", pageIds(page)}});
        });
        connect(c, &Chat::messagesRemoved, c, [c](const QList<quint64>& ids) {
            QJsonArray removed;
            for (quint64 id : ids)
                removed.append(qint64(id));
            emitRecord({{"event", "removed"}, {"chat_id", qint64(c->getId())}, {"ids", removed}});
        });
        connect(c, &Chat::historyCleared, c, [c](qulonglong upTo) {
            emitRecord({{"event", "cleared"}, {"chat_id", qint64(c->getId())}, {"up_to", qint64(upTo)}});
        });
        connect(c, &Chat::messageEditFinished, c, [](const QByteArray& text, qulonglong serverId, bool verified) {
            emitRecord({{"event", "edited"}, {"server_id", qint64(serverId)}, {"text", recordText(text)},
                        {"verified", verified}});
        });
    }

    static QHash<quint64, QSharedPointer<Message>>& messages()
    {
        static QHash<quint64, QSharedPointer<Message>> held;
        return held;
    }

    // One record when the transfer of a file message ends.
    static void emitTransfer(const char* event, quint64 localId, const Message& m)
    {
        emitRecord({{"event", event}, {"local_id", qint64(localId)}, {"path", m.getFilePath()},
                    {"error", m.getLastError()}});
    }

    static void reportTransfer(const QSharedPointer<Message>& m, const char* event)
    {
        messages().insert(m->getId(), m);
        const quint64 localId = m->getId();
        // The message's own connection holds no reference to it: that would
        // keep it alive for ever.
        Message* message = m.data();
        auto report = [message, localId, event] { emitTransfer(event, localId, *message); };
        connect(message, &Message::fileTransferFinished, message, report);
        connect(message, &Message::fileTransferError, message, report);
    }

    // Lets go of every chat and message, as the windows do when the program
    // quits.
    void release()
    {
        m_mine.clear();
        messages().clear();
        chats().clear();
    }

    void command(const QByteArray& line)
    {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        const QByteArray name = parts.value(0);
        NetworkManager* net = NetworkManager::instance();
        if (name == "add") {
            QMetaObject::invokeMethod(net, "addContact", Qt::QueuedConnection, Q_ARG(uint, parts.value(1).toUInt()));
        } else if (name == "search") {
            QMetaObject::invokeMethod(net, "search", Qt::QueuedConnection,
                                      Q_ARG(QString, QString::fromUtf8(parts.value(1))));
        } else if (name == "send_many") {
            if (const QSharedPointer<Chat> chat = net->messaging()->chat(parts.value(1).toUInt())) {
                for (int i = 0, n = parts.value(2).toInt(); i < n; ++i) {
                    if (const QSharedPointer<Message> m = chat->sendTextAsyncTest("bulk " + QByteArray::number(i)))
                        hold(m);
                }
            }
        } else if (name == "send" || name == "edit") {
            const int skip = name == "send" ? 2 : 3;
            const QByteArray text = line.trimmed().split(' ').mid(skip).join(' ');
            const QSharedPointer<Chat> chat = net->messaging()->chat(parts.value(1).toUInt());
            if (!chat) {
                emitRecord({{"event", "error"}, {"message", "no such chat"}});
            } else if (name == "send") {
                const QSharedPointer<Message> m = chat->sendTextAsyncTest(text);
                emitRecord({{"event", "sent"}, {"local_id", qint64(m ? m->getId() : 0)},
                            {"status", m && m->getStatus() == Message::Sending ? "sending" : "other"}});
                if (m)
                    hold(m);
            } else if (const QSharedPointer<Message> m = m_mine.value(parts.value(2).toULongLong())) {
                QMetaObject::invokeMethod(chat.data(), "editMessage", Qt::QueuedConnection,
                                          Q_ARG(QByteArray, text), Q_ARG(QSharedPointer<Message>, m));
            }
        } else if (name == "send_file" || name == "download") {
            const QSharedPointer<Chat> chat = net->messaging()->chat(parts.value(1).toUInt());
            const QSharedPointer<Message> m = messages().value(parts.value(2).toULongLong());
            if (!chat) {
                emitRecord({{"event", "error"}, {"message", "no such chat"}});
            } else if (name == "send_file") {
                chat->sendFile(QString::fromUtf8(line.trimmed().split(' ').mid(2).join(' ')));
            } else if (m && m->hasLocalFile()) {
                // The autoload got there first: the chat keeps the file it has.
                emitTransfer("downloaded", m->getId(), *m);
            } else if (m) {
                reportTransfer(m, "downloaded");
                chat->downloadFile(m);
            }
        } else if (name == "cancel") {
            QMetaObject::invokeMethod(FileTransferer::instance(), "cancle", Qt::QueuedConnection,
                                      Q_ARG(qulonglong, parts.value(1).toULongLong()));
        } else if (name == "log_out") {
            QMetaObject::invokeMethod(net, [net] { net->logOut(QStringLiteral("Successfully logged out")); },
                                      Qt::QueuedConnection);
        } else if (name == "export_key") {
            EvpPkeyPtr key(SQLiteManager::instance()->getKeys());
            const SecureBuffer pem = key ? rsaPrivateKeyPem(key.get()) : SecureBuffer();
            // Whole or not at all by the time it is reported: the reader
            // opens the file as soon as it hears.
            QSaveFile file(QString::fromLocal8Bit(parts.value(1)));
            const bool ok = !pem.isEmpty() && file.open(QIODevice::WriteOnly)
                && file.write(pem.data(), qint64(pem.size())) == qint64(pem.size()) && file.commit();
            emitRecord({{"event", "exported"}, {"ok", ok}, {"device_id", qint64(User::getMyDeviceId())}});
        } else if (name == "delete_device") {
            const QByteArray password = m_password;
            net->deleteDevice(parts.value(1).toUInt(), secretCopy(password), password.size());
        } else if (name == "flood") {
            Tester::init(true);
            m_tester.start({net->messaging()->chat(parts.value(1).toUInt())}, parts.value(2).toLongLong());
        } else if (name == "stop_flood") {
            m_tester.stop();
            emitRecord({{"event", "flood_stopped"}, {"ticks", m_tester.ticks()}});
        } else if (name == "change_password") {
            const QByteArray oldPassword = parts.value(1);
            const QByteArray newPassword = parts.value(2);
            net->changePassword(secretCopy(oldPassword), oldPassword.size(), secretCopy(newPassword),
                                newPassword.size());
        } else if (name == "group") {
            QList<quint32> ids;
            for (const QByteArray& id : parts.mid(2))
                ids.append(id.toUInt());
            net->createGroupChat(ids, QString::fromUtf8(parts.value(1)));
        } else if (name == "join") {
            QList<quint32> ids;
            for (const QByteArray& id : parts.mid(2))
                ids.append(id.toUInt());
            net->addUsersToGroupChat(ids, parts.value(1).toUInt());
        } else if (name == "rename") {
            net->sendCustomNickname(parts.value(1).toLongLong(), QString::fromUtf8(parts.value(2)));
        } else if (name == "remove") {
            net->deleteUsersFromChat({parts.value(2).toLongLong()}, parts.value(1).toLongLong());
        } else if (name == "leave") {
            net->deleteContact(parts.value(1).toUInt());
        } else if (historyCommand(name, parts)) {
        } else if (name == "quit") {
            QCoreApplication::quit();
        }
    }

private:
    // Holds an own message as the window that shows it does.
    void hold(const QSharedPointer<Message>& m)
    {
        m_mine.insert(m->getId(), m);
        const quint64 localId = m->getId();
        connect(m.data(), &Message::deleteMe, this, [localId] {
            emitRecord({{"event", "withdrawn"}, {"local_id", qint64(localId)}});
        });
    }

    static void reportStored(quint32 chatId)
    {
        SQLiteManager* storage = SQLiteManager::instance();
        QJsonArray rows;
        for (const auto& list : {storage->getHistory(chatId, 0, false), storage->getNonSendingHistory(chatId)}) {
            for (const QSharedPointer<Message>& m : list)
                rows.append(QJsonObject{{"local_id", qint64(m->getId())}, {"server_id", qint64(m->getServerId(true))},
                                        {"from_id", qint64(m->getFromId())}, {"status", int(m->getStatus())},
                                        {"text", recordText(m->getText())}, {"verified", m->isVerified()}});
        }
        // Before the database is open (a restarted peer still signing in) nothing can be read yet.
        emitRecord({{"event", "stored"}, {"chat_id", qint64(chatId)}, {"messages", rows},
                    {"open", storage->isDatabaseOpen()}});
    }

    bool historyCommand(const QByteArray& name, const QList<QByteArray>& parts)
    {
        NetworkManager* net = NetworkManager::instance();
        const quint32 chatId = parts.value(1).toUInt();
        if (name == "read") {
            QList<quint64> ids;
            for (const QByteArray& id : parts.mid(2))
                ids.append(id.toULongLong());
            net->setMessagesRead(ids, chatId);
        } else if (name == "history") {
            HistoryRequest hr;
            hr.relativeTo = parts.value(2).toLongLong();
            hr.above = true;
            hr.inclusive = false;
            hr.amount = 150;
            if (const QSharedPointer<Chat> chat = net->messaging()->chat(chatId))
                chat->addHistoryRequest(hr);
        } else if (name == "delete") {
            QList<quint64> ids;
            for (const QByteArray& id : parts.mid(2))
                ids.append(id.toULongLong());
            net->removeMessages(ids, true);
        } else if (name == "clear") {
            net->clearHistory(chatId, parts.value(2).toULongLong());
        } else if (name == "lifetime") {
            net->sendDeleteTimerValue(chatId, parts.value(2).toUInt());
        } else if (name == "count") {
            SQLiteManager* storage = SQLiteManager::instance();
            const quint64 newest = storage->getMaxServerId(chatId);
            const QSharedPointer<Chat> chat = net->messaging()->chat(chatId);
            const quint64 last = std::max<quint64>(newest, chat ? chat->getLastMessageId() : 0);
            emitRecord({{"event", "count"}, {"chat_id", qint64(chatId)},
                        {"messages", qint64(storage->localMessagesCount(1, std::max<quint64>(newest, 1)))},
                        {"gaps", storage->getGaps(chatId, last, 1).size()},
                        {"undelivered", storage->getUndeliveredIds(chatId).size()}});
        } else if (name == "stored") {
            reportStored(chatId);
        } else if (name == "find") {
            if (const QSharedPointer<Chat> chat = net->messaging()->chat(chatId))
                chat->startSearch(QString::fromUtf8(parts.mid(3).join(' ')), parts.value(2).toULongLong());
        } else if (name == "find_date") {
            if (const QSharedPointer<Chat> chat = net->messaging()->chat(chatId))
                chat->startSearchToDate(QDate::fromString(QString::fromUtf8(parts.value(2)), Qt::ISODate));
        } else if (name == "download_all") {
            net->initDownloadAllHistory();
            net->downloadAllHistory(true);
        } else if (name == "clear_local") {
            net->clearLocalHistory(chatId, parts.value(2).toULongLong());
            emitRecord({{"event", "local_cleared"}, {"chat_id", qint64(chatId)}});
        } else if (name == "clear_all_local") {
            net->clearAllLocalHistory();
        } else if (name == "stats" || name == "sync") {
            m_syncing = name == "sync";
            net->initDownloadAllHistory();
            net->getMessagesStats();
        } else {
            return false;
        }
        return true;
    }

    void onConnected()
    {
        if (m_started || m_resume)
            return;   // resuming: the client authorizes with its stored session on its own
        m_started = true;
        // After the client has looked for a session to resume, as the login page
        // comes after it: that look forgets the account of an earlier run.
        QMetaObject::invokeMethod(this, [this] {
            const QByteArray password = m_password;
            if (m_signUp)
                NetworkManager::instance()->signUp(m_login, secretCopy(password), std::size_t(password.size()));
            else
                NetworkManager::instance()->signIn(m_login, secretCopy(password), std::size_t(password.size()));
        }, Qt::QueuedConnection);
    }

    void onLogin(bool ok)
    {
        if (ok)
            emitRecord({{"event", "ready"}, {"user_id", qint64(User::getMyId())},
                        {"device_id", qint64(User::getMyDeviceId())}, {"login", User::getMyLogin()}});
    }

    QString m_login;
    QByteArray m_password;
    bool m_signUp;
    bool m_resume;
    bool m_started = false;
    // A sync asked: its counts start the download.
    bool m_syncing = false;
    QHash<quint64, QSharedPointer<Message>> m_mine;
    Tester m_tester;
};

} // namespace

int main(int argc, char** argv)
{
    const bool withWindows = std::any_of(argv, argv + argc, [](const char* a) { return std::strcmp(a, "--windows") == 0; });
    if (withWindows)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application = withWindows ? std::make_unique<QApplication>(argc, argv)
                                                                : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCommandLineParser parser;
    parser.addOptions({{"appdir", "program folder", "dir"}, {"port", "server port", "port"},
                       {"ca", "CA certificate file", "file"}, {"login", "login", "login"},
                       {"password", "password", "password"}, {"sign-in", "sign in instead of signing up"},
                       {"resume", "only resume the stored session"},
                       {"keepalive", "ping, pong and handshake timers", "ms"},
                       {"reply-deadline", "how long awaited answers may take", "ms"},
                       {"hard-limit", "a message past it ends the connection", "bytes"},
                       {"quiet", "no debug messages"},
                       {"device-key", "the device key of a sign-up (PEM)", "file"},
                       {"windows", "conversation windows on an offscreen display"},
                       {"language", "the language of the program's texts", "code"}});
    parser.process(app);
    QTranslator translator;
    if (parser.isSet("language")) {
        if (!translator.load(QStringLiteral(":/varno_") + parser.value("language")))
            return 2;
        QCoreApplication::installTranslator(&translator);
    }
    if (parser.isSet("quiet"))
        DebugOutput::setEnabled(false);
    appDir = parser.value("appdir");
    DataProtection::setKeyFilePathForTesting(appDir + QStringLiteral("/user-config/data-protection.key"));
    QFile ca(parser.value("ca"));
    if (!ca.open(QIODevice::ReadOnly))
        return 2;
    Deployment::overrideCaForTesting(ca.readAll());
    if (parser.isSet("device-key")) {
        const QString keyFile = parser.value("device-key");
        AccountKeys::setDeviceKeySourceForTesting([keyFile] {
            QFile file(keyFile);
            const QByteArray pem = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return pem.isEmpty() ? EvpPkeyPtr() : rsaPrivateKeyFromPem(pem.constData(), pem.size());
        });
    }

    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.2.126"));
    // One device per program folder.
    const QByteArray guid = QCryptographicHash::hash(appDir.toUtf8(), QCryptographicHash::Sha256);
    SQLiteManager* storage = SQLiteManager::instance();
    storage->init();
    storage->setGuid(guid);
    NetworkManager* net = NetworkManager::instance();
    net->setStorage(storage);
    net->setGuid(guid);
    net->setHardwareDeviceInfo(QStringLiteral("test-host"), QStringLiteral("Test device"));
    if (parser.isSet("keepalive")) {
        const int ms = parser.value("keepalive").toInt();
        net->webSocket()->setTimerIntervalsForTesting(ms, ms, ms);
    }
    if (parser.isSet("hard-limit"))
        net->webSocket()->setHardLimitForTesting(parser.value("hard-limit").toLongLong());
    if (parser.isSet("reply-deadline"))
        net->setReplyDeadlineForTesting(parser.value("reply-deadline").toInt());
    FileTransferer::setServerUrl(QStringLiteral("127.0.0.1:%1").arg(parser.value("port")));
    GlobalSettings::instance()->setDownloadPath(appDir + QStringLiteral("/downloads"));
    ModelBinding::bind(net, storage, FileTransferer::instance());
    // A burst of pushes stored: the messages it handed to their chats came just before.
    QObject::connect(net->messaging()->context().batch, &PushBatch::committed, net, [] {
        if (const int received = std::exchange(receivedSinceCommit(), 0))
            emitRecord({{"event", "committed"}, {"received", received}});
    });
    Peer peer(parser.value("login"), parser.value("password").toUtf8(), !parser.isSet("sign-in"),
              parser.isSet("resume"));
    std::unique_ptr<PeerWindows> windows = withWindows ? std::make_unique<PeerWindows>(&emitRecord) : nullptr;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &peer, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (!windows || !windows->command(parts.value(0), parts))
                peer.command(line);
        }
    });
    net->open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(parser.value("port"))));
    const int result = app.exec();
    net->close();
    // What the windows and the peer held is deleted before the process ends:
    // the deletes it hands to the event loop run here, now that it is over.
    windows.reset();
    peer.release();
    deleteDeferredObjects();
    return result;
}
