#include "ui/dialogs/SecureCharNode.h"

#include <sodium.h>

#include <cstring>

SecureCharNode::~SecureCharNode()
{
    wipe();
    if (next)
        next->prev = prev;
    if (prev)
        prev->next = next;
}

void SecureCharNode::setBytes(const char* source, uint32_t count)
{
    wipe();
    bytes = new char[count];
    std::memcpy(bytes, source, count);
    size = count;
}

void SecureCharNode::wipe()
{
    if (bytes) {
        sodium_memzero(bytes, size);
        delete[] bytes;
    }
    bytes = nullptr;
    size = 0;
}
