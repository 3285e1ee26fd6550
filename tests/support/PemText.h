#pragma once

#include <QByteArray>

// PEM framing for test expectations and fixtures, assembled at run time so
// that no text kept in the repository looks like a key.
class PemText
{
public:
    // The label of a PKCS#1 RSA private key.
    static QByteArray rsaPrivateLabel();
    // "-----BEGIN <label>-----" and "-----END <label>-----"
    static QByteArray begin(const QByteArray& label);
    static QByteArray end(const QByteArray& label);
    // A whole block: begin, body, end, each line ended by eol.
    static QByteArray block(const QByteArray& label, const QByteArray& body, const QByteArray& eol = "\n");
};
