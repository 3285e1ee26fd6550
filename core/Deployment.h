#pragma once

#include <QByteArray>
#include <QString>

// Deployment values fixed when the program is built: the default server host
// and the one certificate authority every TLS connection trusts. Nothing the
// shipped program reads at run time (options, environment, files) changes them.
class Deployment
{
public:
    static QString defaultServerHost();
    static QByteArray caCertificatePem();

    // In-process hook for the test suites, which generate their own CA.
    static void overrideCaForTesting(const QByteArray& pem);
};
