#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QVariant>

// Moving secrets between wiped buffers and query values.
class SecretColumns
{
public:
    // Wipes the bytes of an array that holds a secret read from a query.
    static void wipe(QByteArray& bytes);
    // A secret read from a query as a wiped buffer; the query's copy is zeroed.
    static SecureBuffer take(const QVariant& value);
    // A value to bind that shares the buffer's bytes (no copy is made).
    static QVariant bind(const SecureBuffer& buffer);
};
