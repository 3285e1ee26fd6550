#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QString>

// The session-key file "session" in the program folder: the 32-byte session
// key encrypted with the device GUID (AES-256-CBC) and sealed by the
// platform's data protection. Secrets stay in wiped buffers.
class SessionKeyFile
{
public:
    void setGuid(const QByteArray& guid) { m_guid = guid; }
    QByteArray guid() const { return m_guid; }

    // Saves a 32-byte session key; any other length changes nothing.
    void save(const SecureBuffer& key);
    // The cached session key as 64 lower-case hex digits, or empty.
    SecureBuffer load() const;
    // Overwrites the file with zeros, so that no session is resumed.
    void clear();

private:
    static QString path();
    static bool write(const QByteArray& content);

    QByteArray m_guid;
};
