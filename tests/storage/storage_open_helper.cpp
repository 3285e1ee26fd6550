// Opens an account database in a process of its own:
//   storage_open_helper <program folder> <hex key>
// prints "1" or "0|<error text>" and exits.
#include "core/AppDir.h"
#include "storage/SQLiteManager.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    appDir = QString::fromLocal8Bit(argv[1]);
    QByteArray key = QByteArray::fromHex(argv[2]);
    if (key.size() != 32)
        return 2;
    SQLiteManager* storage = SQLiteManager::instance();
    storage->init();
    bool newDatabase = false;
    const bool ok = storage->initDatabase(QString(), key.data(), newDatabase);
    const QByteArray out = ok ? QByteArray("1") : "0|" + storage->getErrorString().toUtf8();
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    SQLiteManager::destroyInstance();
    return 0;
}
