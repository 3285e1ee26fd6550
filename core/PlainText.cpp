#include "core/PlainText.h"

#include <sodium.h>

void PlainText::release(QByteArray& text)
{
    // capacity() is 0 for raw data and the shared empty array: nothing of ours to wipe.
    if (text.isDetached() && text.capacity() > 0)
        sodium_memzero(text.data(), std::size_t(text.capacity()));
    text = QByteArray();
}

void PlainText::release(QString& text)
{
    if (text.isDetached() && text.capacity() > 0)
        sodium_memzero(text.data(), std::size_t(text.capacity()) * sizeof(QChar));
    text = QString();
}
