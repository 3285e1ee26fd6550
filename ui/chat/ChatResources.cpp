/*
 * Registers the html and chat resources on the first call; an atomic flag turns later calls into
 * no-ops.
 */
#include "ui/chat/ChatResources.h"

#include <QtGlobal>

#include <atomic>

static void initChatResources()
{
    Q_INIT_RESOURCE(html);
    Q_INIT_RESOURCE(chat);
}

void ChatResources::init()
{
    static std::atomic<bool> done{false};
    if (!done.exchange(true))
        initChatResources();
}
