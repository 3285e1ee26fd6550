/*
 * Hands out the server host and CA certificate built into the program, unless a test has put in
 * its own certificate, which one mutex guards.
 */
#include "core/Deployment.h"

#include <QMutex>
#include <QMutexLocker>

namespace varno::deployment {
extern const char* const kServerHost;
extern const char* const kCaPem;
}

namespace {
QMutex s_mutex;
QByteArray s_testCa;
bool s_testCaSet = false;
}

QString Deployment::defaultServerHost()
{
    return QString::fromLatin1(varno::deployment::kServerHost);
}

QByteArray Deployment::caCertificatePem()
{
    QMutexLocker lock(&s_mutex);
    // The flag decides, not the content, so even an empty override wins.
    if (s_testCaSet)
        return s_testCa;
    return QByteArray(varno::deployment::kCaPem).trimmed();
}

void Deployment::overrideCaForTesting(const QByteArray& pem)
{
    QMutexLocker lock(&s_mutex);
    s_testCa = pem;
    s_testCaSet = true;
}
