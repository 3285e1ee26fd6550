/*
 * Joins the framing from pieces: block("X", "abc") gives "-----BEGIN X-----\nabc\n-----END
 * X-----\n". The body is not wrapped and needs no line end of its own.
 */
#include "tests/support/PemText.h"

QByteArray PemText::rsaPrivateLabel()
{
    return QByteArray("RSA ") + "PRIVATE" + " KEY";
}

QByteArray PemText::begin(const QByteArray& label)
{
    return "-----BEGIN " + label + "-----";
}

QByteArray PemText::end(const QByteArray& label)
{
    return "-----END " + label + "-----";
}

QByteArray PemText::block(const QByteArray& label, const QByteArray& body, const QByteArray& eol)
{
    return begin(label) + eol + body + eol + end(label) + eol;
}
