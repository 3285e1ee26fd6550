// Opens an account database in a process of its own:
//   storage_open_helper <program folder> <hex key>
// prints "1" or "0|<error text>" and exits.
//   storage_open_helper <program folder> <hex key> flood
// then stores messages one commit each, as a client does, and prints the
// server id of each one after its commit ("acknowledged"), one per line,
// until it is killed.
#include "core/AppDir.h"
#include "storage/SQLiteManager.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

int flood(SQLiteManager* storage)
{
    for (quint64 serverId = 1;; ++serverId) {
        NewMessage row;
        row.chatId = 1 + qint64(serverId % 3);
        row.text = QByteArray("flood message ") + QByteArray::number(serverId);
        row.date = qint64(serverId);
        row.status = Message::Sent;
        row.serverId = serverId;
        row.fromId = 2;
        if (storage->messages().insert(row) == 0)
            return 1;
        std::printf("%llu\n", static_cast<unsigned long long>(serverId));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    appDir = QString::fromLocal8Bit(argv[1]);
    QByteArray key = QByteArray::fromHex(argv[2]);
    if (key.size() != 32)
        return 2;
    SQLiteManager* storage = SQLiteManager::instance();
    storage->init();
    bool newDatabase = false;
    const bool ok = storage->initDatabase(QString(), key.data(), newDatabase);
    if (argc == 4 && std::strcmp(argv[3], "flood") == 0)
        return ok ? flood(storage) : 1;
    const QByteArray out = ok ? QByteArray("1") : "0|" + storage->getErrorString().toUtf8();
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    SQLiteManager::destroyInstance();
    return 0;
}
