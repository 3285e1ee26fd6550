#pragma once

// Registers the conversation page and the conversation window's icons, which
// live in the static ui library. Safe to call often.
class ChatResources
{
public:
    static void init();
};
