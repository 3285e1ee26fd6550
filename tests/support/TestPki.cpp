#include "tests/support/TestPki.h"

#include "tests/support/TestNet.h"

#include <QFile>
#include <QProcess>

TestPki::TestPki() = default;

bool TestPki::run(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{TestNet::serverScriptDir() + QStringLiteral("/make_cert.py")} + arguments
                      + QStringList{QStringLiteral("--out"), m_dir.path()});
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    m_lastError = ok ? QString() : QString::fromUtf8(process.readAllStandardError());
    return ok;
}

bool TestPki::createCa(const QString& name)
{
    return run({QStringLiteral("ca"), QStringLiteral("--name"), name});
}

bool TestPki::createServerCertificate(const QString& name, const QString& ca, const QStringList& hosts)
{
    return run({QStringLiteral("server"), QStringLiteral("--name"), name, QStringLiteral("--ca"), ca,
                QStringLiteral("--hosts"), hosts.join(QLatin1Char(','))});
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
