#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Certificates for a test in a temporary folder of its own: certificate
// authorities and server certificates they sign, made by
// tests/server/make_cert.py with python3-cryptography. Each one is made once
// per build folder and copied from there (<build>/test-pki/, keys 0600,
// never committed; made again after a day, well before they expire): the
// same name (and, for a server certificate, the same authority and hosts)
// gives the same certificate in every test. Different names give different
// authorities and keys.
class TestPki
{
public:
    TestPki();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

    bool createCa(const QString& name);
    // hosts: DNS names and IP addresses for the subject alternative names.
    bool createServerCertificate(const QString& name, const QString& ca, const QStringList& hosts);

    QString certificatePath(const QString& name) const;
    QString keyPath(const QString& name) const;
    QByteArray certificatePem(const QString& name) const;
    QString lastError() const { return m_lastError; }

private:
    // The certificate `name` made by make_cert.py with these arguments; `from`
    // is what else it depends on (the signing authority's certificate).
    bool make(const QString& name, const QStringList& arguments, const QByteArray& from);
    bool run(const QStringList& arguments, const QString& out);

    QTemporaryDir m_dir;
    QString m_lastError;
};
