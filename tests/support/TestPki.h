#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Certificates generated for one test run into a temporary folder (keys
// never leave it): certificate authorities and server certificates they
// sign, made by tests/server/make_cert.py with python3-cryptography.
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
    bool run(const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_lastError;
};
