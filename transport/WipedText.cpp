/*
 * Wipes the text in the shared pointer's deleter, when the last owner lets go.
 */
#include "transport/WipedText.h"

#include <sodium.h>

std::shared_ptr<std::string> WipedText::make(std::string&& text)
{
    return std::shared_ptr<std::string>(new std::string(std::move(text)), [](std::string* s) {
        if (!s->empty())
            sodium_memzero(&(*s)[0], s->size());
        delete s;
    });
}
