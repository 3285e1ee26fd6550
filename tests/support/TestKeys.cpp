/*
 * Hands out cached RSA key pairs by number. takeFile() draws the next number and pairFile() finds
 * or creates that file, with a file lock so that parallel processes make each pair once; take()
 * loads the result as a key. useForSignUps() installs take() as the source of device keys.
 */
#include "tests/support/TestKeys.h"

#include "core/Crypto.h"
#include "protocol/account/AccountKeys.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Counts per process: the first calls get device-0.pem, then device-1.pem. A number is used up
// even when making its pair fails.
std::atomic<int> s_next{0};

QByteArray readPem(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pair n's file, made under a lock when no process has made it yet.
QString pairFile(int n)
{
    const QString dir = TestKeys::folder();
    if (!QDir().mkpath(dir))
        return {};
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QStringLiteral("%1/device-%2.pem").arg(dir).arg(n);
    // Reading without the lock is enough here, since QSaveFile puts the finished file in place in
    // one step.
    if (!readPem(path).isEmpty())
        return path;
    // The lock is a separate file because the commit replaces the .pem itself, and a lock held on
    // the replaced file would not stop later openers.
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    const int lock = ::open(lockPath.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0)
        return {};
    ::flock(lock, LOCK_EX);
    QString made = path;
    // Looked up again under the lock: another process may have made the pair while this one
    // waited.
    if (readPem(path).isEmpty()) {
        const RsaKey key = createRsaKeyPair();
        const SecureBuffer pem = key ? rsaPrivateKeyPem(key.get()) : SecureBuffer();
        QSaveFile file(path);
        if (pem.isEmpty() || !file.open(QIODevice::WriteOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(pem.data(), qint64(pem.size())) != qint64(pem.size()) || !file.commit())
            made.clear();
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return made;
}

} // namespace

QString TestKeys::folder()
{
    return QStringLiteral(VARNO_BINARY_DIR "/test-keys");
}

QString TestKeys::takeFile()
{
    return pairFile(s_next++);
}

EvpPkeyPtr TestKeys::take()
{
    const QByteArray pem = readPem(takeFile());
    return pem.isEmpty() ? EvpPkeyPtr() : rsaPrivateKeyFromPem(pem.constData(), pem.size());
}

void TestKeys::useForSignUps()
{
    AccountKeys::setDeviceKeySourceForTesting(&TestKeys::take);
}

void TestKeys::generateForSignUps()
{
    AccountKeys::setDeviceKeySourceForTesting({});
}
