#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

// The certificate authorities the system trusts, for the one kind of request
// that goes to hosts other than the program's own services: pictures behind
// links in messages. The program's own connections keep trusting the
// built-in authority alone (Qt's default configuration and their own).
class SystemTrustStore
{
public:
    // The file named by SSL_CERT_FILE and the folders named by SSL_CERT_DIR
    // when either is set, else the system's store as Qt finds it. Loaded once.
    static QList<QSslCertificate> certificates();
    // A client configuration that trusts those authorities only and verifies
    // the peer fully (chain, host name, validity period).
    static QSslConfiguration configuration();
};
