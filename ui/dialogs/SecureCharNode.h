#pragma once

#include <cstdint>

// One character of a secret entry: its UTF-8 bytes in a buffer of their own,
// linked to its neighbours. The bytes are wiped before they are freed.
struct SecureCharNode
{
    SecureCharNode() = default;
    ~SecureCharNode();
    SecureCharNode(const SecureCharNode&) = delete;
    SecureCharNode& operator=(const SecureCharNode&) = delete;

    // Wipes and frees any bytes held, then copies `count` bytes in.
    void setBytes(const char* source, uint32_t count);
    // Wipes and frees the bytes.
    void wipe();

    char* bytes = nullptr;
    uint32_t size = 0;
    SecureCharNode* next = nullptr;
    SecureCharNode* prev = nullptr;
};
