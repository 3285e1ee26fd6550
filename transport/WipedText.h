#pragma once

#include <memory>
#include <string>

// A shared text that may hold a secret (a request with keys, proxy
// credentials): its bytes are wiped before they are freed.
class WipedText
{
public:
    static std::shared_ptr<std::string> make(std::string&& text);
};
