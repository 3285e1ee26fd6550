/*
 * Makes test certificates with a Python script and caches them between runs in the build folder.
 * Each object works on copies in its own temporary folder, where the path methods point. make()
 * first tries the cache, otherwise runs the script and then publishes the result for others. A CA
 * has to be created before the server certificates that name it.
 */
#include "tests/support/TestPki.h"

#include "tests/support/TestNet.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A pair taken from the cache at 23 hours old still has about 25 hours left, enough to outlast a
// test run.
constexpr qint64 kCacheSeconds = 24 * 3600;   // the certificates are valid for two days

QString cacheRoot()
{
    return QStringLiteral(VARNO_BINARY_DIR "/test-pki");
}

// Copies NAME.crt and NAME.key from one folder to another (the key 0600).
bool copyPair(const QString& from, const QString& to, const QString& name)
{
    for (const QString& suffix : {QStringLiteral(".crt"), QStringLiteral(".key")}) {
        const QString target = to + QLatin1Char('/') + name + suffix;
        // QFile::copy() fails on an existing target, so a previous file is removed first.
        QFile::remove(target);
        if (!QFile::copy(from + QLatin1Char('/') + name + suffix, target)
            || !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
    }
    return true;
}

} // namespace

TestPki::TestPki() = default;

bool TestPki::run(const QStringList& arguments, const QString& out)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{TestNet::serverScriptDir() + QStringLiteral("/make_cert.py")} + arguments
                      + QStringList{QStringLiteral("--out"), out});
    const bool ok = process.waitForFinished(TestWait::kEvent) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // Holds the script's error text after a failure and is emptied by the next success.
    m_lastError = ok ? QString() : QString::fromUtf8(process.readAllStandardError());
    return ok;
}

bool TestPki::make(const QString& name, const QStringList& arguments, const QByteArray& from)
{
    if (!m_dir.isValid())
        return false;
    // The cache entry is named after everything that shapes the certificate: the script arguments
    // and the issuing CA's certificate. When a CA is made anew, its PEM differs, so server
    // certificates signed by the old one are no longer found. Half of the 64 hex digits serve as
    // the folder name.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(arguments.join(QLatin1Char('\n')).toUtf8());
    hash.addData(from);
    const QString entry = cacheRoot() + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex().left(32));
    const QFileInfo made(entry + QLatin1Char('/') + name + QStringLiteral(".crt"));
    // An entry that is too old or cannot be copied falls through to making the pair again.
    if (made.exists() && made.lastModified().secsTo(QDateTime::currentDateTime()) < kCacheSeconds
        && copyPair(entry, m_dir.path(), name))
        return true;
    // Made here, then published whole: a test running beside this one sees the
    // entry complete or not at all.
    if (!run(arguments, m_dir.path()))
        return false;
    // Failures from here on cost only the caching: the pair is already in m_dir, so the result
    // stays true.
    if (QDir().mkpath(cacheRoot())) {
        QFile::setPermissions(cacheRoot(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The staging folder lies inside the cache root so that the rename stays within one file
        // system.
        QTemporaryDir staging(cacheRoot() + QStringLiteral("/new-XXXXXX"));
        if (staging.isValid() && copyPair(m_dir.path(), staging.path(), name)) {
            QDir(entry).removeRecursively();
            // The rename fails if another process has just published the same entry; staging then
            // removes itself. After a success the folder is the cache entry and no longer
            // staging's to delete.
            if (QDir().rename(staging.path(), entry))
                staging.setAutoRemove(false);
        }
    }
    return true;
}

bool TestPki::createCa(const QString& name)
{
    return make(name, {QStringLiteral("ca"), QStringLiteral("--name"), name}, QByteArray());
}

bool TestPki::createServerCertificate(const QString& name, const QString& ca, const QStringList& hosts)
{
    // The hosts are hashed as one joined string, so "a,b" and "b,a" get separate cache entries.
    return make(name,
                {QStringLiteral("server"), QStringLiteral("--name"), name, QStringLiteral("--ca"), ca,
                 QStringLiteral("--hosts"), hosts.join(QLatin1Char(','))},
                certificatePem(ca));
}

QString TestPki::certificatePath(const QString& name) const
{
    return m_dir.filePath(name + QStringLiteral(".crt"));
}

QString TestPki::keyPath(const QString& name) const
{
    return m_dir.filePath(name + QStringLiteral(".key"));
}

QByteArray TestPki::certificatePem(const QString& name) const
{
    QFile file(certificatePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
